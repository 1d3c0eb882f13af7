// The titles and the description writer of moddesc on modules made by the
// tests: where MOD and S3M keep their titles and which tags prove them, the
// lines, and the description replaced in the open directory under its
// own name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "moddesc/description_text.h"
#include "moddesc/moddesc.h"
#include "tests/support/case_names.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/upload_directory.h"

namespace {

// A MOD: the 20-byte title at 0, the first sample's name at 20, the tag at
// 1080; an S3M: the 28-byte title at 0, 0x1A at 28, the tag at 44.
std::string modWithTag(const std::string& tag) {
    // The size is 1080 plus the four bytes of a tag, so the file ends right behind its tag and
    // dropping a single byte leaves the tag incomplete.
    std::string bytes(1084, '\0');
    // All 20 bytes of the field are letters, with no NUL to stop at: a reader that misses the end
    // of the field shows it by running on into "sample".
    bytes.replace(0, 20, "ABCDEFGHIJKLMNOPQRST");
    // The NUL behind these six letters ends the run, so a file read as plain text gives 26
    // characters, the value of modRunOn.
    bytes.replace(20, 6, "sample");
    bytes.replace(1080, tag.size(), tag);
    return bytes;
}

std::string s3mWithTag(const std::string& tag) {
    // The zeros matter as much as the text: the byte at 30 is a NUL, which ends the line when the
    // tag at 44 proves nothing.
    std::string bytes(96, '\0');
    bytes.replace(0, 28, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01");
    // This byte and the next are nonzero control codes, so a plain reading does not stop at the
    // field's end: 28 letters and two blanks make the 30 characters of s3mRunOn.
    bytes[28] = '\x1a';
    bytes[29] = '\x10';
    bytes.replace(44, tag.size(), tag);
    return bytes;
}

// Each pair gives both possible answers for one builder: the field alone when the tag is accepted,
// the longer run when it is not. The two must differ, or a case could not tell which way the file
// was read.
const std::string modField = "ABCDEFGHIJKLMNOPQRST";
const std::string modRunOn = "ABCDEFGHIJKLMNOPQRSTsample";
const std::string s3mField = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01";
const std::string s3mRunOn = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01  ";  // 0x1A and 0x10 as blanks

// The contents are a std::string and not a C string because they hold NUL bytes, which would cut a
// C string short.
struct TitleCase {
    const char* what;
    const char* name;
    std::string contents;
    std::string title;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// TitleCase. Without it a failure would print the raw bytes of the case.
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.what; }

// InFreshDirectory is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second ::testing::Test base.
class ModuleTitles : public InFreshDirectory, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(ModuleTitles, TheFieldWhenTaggedElseTheFirstLine) {
    writeBytes(GetParam().name, GetParam().contents);
    // titleOf takes a directory descriptor and a name within it, so the current directory is
    // opened first and must stay open until the title is read.
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(here, 0);
    FileName name;
    std::snprintf(name.text, sizeof name.text, "%s", GetParam().name);
    Str80 title = titleOf(here, name);
    close(here);
    EXPECT_EQ(std::string(chars(title)), GetParam().title);
    // Reading a title must leave this slot closed on every path, also when the tag is cut off, the
    // file is empty or there is no file at all.
    EXPECT_EQ(fileSlots[2].mode, slotClosed);
}

// The cases sit on both sides of each range: 1CHN and 9CHN against 0CHN, 10CH and 99CH against
// 05CH, TDZ1 to TDZ3 against TDZ0 and TDZ4. An accepted tag gives the 20 letters of modField or
// the 28 of s3mField, a refused one the longer run. A tag accepted for one format must also fail
// at the other's place.
INSTANTIATE_TEST_SUITE_P(Tags, ModuleTitles,
                         ::testing::Values(TitleCase{"M.K.", "a.mod", modWithTag("M.K."), modField},
                                           TitleCase{"M!K! with exclamation marks", "a.mod", modWithTag("M!K!"),
                                                     modField},
                                           TitleCase{"FLT4", "a.mod", modWithTag("FLT4"), modField},
                                           TitleCase{"FLT8", "a.mod", modWithTag("FLT8"), modField},
                                           TitleCase{"1CHN", "a.mod", modWithTag("1CHN"), modField},
                                           TitleCase{"9CHN", "a.mod", modWithTag("9CHN"), modField},
                                           TitleCase{"10CH", "a.mod", modWithTag("10CH"), modField},
                                           TitleCase{"99CH", "a.mod", modWithTag("99CH"), modField},
                                           TitleCase{"M&K! with an ampersand", "a.mod", modWithTag("M&K!"), modField},
                                           TitleCase{"N.T.", "a.mod", modWithTag("N.T."), modField},
                                           TitleCase{"CD81", "a.mod", modWithTag("CD81"), modField},
                                           TitleCase{"OKTA", "a.mod", modWithTag("OKTA"), modField},
                                           TitleCase{"OCTA", "a.mod", modWithTag("OCTA"), modField},
                                           TitleCase{"FEST", "a.mod", modWithTag("FEST"), modField},
                                           TitleCase{"TDZ1", "a.mod", modWithTag("TDZ1"), modField},
                                           TitleCase{"TDZ2", "a.mod", modWithTag("TDZ2"), modField},
                                           TitleCase{"TDZ3", "a.mod", modWithTag("TDZ3"), modField},
                                           TitleCase{"SCRM", "a.s3m", s3mWithTag("SCRM"), s3mField},
                                           TitleCase{"name in any case", "A.Mod", modWithTag("M.K."), modField},
                                           // Not tags: the file is read as any file.
                                           TitleCase{"m.k. in small letters", "a.mod", modWithTag("m.k."), modRunOn},
                                           TitleCase{"0CHN", "a.mod", modWithTag("0CHN"), modRunOn},
                                           TitleCase{"1CH blank", "a.mod", modWithTag("1CH "), modRunOn},
                                           TitleCase{"05CH", "a.mod", modWithTag("05CH"), modRunOn},
                                           TitleCase{"FLT5", "a.mod", modWithTag("FLT5"), modRunOn},
                                           TitleCase{"TDZ0", "a.mod", modWithTag("TDZ0"), modRunOn},
                                           TitleCase{"TDZ4", "a.mod", modWithTag("TDZ4"), modRunOn},
                                           TitleCase{"okta in small letters", "a.mod", modWithTag("okta"), modRunOn},
                                           TitleCase{"N.T without its stop", "a.mod", modWithTag("N.T "), modRunOn},
                                           TitleCase{"SCRM at 1080 of a MOD", "a.mod", modWithTag("SCRM"), modRunOn},
                                           TitleCase{"scrm", "a.s3m", s3mWithTag("scrm"), s3mRunOn},
                                           TitleCase{"M.K. at 44 of an S3M", "a.s3m", s3mWithTag("M.K."), s3mRunOn},
                                           TitleCase{"a tag cut by the end of the file", "a.mod",
                                                     modWithTag("M.K.").substr(0, 1083), modRunOn}),
                         nameOfCase);

// The 90 bytes are cut at 80 before their CR is reached. The field with codes is built to land its
// tag exactly: 10 bytes and 18 NULs fill the 28-byte title, and 16 more NULs lead up to SCRM at
// 44. Its ten bytes include a NUL at the end, which stops the title after nine characters.
INSTANTIATE_TEST_SUITE_P(Lines, ModuleTitles,
                         ::testing::Values(
                             // Untagged files keep the 80-character reading of a line.
                             TitleCase{"80 bytes", "a.mod", std::string(90, 'x') + "\r", std::string(80, 'x')},
                             TitleCase{"LF left out, CR ends", "a.s3m", "\nAx\nel F\rrest", "Axel F"},
                             TitleCase{"empty file", "a.mod", "", ""},
                             // Control codes are blanks in either reading; 128 to 255 stay.
                             TitleCase{"codes in a line", "a.mod", "\x1b[2J\x7f\x80\xff\x01\r", " [2J \x80\xff "},
                             TitleCase{"codes in a field", "a.s3m",
                                       std::string("\x1b[2J\t\x1b[0m", 10) + std::string(18, '\0') +
                                           std::string(16, '\0') + "SCRM",
                                       " [2J  [0m"},
                             // Not an ordinary file: no title.
                             TitleCase{"missing", "gone.mod", "", ""}),
                         nameOfCase);

TEST_F(InFreshDirectory, LinksAndFifosHaveNoTitle) {
    // The target has a title of its own, so an empty answer for link.mod can only come from
    // refusing the link.
    writeBytes("real.mod", "Real\r");
    ASSERT_EQ(symlink("real.mod", "link.mod"), 0);
    ASSERT_EQ(mkfifo("fifo.mod", 0644), 0);
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(here, 0);
    for (const char* n : {"link.mod", "fifo.mod"}) {
        FileName name;
        std::snprintf(name.text, sizeof name.text, "%s", n);
        EXPECT_EQ(length(titleOf(here, name)), 0) << n;  // a FIFO opened to be read would block here
    }
    close(here);
}

// ---------------------------------------------------------------------------
// The text of a description, made from names and the bytes read of each,
// with no file at all.

// A module as the search holds it: its name and its first bytes.
struct ReadModule {
    std::string name;
    std::string bytes;
};

// Entries are filled from 1 and entry 0 is left alone, the same counting as in the arrays of the
// search. Both arrays therefore need one entry more than there are modules.
void holdModules(const std::vector<ReadModule>& modules, FileName* names, ModuleHeader* headers) {
    for (size_t i = 0; i < modules.size(); i++) {
        std::snprintf(names[i + 1].text, sizeof names[i + 1].text, "%s", modules[i].name.c_str());
        // Contents longer than the header buffer are cut to it, so a test may pass a module of any
        // size.
        size_t n = std::min(modules[i].bytes.size(), sizeof headers[i + 1].bytes);
        std::memcpy(headers[i + 1].bytes, modules[i].bytes.data(), n);
        // The length marks where the valid bytes end; bytes of a longer module held earlier may
        // still lie behind it.
        headers[i + 1].length = static_cast<int>(n);
    }
}

// Takes at most maxModules modules, since the arrays have no more room. They are static and keep
// what earlier calls left in them, so a right answer also shows that nothing beyond the given
// count and lengths is read.
std::string descriptionOf(const std::vector<ReadModule>& modules) {
    static FileName names[maxModules + 1];
    static ModuleHeader headers[maxModules + 1];
    static DescriptionText text;
    holdModules(modules, names, headers);
    makeDescriptionText(names, headers, static_cast<int>(modules.size()), text);
    // Built from the length and not up to a NUL, so a stray NUL in the text would show up in the
    // comparison.
    return std::string(reinterpret_cast<const char*>(text.bytes), text.length);
}

TEST(DescriptionText, OneLinePerModuleInOrderEachCutAt80ThenCrLf) {
    EXPECT_EQ(descriptionOf({}), "");
    EXPECT_EQ(
        descriptionOf({{"a.mod", modWithTag("M.K.")}, {"Tune.S3m", "Line\r"}, {"x.xm", std::string(72, 'y') + "\r"}}),
        "MOD: \"" + modField + "\".\r\nS3M: \"Line\".\r\nXM: \"" + std::string(72, 'y') + "\".\r\n");
    // 73 characters lose the end mark, 74 and more the closing quote too.
    EXPECT_EQ(descriptionOf({{"a.mod", std::string(73, 't') + "\r"}}), "MOD: \"" + std::string(73, 't') + "\"\r\n");
    // Only 80 - 6 = 74 letters of the 80 remain, and neither the quote nor the full stop finds
    // room.
    EXPECT_EQ(descriptionOf({{"a.mod", std::string(80, 't') + "\r"}}), "MOD: \"" + std::string(74, 't') + "\r\n");
    // A module that could not be read has an empty title.
    EXPECT_EQ(descriptionOf({{"gone.s3m", ""}}), "S3M: \"\".\r\n");
}

// The largest text there can be: as many modules as are held, each with a title long enough to
// fill its line.
TEST(DescriptionText, TenModulesFillItsRoom) {
    std::vector<ReadModule> modules;
    for (int i = 0; i < maxModules; i++) modules.push_back({"m.mod", std::string(90, 'x') + "\r"});
    std::string text = descriptionOf(modules);
    // Each line is 80 characters and two for CR and LF, so the capacity has to be exactly
    // maxModules times 82. Changing the line length or the number of modules without it fails
    // here.
    EXPECT_EQ(text.size(), descriptionCapacity);
    EXPECT_EQ(text.substr(0, 82), "MOD: \"" + std::string(74, 'x') + "\r\n");
}

// ---------------------------------------------------------------------------
// The description writer.

class DescriptionWriter : public InUploadDirectory {
protected:
    // Opens up and finds its modules.
    void openAndSearchUp() {
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // and fails at its own checks.
        ASSERT_GE(openUp(), 0);
        // writeDescription is given nothing but the directory, so the names and titles it writes
        // are those this search left behind. The search has to come first.
        ASSERT_FALSE(hasFailed(collectModules(handle)));
    }
};

TEST_F(DescriptionWriter, OneLinePerModuleEachCutAt80) {
    // With the 6 characters before it, this title makes exactly 80, so its line ends without quote
    // or full stop while the short one keeps both.
    writeBytes("up/a.mod", std::string(74, 'x') + "\r");
    writeBytes("up/b.s3m", "Short\r");
    openAndSearchUp();
    ASSERT_FALSE(hasFailed(writeDescription(handle)));
    EXPECT_EQ(readBytes("up/FILE_ID.DIZ"), "MOD: \"" + std::string(74, 'x') + "\r\nS3M: \"Short\".\r\n");
}

// A module is judged and read at once, on the file held open when it is
// found: a stranger's link put in place of a module afterwards is never
// read, and the line keeps the title of the file that was judged.
TEST_F(DescriptionWriter, AFileLinkedAfterTheSearchIsNeverRead) {
    // One module will be swapped and the other left alone, to show that the swap neither changes
    // nor drops the neighbour's line.
    writeBytes("up/a.mod", "Listed\r");
    writeBytes("up/b.mod", "Kept\r");
    openAndSearchUp();
    writeBytes("private", "the first line of a private file\r");
    ASSERT_EQ(chmod("private", 0600), 0);
    ASSERT_EQ(unlink("up/a.mod"), 0);
    // A hard link looks like any ordinary file when opened, so refusing symbolic links would not
    // help here; only the bytes read during the search keep the private line out.
    ASSERT_EQ(link("private", "up/a.mod"), 0);
    ASSERT_FALSE(hasFailed(writeDescription(handle)));
    std::string got = readBytes("up/FILE_ID.DIZ");
    EXPECT_EQ(got.find("private"), std::string::npos) << got;
    EXPECT_NE(got.find("MOD: \"Listed\".\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("MOD: \"Kept\".\r\n"), std::string::npos) << got;
}

TEST_F(DescriptionWriter, WritesInTheOpenDirectoryWhateverStandsAtItsNameNow) {
    writeBytes("up/a.mod", "Up\r");
    openAndSearchUp();
    // The descriptor follows the directory to its new name, while the old name is about to lead
    // somewhere else. A writer that went by the path would put its file into elsewhere.
    ASSERT_EQ(rename("up", "up.old"), 0);
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    ASSERT_EQ(symlink("elsewhere", "up"), 0);
    ASSERT_FALSE(hasFailed(writeDescription(handle)));
    EXPECT_EQ(readBytes("up.old/FILE_ID.DIZ"), "MOD: \"Up\".\r\n");
    struct stat info;
    // lstat fails only when nothing at all has that name, so even a dangling link left there would
    // be noticed.
    EXPECT_NE(lstat("elsewhere/FILE_ID.DIZ", &info), 0);
}

TEST_F(DescriptionWriter, TheOldDescriptionIsReplacedUnderItsNameKeepingItsMode) {
    writeBytes("up/a.mod", "New\r");
    writeBytes("up/File_Id.Diz", "old\r\n");
    // An unusual mode on purpose: a newly created file would hardly get 0604 from the usual umask,
    // so finding it afterwards means that it was carried over.
    ASSERT_EQ(chmod("up/File_Id.Diz", 0604), 0);
    openAndSearchUp();
    ASSERT_FALSE(hasFailed(writeDescription(handle)));
    EXPECT_EQ(readBytes("up/File_Id.Diz"), "MOD: \"New\".\r\n");
    struct stat info;
    ASSERT_EQ(stat("up/File_Id.Diz", &info), 0);
    // The mask drops the file type, which st_mode holds along with the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    // The old spelling is the one kept; a second description under the default name must not
    // appear beside it.
    EXPECT_NE(lstat("up/FILE_ID.DIZ", &info), 0);
}

TEST_F(DescriptionWriter, ALinkIsReplacedNotFollowed) {
    writeBytes("victim", "must stay\r\n");
    // The target is resolved from the directory that holds the link, so from up it leads to the
    // victim next to up.
    ASSERT_EQ(symlink("../victim", "up/file_id.diz"), 0);
    writeBytes("up/a.mod", "Title\r");
    openAndSearchUp();
    ASSERT_FALSE(hasFailed(writeDescription(handle)));
    EXPECT_EQ(readBytes("victim"), "must stay\r\n");
    struct stat info;
    // lstat looks at the name itself. With stat a link still in place would be followed to the
    // victim, which is an ordinary file too, and the next check would pass wrongly.
    ASSERT_EQ(lstat("up/file_id.diz", &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(readBytes("up/file_id.diz"), "MOD: \"Title\".\r\n");
}

TEST_F(DescriptionWriter, AReadOnlyDescriptionIsRefusedAndKept) {
    writeBytes("up/a.mod", "Title\r");
    writeBytes("up/file_id.diz", "Hand-written\r\n");
    // No write bit is left for anyone. The refusal is expected with moddesc's own wording rather
    // than a system error text, and naming the file in the spelling found in the directory.
    ASSERT_EQ(chmod("up/file_id.diz", 0444), 0);
    openAndSearchUp();
    RunFailure failure = writeDescription(handle);
    EXPECT_TRUE(hasFailed(failure));
    EXPECT_STREQ(failure.what, "cannot write");
    EXPECT_STREQ(failure.name, "file_id.diz");
    EXPECT_STREQ(failure.reason, "the file is read-only");
    // A refusal must come before anything is changed: the old text is still whole.
    EXPECT_EQ(readBytes("up/file_id.diz"), "Hand-written\r\n");
}

}  // namespace
