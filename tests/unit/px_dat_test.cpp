// The tests' builder of PX.DAT against the file's documented layout, and
// the sample file against the table it is made from: every test that
// writes a PX.DAT by field names relies on the first, the README's sample
// on the second.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/px_dat.h"
#include "tests/support/temp_directory.h"

namespace {

std::string zeros(int n) { return std::string(static_cast<size_t>(n), '\0'); }

TEST(PxDatBuilder, PutsEachNamedFieldAtItsPositionInTheFile) {
    const struct {
        const char* name;
        int position;
    } layout[] = {
        {"slmailPath", 1},           {"dizAppendText", 2},         {"rejectsPath", 3},
        {"virusScanCommand", 4},     {"preservedText1", 5},        {"preservedText2", 6},
        {"rejectExtensions[1]", 7},  {"rejectExtensions[22]", 28}, {"rejectNames[1]", 29},
        {"rejectNames[22]", 50},     {"acceptExtensions[1]", 51},  {"acceptExtensions[22]", 72},
        {"archiveExtension[1]", 73}, {"integrityCommand[1]", 74},  {"decompressCommand[1]", 75},
        {"archiveExtension[2]", 76}, {"decompressCommand[8]", 96}, {"recompressCommand", 97},
        {"commentCommand", 98},      {"deleteCommand", 99},        {"recompressExtension", 100},
    };
    for (const auto& field : layout) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(pxDatBytes({{field.name, "X"}}, 0x1234, -2),
                  zeros(field.position - 1) + "X" + zeros(101 - field.position) + "\x34\x12\xFE\xFF");
    }
    EXPECT_EQ(pxDatPosition("rejectExtensions[23]"), 0);
    EXPECT_EQ(pxDatPosition("archiveExtension[0]"), 0);
    EXPECT_THROW(pxDatOf({{"slmailpath", "X"}}), std::invalid_argument);
}

TEST(PxDatBuilder, SampleFileIsTheOneItsTableDescribes) {
    PxDatTable table;
    std::string error;
    ASSERT_TRUE(readPxDatTable(projectPath("sample/px_dat.txt"), table, error)) << error;
    EXPECT_EQ(readBytes(projectPath("sample/PX.DAT")), pxDatBytesOf(table))
        << "sample/PX.DAT differs from sample/px_dat.txt: run sample/make_px_dat.sh";
}

}  // namespace
