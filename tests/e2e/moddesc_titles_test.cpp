// moddesc as a user runs it: the title of each module, the first line cut
// by the 80-character rules, or the title field of a module that carries
// its format's tag; no control code gets through.
#include "tests/e2e/moddesc_fixture.h"

namespace {

using namespace moddesc_e2e;

class ModdescTitles : public Moddesc {};

// ---------------------------------------------------------------------------
// Titles: the first line of the module, cut by the 80-character rules.

struct TitleCase {
    const char* what;
    std::string contents;
    std::string line;  // the whole line of FILE_ID.DIZ, CR LF included
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.what; }

class Titles : public Moddesc, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(Titles, LineAsTheFormatGivesIt) {
    writeBytes(at("one.mod"), GetParam().contents);
    RunResult r = run({dir});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(description(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, Titles,
    ::testing::Values(
        // Up to 72 characters the line is whole: 6 + 72 + 2 = 80.
        TitleCase{"72", digits(72) + "\r",
                  "MOD: \"012345678901234567890123456789012345678901234567890123456789012345678901\".\r\n"},
        // 73 characters lose the end mark.
        TitleCase{"73", digits(73) + "\r",
                  "MOD: \"0123456789012345678901234567890123456789012345678901234567890123456789012\"\r\n"},
        // 74 or more: the first 74 characters, no closing quote, no end mark.
        TitleCase{"74", digits(74) + "\r",
                  "MOD: \"01234567890123456789012345678901234567890123456789012345678901234567890123\r\n"},
        TitleCase{"79", digits(79) + "\r",
                  "MOD: \"01234567890123456789012345678901234567890123456789012345678901234567890123\r\n"},
        TitleCase{"200 without CR", digits(200),
                  "MOD: \"01234567890123456789012345678901234567890123456789012345678901234567890123\r\n"}),
    nameOfCase);

INSTANTIATE_TEST_SUITE_P(
    Endings, Titles,
    ::testing::Values(
        TitleCase{"NUL ends", std::string("Space debris\0 junk after\r", 25), "MOD: \"Space debris\".\r\n"},
        TitleCase{"NUL first", std::string("\0Name\r", 6), "MOD: \"\".\r\n"},
        TitleCase{"CR ends", "Axel F\rSecond line\r\n", "MOD: \"Axel F\".\r\n"},
        TitleCase{"LFs left out", "\n\nAx\nel\n F\r\nrest", "MOD: \"Axel F\".\r\n"},
        TitleCase{"short file, no CR or NUL", "tiny", "MOD: \"tiny\".\r\n"},
        TitleCase{"empty file", "", "MOD: \"\".\r\n"},
        // An LF as the 80th byte does not count as a character of the title
        // but does count towards the 80 bytes read.
        TitleCase{"LF in the 80th byte", digits(79) + "\nXYZ\r",
                  "MOD: \"01234567890123456789012345678901234567890123456789012345678901234567890123\r\n"},
        // Control codes become blanks; codes above 127 (letters and lines
        // of code page 437) stay.
        TitleCase{"control codes blank, codes above 127 kept", "\x01\x1b[1m\t\x7f\x80\xe9\xff|\x1a\r",
                  "MOD: \"  [1m  \x80\xe9\xff| \".\r\n"}),
    nameOfCase);

// ---------------------------------------------------------------------------
// Titles of modules that carry their format's tag: the title field, never
// the bytes after it.

struct TaggedCase {
    const char* what;
    const char* name;
    std::string contents;
    std::string line;
};

void PrintTo(const TaggedCase& c, std::ostream* os) { *os << c.what; }

class TaggedTitles : public Moddesc, public ::testing::WithParamInterface<TaggedCase> {};

TEST_P(TaggedTitles, TheTitleFieldAndNothingAfterIt) {
    writeBytes(at(GetParam().name), GetParam().contents);
    RunResult r = run({dir});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(description(), GetParam().line);
}

const char fullMod[] = "ABCDEFGHIJKLMNOPQRST";
const char fullS3m[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01";

INSTANTIATE_TEST_SUITE_P(
    Modules, TaggedTitles,
    ::testing::Values(
        TaggedCase{"full MOD title", "full.mod", modFile(fullMod, "M.K.", "sample one is long ok"),
                   "MOD: \"ABCDEFGHIJKLMNOPQRST\".\r\n"},
        TaggedCase{"full S3M title", "full.s3m", s3mFile(fullS3m), "S3M: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ01\".\r\n"},
        // Titles that end within their field come out as ever.
        TaggedCase{"MOD title ended by NUL", "harbour.mod", modFile("Harbour Lights", "M.K.", "bass"),
                   "MOD: \"Harbour Lights\".\r\n"},
        TaggedCase{"S3M title ended by NUL", "night.s3m", s3mFile("night drive (remix)"),
                   "S3M: \"night drive (remix)\".\r\n"},
        // Within a field only a NUL ends the title: CR and LF are control
        // codes like the others, blanks.
        TaggedCase{"CR in a field is a blank", "cr.mod", modFile("Axel F\rSecond linexx", "M.K.", "s"),
                   "MOD: \"Axel F Second linexx\".\r\n"},
        TaggedCase{"LF in a full field is a blank", "lf.mod", modFile("ABCDEFGHI\nKLMNOPQRST", "M.K.", "sample"),
                   "MOD: \"ABCDEFGHI KLMNOPQRST\".\r\n"},
        // Without its tag a file is read from its first byte up to CR or
        // NUL, as any file: the bytes after the field come along.
        TaggedCase{"MOD without a known tag", "untagged.mod", modFile(fullMod, "M.K ", "sample one is long ok"),
                   "MOD: \"ABCDEFGHIJKLMNOPQRSTsample one is long ok\".\r\n"},
        TaggedCase{"S3M without SCRM", "untagged.s3m", s3mFile(fullS3m, "SCRN"),
                   "S3M: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ01  \".\r\n"},
        // The content chooses the format, the name only the type: an S3M
        // header in a .MOD file has its S3M title.
        TaggedCase{"S3M header named .MOD", "wrong.mod", s3mFile(fullS3m),
                   "MOD: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ01\".\r\n"},
        TaggedCase{"MOD shorter than its tag", "short.mod", modFile(fullMod, "M.K.", "sample").substr(0, 1082),
                   "MOD: \"ABCDEFGHIJKLMNOPQRSTsample\".\r\n"},
        // Without --formats, an XM named .MOD is still read as an XM.
        TaggedCase{"XM named .MOD", "area1-game2.mod", xmFile("area1-game"), "MOD: \"area1-game\".\r\n"},
        // The blanks that pad a field are no part of the title.
        TaggedCase{"MOD title padded with blanks", "padded.mod", modFile("Padded              ", "M.K.", "s"),
                   "MOD: \"Padded\".\r\n"},
        TaggedCase{"S3M title padded with blanks", "padded.s3m", s3mFile("Padded      "), "S3M: \"Padded\".\r\n"}),
    nameOfCase);

// An uploader can write anything into a title: terminal control codes
// would reach every caller who lists the file.
TEST_F(ModdescTitles, NoControlCodeReachesTheDescription) {
    writeBytes(at("bomb.mod"), modFile("\x1b[2J\x1b[5mHello", "M.K.", "sample"));
    writeBytes(at("bomb.s3m"), s3mFile("\x1b[2JScream\x07\x08"));
    std::string everyCode;
    for (int c = 1; c < 32; c++)
        if (c != 10 && c != 13) everyCode += static_cast<char>(c);
    everyCode += "\x7f\x80\xb0\xdb\xff";
    writeBytes(at("codes.mod"), everyCode + "\r");  // no tag: its first line
    ASSERT_EQ(run({dir}).exitCode, 0);
    std::string got = description();
    std::string expected;
    for (const std::string& name : directoryOrder(dir)) {
        if (name == "bomb.mod") expected += lineOf("MOD", " [2J [5mHello");
        if (name == "codes.mod") expected += lineOf("MOD", std::string(30, ' ') + "\x80\xb0\xdb\xff");
    }
    expected += lineOf("S3M", " [2JScream  ");
    EXPECT_EQ(got, expected);
    for (size_t i = 0; i < got.size(); i++) {
        unsigned char c = static_cast<unsigned char>(got[i]);
        bool lineEnd =
            (c == 13 && i + 1 < got.size() && got[i + 1] == '\n') || (c == 10 && i > 0 && got[i - 1] == '\r');
        EXPECT_TRUE((c >= 32 && c != 127) || lineEnd) << "byte " << int(c) << " at " << i;
    }
}

TEST_F(ModdescTitles, AModuleThatCannotBeOpenedGetsAnEmptyTitle) {
    openToAll();
    writeWithMode(at("locked.mod"), "Locked away\r", 0000);
    writeWithMode(at("open.s3m"), "Open\r", 0644);
    RunOptions unprivileged;
    unprivileged.unprivileged = true;
    RunResult r = run({dir}, unprivileged);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(description(), lineOf("MOD", "") + lineOf("S3M", "Open"));
}

}  // namespace
