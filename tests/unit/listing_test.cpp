// pxsetup --print: the listing of a PX.DAT, checked against lines written
// by hand from the file layout and the names the pages give the fields.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "setup/format/listing.h"
#include "setup/script/print_command.h"
#include "tests/support/code_points.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/temp_directory.h"

namespace {

// Each test in a fresh directory of its own.
class ListingTest : public InFreshDirectory {
protected:
    // What one run gave: the code that printListingTo returned and the whole text of each of its
    // two streams. A test can then tell a listing from a refusal, where code is 1, out is empty
    // and messages holds the reason.
    struct Result {
        int code;
        std::string out;
        std::string messages;
    };
    // Runs printListingTo into two temporary streams and reads both back before they are closed,
    // since closing a tmpfile deletes it. A null path asks for the default, the PX.DAT of the
    // current directory.
    static Result list(const char* path) {
        std::FILE* out = std::tmpfile();
        std::FILE* messages = std::tmpfile();
        int code = printListingTo(path, out, messages);
        Result result{code, wholeStream(out), wholeStream(messages)};
        std::fclose(out);
        std::fclose(messages);
        return result;
    }
    // Splits at each new line and drops it. A last line counts the same with or without its new
    // line, and empty text gives no lines, so tests check the count before they index.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> result;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) result.push_back(line);
        return result;
    }
};

// One text field as the file holds it.
std::string field(const std::string& text) { return text + '\0'; }
// An empty field is nothing but its closing 0, so a run of count zeros is count empty fields. A
// count of 0 gives no bytes, which the first and last rounds of the one-field test need.
std::string emptyFields(int count) { return std::string(count, '\0'); }

// A PX.DAT written by hand, in file order: the six single texts, the
// rejected extensions, the rejected file names, the accepted extensions,
// the eight archive types, the four options, the two numbers.
std::string handWrittenFile() {
    // The fields must add up to exactly 100, or the numbers behind them would be read from the
    // wrong place: 6 single texts, 3 lists of 22 (72 so far), 8 archive types of 3 fields (96) and
    // 4 options. Four bytes for the two numbers follow.
    std::string file;
    file += field("C:\\BBS\\SLMAIL");                                   // 1 slmailPath
    // Holds codes that would act on a terminal if they were printed raw, such as \x1B[2J, and
    // codes above 127. The listing must show each as a picture character: \x1B as an arrow, \x82
    // as é, \xFF as a no-break space.
    file += field("Caf\x82 \x1B[2J \xB0\xDB\x01\x7F\xE9\xFF");          // 2 dizAppendText
    file += field("c:\\rejects");                                       // 3 rejectsPath
    file += field("SCAN %3 /NOMEM");                                    // 4 virusScanCommand
    // The blank at the end has to survive; in the listing the closing quote makes it visible.
    file += field("KEEP ME ");                                          // 5 preservedText1
    // Quotes inside a value are listed as they are, without an escape, so this field comes out
    // between doubled quotes.
    file += field("\"quoted\"");                                        // 6 preservedText2
    file += field("") + field("EXE") + emptyFields(19) + field("BAT");  // 7-28
    // Six empty fields from 29 put COMMAND.COM at 35, which is file name 7 of its list.
    file += emptyFields(6) + field("COMMAND.COM") + emptyFields(15);    // 29-50
    file += field("TXT") + emptyFields(21);                             // 51-72
    file += emptyFields(6);                                             // types 1, 2
    file += field("ARJ") + field("ARJ T -y") + field("ARJ E");          // type 3
    // Twelve empty fields are types 4 to 7, fields 82 to 93. ZOO is then field 94, the extension
    // of type 8, and its two command lines, 95 and 96, stay empty.
    file += emptyFields(12) + field("ZOO") + emptyFields(2);            // 4-8
    file += field("PKZIP -a") + field("PKZIP -z") + field("PKZIP -d") + field("ZIP");
    // The length is given because the bytes are no text. The low byte comes first: 01 02 is
    // 0x0201, or 513. FF FF must come out as 65535, which a signed 16-bit reading would turn into
    // -1.
    file += std::string("\x01\x02\xFF\xFF", 4);  // 513, 65535
    return file;
}

TEST_F(ListingTest, ListsEveryFieldByNameInFileOrder) {
    writeBytes("saved.dat", handWrittenFile());
    Result result = list("saved.dat");
    ASSERT_EQ(result.code, 0) << result.messages;
    EXPECT_EQ(result.messages, "");
    std::vector<std::string> listed = lines(result.out);
    // 100 text fields and 2 numbers, a line each. The check stops the test here if lines are
    // missing, since the table below indexes up to the last one.
    ASSERT_EQ(listed.size(), 102u);

    // Line number (from 1) and the whole line; names end with a colon and
    // the values start in column 41.
    const struct {
        size_t line;
        const char* text;
    } expected[] = {
        {1, "Path to SLMAIL:                         \"C:\\BBS\\SLMAIL\""},
        {2, "Append to DIZ:                          \"Café ←[2J ░█☺⌂Θ\u00A0\""},
        {3, "Path for Rejects:                       \"c:\\rejects\""},
        {4, "Virus scanner command line:             \"SCAN %3 /NOMEM\""},
        {5, "Preserved text 1:                       \"KEEP ME \""},
        {6, "Preserved text 2:                       \"\"quoted\"\""},
        {7, "Rejected extension 1:                   \"\""},
        {8, "Rejected extension 2:                   \"EXE\""},
        {28, "Rejected extension 22:                  \"BAT\""},
        {29, "Rejected file name 1:                   \"\""},
        {35, "Rejected file name 7:                   \"COMMAND.COM\""},
        {51, "Accepted extension 1:                   \"TXT\""},
        {73, "Archive type 1 extension:               \"\""},
        {79, "Archive type 3 extension:               \"ARJ\""},
        {80, "Archive type 3 integrity command line:  \"ARJ T -y\""},
        {81, "Archive type 3 decompress command line: \"ARJ E\""},
        {94, "Archive type 8 extension:               \"ZOO\""},
        {96, "Archive type 8 decompress command line: \"\""},
        {97, "Recompress command line:                \"PKZIP -a\""},
        {98, "Comment command line:                   \"PKZIP -z\""},
        {99, "Delete command line:                    \"PKZIP -d\""},
        {100, "Recompress extension:                   \"ZIP\""},
        {101, "Preserved value 1:                      513 (0x0201)"},
        {102, "Preserved value 2:                      65535 (0xFFFF)"},
    };
    for (const auto& line : expected) EXPECT_EQ(listed[line.line - 1], line.text) << "line " << line.line;
}

TEST_F(ListingTest, EachFieldHasItsOwnLine) {
    // A file with one field set differs from the empty file's listing in
    // that field's line alone: no field is left out, listed twice or moved.
    writeBytes("empty.dat", emptyFields(100) + std::string(4, '\0'));
    std::vector<std::string> empty = lines(list("empty.dat").out);
    ASSERT_EQ(empty.size(), 102u);
    // Position is both the number of the field in the file and the number of its line. The two
    // number lines, 101 and 102, are never the changed one, so every round compares them with the
    // empty listing.
    for (int position = 1; position <= 100; position++) {
        // The field count stays 100 in every round: position - 1 before, the one field, 100 -
        // position after. For position 3 that is 2 + 1 + 97, so neither later fields nor the
        // numbers shift.
        writeBytes("one.dat",
                   emptyFields(position - 1) + field("X") + emptyFields(100 - position) + std::string(4, '\0'));
        std::vector<std::string> one = lines(list("one.dat").out);
        ASSERT_EQ(one.size(), 102u);
        for (size_t i = 0; i < one.size(); i++) {
            if (i + 1 == static_cast<size_t>(position)) {
                // Index 39 is column 40, the blank before the opening quote; the longest name,
                // with its colon, fills the 39 columns before it. The name on this line is
                // compared in the rounds that set another field.
                EXPECT_EQ(one[i].substr(39), " \"X\"") << "field " << position;
            } else {
                EXPECT_EQ(one[i], empty[i]) << "field " << position << " shows on line " << i + 1;
            }
        }
    }
}

TEST_F(ListingTest, EveryCodeHasItsOwnVisibleCharacter) {
    // All 255 codes, 80 to a field: each must come out as a character of
    // its own, and none as a control character.
    std::string file;
    // The starts are 1, 81, 161 and 241, which gives fields of 80, 80, 80 and 15 codes. Code 0 is
    // left out because it ends a field, and 80 characters are the most that a field keeps.
    for (int start = 1; start <= 255; start += 80) {
        std::string text;
        for (int code = start; code < start + 80 && code <= 255; code++) text += static_cast<char>(code);
        file += field(text);
    }
    // The four fields above and these 96 make the 100.
    file += emptyFields(96) + std::string(4, '\0');
    writeBytes("all.dat", file);
    Result result = list("all.dat");
    ASSERT_EQ(result.code, 0);
    std::vector<std::string> listed = lines(result.out);
    // Filled in the order of the codes, so index i belongs to code i + 1. The checks below rely on
    // this.
    std::vector<uint32_t> seen;
    for (int i = 0; i < 4; i++) {
        const std::string& line = listed[i];
        // The opening quote is at index 40, so the value starts at 41; 42 is those 41 bytes and
        // the closing quote. These are bytes, not columns: the names are plain ASCII, while one
        // listed character may take several bytes.
        std::string value = line.substr(41, line.size() - 42);  // between the quotes
        for (uint32_t code : codePointsOf(value)) seen.push_back(code);
    }
    ASSERT_EQ(seen.size(), 255u);
    // A set drops duplicates, so a smaller size means that two codes look alike and a reader of
    // the listing could not tell them apart.
    EXPECT_EQ(std::set<uint32_t>(seen.begin(), seen.end()).size(), 255u) << "two codes share a character";
    for (size_t i = 0; i < seen.size(); i++) {
        // Three ranges count as control: below 0x20, 0x7F itself, and 0x80 to 0x9F. 0xA0 is
        // allowed, as code 255 is listed as that no-break space.
        bool control = seen[i] < 0x20 || (seen[i] >= 0x7F && seen[i] < 0xA0);
        EXPECT_FALSE(control) << "code " << i + 1 << " is listed as control character " << seen[i];
    }
    // The printable ASCII codes stand for themselves.
    for (unsigned code = 0x20; code < 0x7F; code++) EXPECT_EQ(seen[code - 1], code);
}

TEST_F(ListingTest, ShortFileIsListedAsTheEditorReadsIt) {
    // Ends inside field 4, without the numbers: the rest is empty and 0.
    writeBytes("short.dat", field("A") + field("B") + field("C") + "SCA");
    Result result = list("short.dat");
    ASSERT_EQ(result.code, 0);
    std::vector<std::string> listed = lines(result.out);
    ASSERT_EQ(listed.size(), 102u);
    EXPECT_EQ(listed[3], "Virus scanner command line:             \"SCA\"");
    EXPECT_EQ(listed[4], "Preserved text 1:                       \"\"");
    EXPECT_EQ(listed[100], "Preserved value 1:                      0 (0x0000)");
}

TEST_F(ListingTest, NamedFileIsReadAsTheEditorReadsPxDat) {
    // The default reads through the editor's own load; a named file must
    // come out the same, also where the load is tolerant.
    const std::string overLong = std::string(81, 'A') + field("") + field("SEEN") + emptyFields(97);
    const struct {
        const char* name;
        // A std::string with its length, not a plain C string, because the contents hold zeros.
        std::string bytes;
        size_t line;
        std::string text;
    } cases[] = {
        {"81 characters keep their first 80", overLong, 1,
         "Path to SLMAIL:                         \"" + std::string(80, 'A') + "\""},
        {"the 81st character is dropped and its 0 ends the next field", overLong, 2,
         "Append to DIZ:                          \"\""},
        {"the rest comes one field late", overLong, 3, "Path for Rejects:                       \"SEEN\""},
        {"one byte after the first number", emptyFields(100) + std::string("\x05\x00\x07", 3), 102,
         "Preserved value 2:                      7 (0x0007)"},
        {"bytes after the numbers", emptyFields(100) + std::string("\x05\x00\x07\x00junk", 8), 101,
         "Preserved value 1:                      5 (0x0005)"},
        {"empty file", "", 1, "Path to SLMAIL:                         \"\""},
    };
    for (const auto& test : cases) {
        // Written under the default name, so that the two calls below read the very same file by
        // different ways.
        writeBytes("PX.DAT", test.bytes);
        Result byDefault = list(nullptr);
        Result byName = list("PX.DAT");
        ASSERT_EQ(byDefault.code, 0) << test.name;
        ASSERT_EQ(byName.code, 0) << test.name;
        // Equal listings alone would also pass if both ways were wrong alike; the one line checked
        // below pins the value itself.
        EXPECT_EQ(byName.out, byDefault.out) << test.name;
        std::vector<std::string> listed = lines(byName.out);
        ASSERT_EQ(listed.size(), 102u) << test.name;
        EXPECT_EQ(listed[test.line - 1], test.text) << test.name;
    }
}

TEST_F(ListingTest, DefaultIsThePxDatOfTheCurrentDirectory) {
    // The name is in small letters here and in capitals in other tests: the default must find
    // either. The file also ends after its fields, without the four number bytes.
    writeBytes("px.dat", field("D:\\MAIL") + emptyFields(99));
    Result result = list(nullptr);
    ASSERT_EQ(result.code, 0) << result.messages;
    EXPECT_EQ(lines(result.out).at(0), "Path to SLMAIL:                         \"D:\\MAIL\"");
}

TEST_F(ListingTest, TouchesNoFile) {
    writeBytes("PX.DAT", handWrittenFile());
    // Taken after the file is written and before the first listing, so that a change made by
    // either call shows.
    struct stat before {};
    ASSERT_EQ(stat("PX.DAT", &before), 0);
    ASSERT_EQ(list(nullptr).code, 0);
    ASSERT_EQ(list("PX.DAT").code, 0);

    EXPECT_EQ(readBytes("PX.DAT"), handWrittenFile());
    struct stat after {};
    ASSERT_EQ(stat("PX.DAT", &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The same inode shows that the file was not replaced by a copy under its name, which equal
    // bytes and a restored time would hide.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // The directory held nothing before the test, so a backup, lock or temporary file left by a
    // listing would show up as a second name.
    std::vector<std::string> names;
    DIR* here = opendir(".");
    ASSERT_NE(here, nullptr);
    while (dirent* entry = readdir(here)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(here);
    EXPECT_EQ(names, std::vector<std::string>{"PX.DAT"});
}

TEST_F(ListingTest, UnreadableFileIsRefusedWithAReason) {
    // A directory is the place of its PX.DAT; a directory at the name of
    // the file is no settings file.
    mkdir("adirectory", 0755);
    // Found in small letters, this is named as it stands in the message. With the slash behind it,
    // it is itself the directory to search, and the missing file in it is named PX.DAT, in
    // capitals.
    mkdir("adirectory/px.dat", 0755);
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"missing.dat", "pxsetup: cannot read missing.dat: No such file or directory\n"},
        {"adirectory", "pxsetup: cannot read adirectory/px.dat: Is a directory\n"},
        {"adirectory/", "pxsetup: cannot read adirectory/px.dat: Is a directory\n"},
        {"adirectory/px.dat/", "pxsetup: cannot read adirectory/px.dat/PX.DAT: No such file or directory\n"},
        {nullptr, "pxsetup: cannot read PX.DAT: No such file or directory\n"},
    };
    for (const auto& test : cases) {
        Result result = list(test.path);
        EXPECT_EQ(result.code, 1) << (test.path ? test.path : "PX.DAT");
        EXPECT_EQ(result.messages, test.message);
        // A refused file must leave no partial listing in the output.
        EXPECT_EQ(result.out, "");
    }
}

// The full device is made in the test's own directory (the same numbers
// as the machine's): only root may make one.
TEST_F(ListingTest, ListingThatCannotBeWrittenIsAFailure) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a full device of the test's own";
    writeBytes("saved.dat", handWrittenFile());
    ASSERT_EQ(mknod("full", S_IFCHR | 0666, makedev(1, 7)), 0);
    // Opening the full device works; it is the writing that fails, with "No space left on device".
    // As the stream is buffered, the error may show only at a flush, yet printListingTo must have
    // found it by the time it returns.
    std::FILE* full = std::fopen("full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* messages = std::tmpfile();
    EXPECT_EQ(printListingTo("saved.dat", full, messages), 1);
    std::fclose(full);
    EXPECT_EQ(wholeStream(messages), "pxsetup: the listing could not be written: No space left on device\n");
    std::fclose(messages);
}

// ---- the lines of a listing, as --apply splits what it reads ----

struct SplitLine {
    int number;
    std::string text;
    bool operator==(const SplitLine& other) const { return number == other.number && text == other.text; }
};

// gtest finds this by the namespace of SplitLine and uses it when a comparison fails. It shows the
// size and the first 20 bytes, since a line may run to 2048.
void PrintTo(const SplitLine& line, std::ostream* os) {
    *os << "line " << line.number << " of " << line.text.size() << " bytes: \"" << line.text.substr(0, 20) << "\"";
}

// The lines that the bytes give, and the number of the line found too long
// (0 for none), after which nothing more is read.
struct Split {
    std::vector<SplitLine> lines;
    int tooLong = 0;
};

Split splitListing(const std::string& text) {
    // Static, so it keeps its state between calls and must be reset, or the line number and bytes
    // of the previous text would carry over.
    static ListingLines lines;
    lines = ListingLines{};
    Split split;
    // Runs one round past the last byte to pass listingEnd, which is what brings out a last line
    // without a new line.
    for (size_t i = 0; i <= text.size(); i++) {
        // The cast passes bytes from 0x80 up as 128 to 255 instead of negative numbers where char
        // is signed.
        ListingStep step = listingByte(lines, i < text.size() ? static_cast<unsigned char>(text[i]) : listingEnd);
        // Copied at once, as the same buffer takes the next line, and by count, so that a 0 inside
        // the line does not cut it short.
        if (step == listingLineWhole) split.lines.push_back({lines.line, std::string(lines.text, lines.count)});
        if (step == listingLineTooLong) {
            split.tooLong = lines.line;
            break;
        }
        if (step == listingOver) break;
    }
    return split;
}

TEST(ListingLines, EndAtANewLineOrTheEndAndHoldAt2048Bytes) {
    const std::string full(2048, 'x');
    const struct {
        const char* name;
        std::string text;
        std::vector<SplitLine> lines;
        int tooLong;
    } cases[] = {
        {"no bytes: no line", "", {}, 0},
        {"a new line alone: one empty line", "\n", {{1, ""}}, 0},
        {"the end after a new line is no line", "a\nb\n", {{1, "a"}, {2, "b"}}, 0},
        {"a last line without a new line", "a\nb", {{1, "a"}, {2, "b"}}, 0},
        {"empty lines count", "\n\nc\n", {{1, ""}, {2, ""}, {3, "c"}}, 0},
        {"a CR and a NUL stay in the line",
         std::string("a\r\nb\0c\n", 7),
         {{1, "a\r"}, {2, std::string("b\0c", 3)}},
         0},
        {"2048 bytes and a new line", full + "\nz", {{1, full}, {2, "z"}}, 0},
        {"2048 bytes at the end", "a\n" + full, {{1, "a"}, {2, full}}, 0},
        {"2049 bytes: too long, the rest not read", "a\n" + full + "x\nb: \"c\"\n", {{1, "a"}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Split split = splitListing(c.text);
        EXPECT_EQ(split.lines, c.lines);
        EXPECT_EQ(split.tooLong, c.tooLong);
    }
}

}  // namespace
