// A message about a file on the text screen: what is said of the file
// whole, the name shortened to "..." and its end only when the row is too
// narrow, and rows of their own when even a short name leaves too little.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/editor/message_rows.h"
#include "tests/support/scripted.h"

namespace {

const std::string readOnly = " was not saved: the file is read-only";
const std::string changed = " was changed by another program since it was read.";
// 60 characters; its "/" at 3, 20, 41, 49 and 53.
const std::string path60 = "bbs/node-one-of-many/settings-of-the-node/configs/new/PX.DAT";
// 120 characters: no "/" in its last 110.
const std::string path120 = "bbs/nodes/" + std::string(97, 'n') + "-settings.dat";

struct RowsCase {
    const char* what;
    std::string name;
    std::string said;
    std::vector<std::string> rows;
};

TEST(MessageRows, SayWhatIsSaidWholeAndShortenTheName) {
    const RowsCase cases[] = {
        {"a short name, whole", "PX.DAT", readOnly, {"PX.DAT" + readOnly}},
        {"a name that fills the row exactly, whole", std::string(43, 'p'), readOnly, {std::string(43, 'p') + readOnly}},
        {"one column too many, no / in the end kept",
         "/" + std::string(43, 'p'),
         readOnly,
         {"..." + std::string(40, 'p') + readOnly}},
        // The room is 43: "..." and the name's end of 40 from its "/" at 20.
        {"60 characters, read-only", path60, readOnly, {".../settings-of-the-node/configs/new/PX.DAT" + readOnly}},
        // The room is 30: the end of 27 starts at the "/" at 41.
        {"60 characters, changed", path60, changed, {".../configs/new/PX.DAT" + changed}},
        // No "/" in the end that fits: the file name's last characters.
        {"120 characters, read-only", path120, readOnly, {"..." + std::string(27, 'n') + "-settings.dat" + readOnly}},
        {"120 characters, changed", path120, changed, {"..." + std::string(14, 'n') + "-settings.dat" + changed}},
        {"UTF-8 as code page 437", "Knoten-\xc3\xbc.dat", changed, {"Knoten-\x81.dat" + changed}},
        {"a character code page 437 lacks, and a control code",
         "\xe2\x82\xac\x1b.dat",
         readOnly,
         {"??.dat" + readOnly}},
        // What is said leaves less than 16 columns: rows of their own,
        // broken at the last space of the row.
        {"a reason too long for one row",
         "PX.DAT",
         " was not saved: the directory is append-only, and the file system makes no file without a name",
         {"PX.DAT was not saved: the directory is append-only, and the file system makes no", "file without a name"}},
        {"a long reason after a long name cut to 16",
         path60,
         " was not saved: PX.DAT is a symbolic link in a directory that others may write, not followed",
         {".../new/PX.DAT was not saved: PX.DAT is a symbolic link in a directory that",
          "others may write, not followed"}},
        // The last space is before the middle of the row: cut at its end.
        {"a word longer than the row",
         "PX.DAT",
         " was not saved: " + std::string(70, 'x'),
         {"PX.DAT was not saved: " + std::string(58, 'x'), std::string(12, 'x')}},
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.what);
        MessageRows got = messageRows(c.name.c_str(), c.said.c_str());
        std::vector<std::string> rows;
        for (int i = 0; i < got.count; i++) rows.push_back(textString(got.rows[i]));
        EXPECT_EQ(rows, c.rows);
    }
}

}  // namespace
