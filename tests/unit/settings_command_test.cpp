// pxsetup --get, --set and --apply: names as the listing writes them, each
// value as typing it on its page gives it, all or nothing, the editor's save.
// Files are built field by field in the file's layout (support/px_dat.h:
// 100 texts each ended by a 0, two numbers low byte first); characters from
// the code page 437 table.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/replace_file.h"
#include "platform/text/cp437.h"
#include "setup/settings/config.h"
#include "setup/settings/fields.h"
#include "setup/format/listing.h"
#include "setup/settings/settings_file.h"
#include "setup/script/print_command.h"
#include "setup/editor/pages.h"
#include "setup/script/settings_command.h"
#include "setup/session/edit_lock.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/key_script.h"
#include "tests/support/px_dat.h"
#include "tests/support/scripted.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

// What one run of a command leaves behind. The out member is filled only by runGet; the set and
// apply runs have just an exit code and messages.
struct Outcome {
    int code;
    std::string messages;
    std::string out;
};

Outcome runSet(const std::vector<std::string>& assignments, const char* path = "PX.DAT", bool create = false) {
    std::vector<const char*> given;
    // The pointers borrow the characters of the strings in assignments, which live until the call
    // has returned.
    for (const std::string& a : assignments) given.push_back(a.c_str());
    std::FILE* messages = std::tmpfile();
    int code = setSettings(given.data(), static_cast<int>(given.size()), path, create, messages);
    Outcome o{code, wholeStream(messages), ""};
    std::fclose(messages);
    return o;
}

Outcome runApply(const std::string& listing, const char* path = "PX.DAT", bool create = false) {
    std::FILE* in = std::tmpfile();
    // The listing is written by its length, so a NUL inside it reaches applyListing. Without the
    // rewind the reading would start at the end of the stream and find nothing.
    std::fwrite(listing.data(), 1, listing.size(), in);
    std::rewind(in);
    std::FILE* messages = std::tmpfile();
    int code = applyListing(in, "the listing", path, create, messages);
    Outcome o{code, wholeStream(messages), ""};
    std::fclose(messages);
    std::fclose(in);
    return o;
}

Outcome runGet(const char* name, const char* path = "PX.DAT") {
    // Value and messages go to separate streams, so a case can check that a refusal prints nothing
    // where a script would read the value.
    std::FILE* out = std::tmpfile();
    std::FILE* messages = std::tmpfile();
    int code = printSetting(name, path, out, messages);
    Outcome o{code, wholeStream(messages), wholeStream(out)};
    std::fclose(out);
    std::fclose(messages);
    return o;
}

std::string listingOf(const char* path) {
    std::FILE* out = std::tmpfile();
    std::FILE* messages = std::tmpfile();
    // A listing that fails is reported here with its message, but the helper still returns what
    // was printed, so the case that called it goes on.
    EXPECT_EQ(printListingTo(path, out, messages), 0) << wholeStream(messages);
    std::string text = wholeStream(out);
    std::fclose(out);
    std::fclose(messages);
    return text;
}

// One text field of a file as the load reads it.
std::string fieldOf(const std::string& bytes, int position) {
    // Skips position - 1 terminating zeros and takes the text up to the next one; for position 3
    // that is two zeros. It needs a file that holds the terminators of all the fields up to the
    // one asked for, and it serves positions 1 to 100, not the two numbers.
    size_t start = 0;
    for (int i = 1; i < position; i++) start = bytes.find('\0', start) + 1;
    return bytes.substr(start, bytes.find('\0', start) - start);
}

// The cases compare the inode and the modification time before and after a run, which shows a
// rewrite even when the new bytes equal the old ones.
struct stat statOf(const char* path) {
    struct stat info {};
    EXPECT_EQ(stat(path, &info), 0) << path;
    return info;
}

// Thousands of saves between them: in a directory of the memory file
// system, as nothing here depends on the disk's file system (names, modes,
// inodes and the lock are the same there).
class SettingsCommand : public InFreshDirectory {
protected:
    SettingsCommand() : InFreshDirectory(true) {}
    void SetUp() override {
        InFreshDirectory::SetUp();
        // Each case begins without a held lock, so its first run has to take one itself.
        releaseEditLock();
    }
    void TearDown() override {
        // The hook is a global. Left set by a case that ended early, it would go on changing files
        // during the saves of later cases.
        replaceStepHook = nullptr;
        // The lock that a run took goes with the case, as with the program.
        releaseEditLock();
        InFreshDirectory::TearDown();
    }
};

// ---- names ----

TEST_F(SettingsCommand, FieldsAreNamedAsTheListingNamesThemWhateverTheCase) {
    const struct {
        const char* name;
        int position;
    } names[] = {
        {"Path to SLMAIL", 1},
        {"append to diz", 2},
        {"PATH FOR REJECTS", 3},
        {"Virus scanner command line", 4},
        {"Preserved text 2", 6},
        {"Rejected extension 1", 7},
        {"Rejected extension 22", 28},
        {"rejected FILE name 7", 35},
        {"Accepted extension 22", 72},
        {"Archive type 1 extension", 73},
        {"Archive type 3 integrity command line", 80},
        {"Archive type 8 decompress command line", 96},
        {"Recompress command line", 97},
        {"Delete command line", 99},
        {"Recompress extension", 100},
        {"Preserved value 1", 101},
        {"preserved value 2", 102},
        // Not names: out of range, with the colon, with blanks, half a name.
        {"Rejected extension 23", 0},
        {"Rejected extension 0", 0},
        {"Rejected extension 01", 0},
        {"Archive type 9 extension", 0},
        {"Path to SLMAIL:", 0},
        {" Path to SLMAIL", 0},
        {"Path to", 0},
        {"Preserved value 3", 0},
        {"", 0},
    };
    for (const auto& n : names) EXPECT_EQ(findSetting(n.name), n.position) << n.name;
    // Every line of the listing names its field.
    writeBytes("PX.DAT", pxDatBytesOf(PxDat{}));
    // Walks the listing line by line, takes the part before the first colon as the name and
    // expects the fields in file order. The count of 102 at the end catches a field that is left
    // out: 100 texts and two numbers.
    std::string listing = listingOf("PX.DAT");
    int position = 0;
    for (size_t start = 0; start < listing.size(); start = listing.find('\n', start) + 1) {
        position++;
        std::string name = listing.substr(start, listing.find(':', start) - start);
        EXPECT_EQ(findSetting(name.c_str()), position) << name;
    }
    EXPECT_EQ(position, 102);
}

TEST_F(SettingsCommand, UnknownNameIsRefusedAndSaysHowToListTheNames) {
    PxDat file;
    writeBytes("PX.DAT", pxDatBytesOf(file));
    Outcome s = runSet({"Path to SLMAIL=C:\\X", "Path to SMAIL=C:\\Y"});
    EXPECT_EQ(s.code, 2);
    EXPECT_NE(s.messages.find("no field is named \"Path to SMAIL\" (pxsetup --print lists the names)"),
              std::string::npos)
        << s.messages;
    EXPECT_EQ(readBytes("PX.DAT"), pxDatBytesOf(file));
    Outcome g = runGet("Virus scanner");
    EXPECT_EQ(g.code, 2);
    EXPECT_EQ(g.out, "");
    EXPECT_EQ(g.messages, "pxsetup: no field is named \"Virus scanner\" (pxsetup --print lists the names)\n");
    // A name with control characters (C0, C1 as UTF-8, bytes that are not
    // UTF-8) is not sent to the terminal as it is.
    Outcome e =
        runSet({"\x1b[2J\xc2\x9b"
                "1m\xff\xc3\xa9=1"});
    EXPECT_EQ(e.code, 2);
    EXPECT_NE(e.messages.find("no field is named \"?[2J?1m?\xc3\xa9\""), std::string::npos) << e.messages;
}

// ---- each value as its page takes it ----

// The page and row of each field, from the pages' tables.
struct PageRow {
    // The row counts from 1, and run opens the page with its first row selected, so row - 1
    // presses of Down lead to the field.
    std::function<void()> run;
    int row;
};

PageRow pageRowOf(int position) {
    if (position == 1) return {runPathPage, 1};
    if (position == 3) return {runPathPage, 2};
    if (position == 4) return {runVirusScanPage, 1};
    // The options page shows its fields in an order of its own: rows 1 to 5 are positions 2, 97,
    // 100, 98 and 99.
    if (position == 2) return {runOptionsPage, 1};
    if (position == 97) return {runOptionsPage, 2};
    if (position == 100) return {runOptionsPage, 3};
    if (position == 98) return {runOptionsPage, 4};
    if (position == 99) return {runOptionsPage, 5};
    // The number of a list page does not follow the file: page 2 edits positions 7 to 28, page 1
    // edits 29 to 50 and page 3 edits 51 to 72, each with 22 rows.
    if (position >= 7 && position <= 28) return {[] { runListPage(2); }, position - 6};
    if (position >= 29 && position <= 50) return {[] { runListPage(1); }, position - 28};
    if (position >= 51 && position <= 72) return {[] { runListPage(3); }, position - 50};
    // What is left is 73 to 96, eight archive types of three fields each. Position 80 gives 7 / 3
    // + 1 = 3 for the type and 7 % 3 + 1 = 2 for the row. Positions 5 and 6 have no page and must
    // not be passed in.
    int entry = (position - 73) / 3 + 1;
    return {[entry] { runInstallationPage(entry); }, (position - 73) % 3 + 1};
}

// What typing codes on the field's page leaves in the field, from empty.
std::string typedOnPage(int position, const std::string& codes) {
    startScriptedMachine();
    // The page edits the global config, so it is emptied first; otherwise the text of an earlier
    // call would be part of the result.
    config = ConfigRecord{};
    PageRow page = pageRowOf(position);
    // All keys are queued before the page runs: Down to reach the row, then the text, then Esc to
    // leave. No key may be left over at the end, which shows that the page did not close before it
    // had read the whole script.
    for (int i = 1; i < page.row; i++) pressScript("{Down}");
    typeText(codes);
    pressScript("{Esc}");
    page.run();
    EXPECT_EQ(keysLeft(), 0);
    return textString(configField(config, position));
}

// Characters to type, as UTF-8 and as the code they stand for: lower-case
// letters, digits, signs, accented letters, a block and a blank.
const struct {
    const char* utf8;
    char code;
} typedCharacters[] = {
    {"a", 'a'}, {"\xc3\xa9", '\x82'},     {"3", '3'},           {"\\", '\\'},
    {"z", 'z'}, {"\xc3\x9f", '\xe1'},     {" ", ' '},           {"%", '%'},
    {"q", 'q'}, {"\xe2\x96\x91", '\xb0'}, {"\xc3\xa4", '\x84'}, {".", '.'},
};
// Counted from the table, so an added character takes part in typedText without any other change.
// It may move the blank to the end of a text, though, which the width checks below cannot use.
constexpr int typedKinds = sizeof typedCharacters / sizeof typedCharacters[0];

// The same characters in two spellings: utf8 goes to the command line, codes to the page as keys.
// Their lengths differ as soon as an accented letter or the block occurs, so widths are counted on
// codes.
struct Typed {
    std::string utf8;
    std::string codes;
};

Typed typedText(int count, int start = 0) {
    Typed t;
    for (int i = 0; i < count; i++) {
        // Wraps round the table, and start shifts where it begins: typedText(2, 3) is a backslash
        // and a z. Starting at the field's position gives neighbouring fields different texts.
        const auto& c = typedCharacters[(start + i) % typedKinds];
        t.utf8 += c.utf8;
        t.codes += c.code;
    }
    return t;
}

// Widths and capitals as the pages document them.
int documentedWidth(int position) {
    // These widths are written out here instead of being asked of the program, so a width changed
    // by mistake in the pages' tables makes a case fail.
    if ((position >= 7 && position <= 28) || (position >= 51 && position <= 72)) return 3;
    if (position >= 29 && position <= 50) return 13;
    // The extension is the first field of each archive type: 73, 76 and so on up to 94. The two
    // command lines that follow it fall through to 55.
    if (position >= 73 && position <= 96 && (position - 73) % 3 == 0) return 3;
    if (position == 100) return 3;
    return 55;
}
// The two paths and all three lists are turned into capitals. The archive extensions are not,
// although they are as short as the listed ones.
bool documentedCapitals(int position) { return position == 1 || position == 3 || (position >= 7 && position <= 72); }

TEST_F(SettingsCommand, EveryFieldTakesWhatTypingOnItsPageGives) {
    for (int position = 1; position <= 100; position++) {
        if (position == 5 || position == 6) continue;  // no page edits them
        std::string name = settingName(position);
        int width = documentedWidth(position);

        // As many characters as the row takes, and blanks at the end.
        for (const Typed& typed : {typedText(width, position), typedText(2, 3)}) {
            // With a full row the two blanks go past the width, and the command line must take the
            // value all the same: blanks at the end do not count against the limit.
            Typed withBlanks{typed.utf8 + "  ", typed.codes + "  "};
            std::string onPage = typedOnPage(position, withBlanks.codes);
            writeBytes("PX.DAT", pxDatBytesOf(PxDat{}));
            Outcome s = runSet({name + "=" + withBlanks.utf8});
            ASSERT_EQ(s.code, 0) << name << ": " << s.messages;
            // The page itself supplies the expected value, so the two ways of entering a setting
            // cannot drift apart in capitals or in the treatment of blanks.
            EXPECT_EQ(fieldOf(readBytes("PX.DAT"), position), onPage) << name;
            // The string is a set of characters, not a range: neither a nor z may be left in a
            // field with capitals, and neither A nor Z may appear in any other.
            EXPECT_EQ(onPage.find_first_of(documentedCapitals(position) ? "az" : "AZ"), std::string::npos)
                << name << " " << onPage;
        }
        // Starting at 1, the text ends in é for widths 3's neighbour 13 and in a sign for the
        // others, never in a blank, so a full row keeps its full width.
        EXPECT_EQ(static_cast<int>(typedOnPage(position, typedText(width, 1).codes).size()), width) << name;

        // One character more: the page beeps it away, the command line
        // refuses the value and names the field and its limit.
        Typed tooLong = typedText(width + 1, 1);
        // A blank as the extra character would be dropped at the end instead of being one too
        // many, and the checks below would then test nothing.
        ASSERT_NE(tooLong.codes.back(), ' ');
        EXPECT_EQ(static_cast<int>(typedOnPage(position, tooLong.codes).size()), width) << name;
        // One character too many gives exactly one beep, counted since typedOnPage started a new
        // machine.
        EXPECT_EQ(bellCount(), 1) << name;
        PxDat file;
        // The old value lets the last check tell a refused assignment from one that emptied the
        // field or saved a shortened text.
        file.texts[position] = "OLD";
        writeBytes("PX.DAT", pxDatBytesOf(file));
        Outcome s = runSet({name + "=" + tooLong.utf8});
        EXPECT_EQ(s.code, 2) << name;
        EXPECT_NE(s.messages.find(name + ": " + std::to_string(width + 1) + " characters; its page takes at most " +
                                  std::to_string(width)),
                  std::string::npos)
            << s.messages;
        EXPECT_EQ(readBytes("PX.DAT"), pxDatBytesOf(file)) << name;
    }
}

TEST_F(SettingsCommand, PreservedTextsTakeAnyEightyCharactersAsTheyAre) {
    writeBytes("PX.DAT", pxDatBytesOf(PxDat{}));
    // 20 characters, 58 dashes and two blanks make 80. The mixed case and the blanks at the end
    // are there because a page would change them, while the preserved texts must keep them.
    std::string eighty = "keep me, Lower case " + std::string(58, '-') + "  ";
    ASSERT_EQ(eighty.size(), 80u);
    Outcome s = runSet({"Preserved text 1=" + eighty, "Preserved text 2= \xe2\x98\xba"});
    ASSERT_EQ(s.code, 0) << s.messages;
    EXPECT_EQ(fieldOf(readBytes("PX.DAT"), 5), eighty);
    // The smiling face is stored as code 1, and the blank in front of it stays.
    EXPECT_EQ(fieldOf(readBytes("PX.DAT"), 6), " \x01");
    Outcome tooLong = runSet({"Preserved text 2=" + eighty + "x"});
    EXPECT_EQ(tooLong.code, 2);
    EXPECT_NE(tooLong.messages.find("Preserved text 2: 81 characters; the file takes at most 80"), std::string::npos)
        << tooLong.messages;
}

TEST_F(SettingsCommand, CharactersAreTakenAsTheListingWritesThem) {
    // UTF-8 in, the code of code page 437 out: the glyphs of the PC screen,
    // U+00A0 for 0xFF; what has no code is refused with the field's name.
    const struct {
        const char* utf8;
        const char* codes;  // nullptr: refused
        const char* said;
    } cases[] = {
        {"Caf\xc3\xa9", "Caf\x82", ""},
        {"\xe2\x98\xba\xe2\x86\x90\xe2\x8c\x82", "\x01\x1b\x7f", ""},          // ☺ ← ⌂
        {"\xe2\x96\x91\xe2\x96\x88\xce\xb1\xc2\xa0", "\xb0\xdb\xe0\xff", ""},  // ░ █ α nbsp
        {"\xe2\x97\x8b\xe2\x99\xaa\xe2\x97\x98", "\x09\x0d\x08", ""},          // ○ ♪ ◘
        {"\xe2\x82\xac", nullptr, "Preserved text 1: \xe2\x82\xac (U+20AC) has no form in code page 437"},
        {"a\tb", nullptr, "control character U+0009; code 0x09 is written as \xe2\x97\x8b (U+25CB)"},
        {"a\r", nullptr, "control character U+000D"},
        {"\x7f", nullptr, "control character U+007F; code 0x7F is written as \xe2\x8c\x82 (U+2302)"},
        {"\xc2\x85", nullptr, "U+0085 has no form in code page 437"},
        {"\xc3", nullptr, "not UTF-8"},
        {"a\xc0\x80", nullptr, "not UTF-8 (byte 0xC0 at byte 2 of the value)"},
        {"\xed\xa0\x80", nullptr, "not UTF-8"},
        {"\xf4\x90\x80\x80", nullptr, "not UTF-8"},
        {"\xe9t\xe9", nullptr, "not UTF-8"},
    };
    for (const auto& c : cases) {
        // Each case starts from a file with a known text, so a refused value that was written
        // anyway, even in part, shows in the comparison of the whole file.
        PxDat file;
        file.texts[5] = "before";
        writeBytes("PX.DAT", pxDatBytesOf(file));
        Outcome s = runSet({std::string("Preserved text 1=") + c.utf8});
        if (c.codes != nullptr) {
            EXPECT_EQ(s.code, 0) << c.utf8 << s.messages;
            EXPECT_EQ(fieldOf(readBytes("PX.DAT"), 5), c.codes) << c.utf8;
        } else {
            EXPECT_EQ(s.code, 2) << c.utf8;
            EXPECT_NE(s.messages.find(c.said), std::string::npos) << s.messages;
            EXPECT_EQ(readBytes("PX.DAT"), pxDatBytesOf(file)) << c.utf8;
        }
    }
    // Every code from 1 to 255 comes back from the character the listing
    // shows for it.
    for (int code = 1; code <= 255; code++) {
        // Four bytes hold the longest UTF-8 form. The string is made from the returned length n,
        // as the array is not treated as a terminated string. Code 0 is not tried because it ends
        // a text in the file.
        char utf8[4];
        int n = utf8Encode(listedGlyph(static_cast<uint8_t>(code)), utf8);
        writeBytes("PX.DAT", pxDatBytesOf(PxDat{}));
        Outcome s = runSet({"Preserved text 2=x" + std::string(utf8, n)});
        ASSERT_EQ(s.code, 0) << code << s.messages;
        EXPECT_EQ(fieldOf(readBytes("PX.DAT"), 6), "x" + std::string(1, static_cast<char>(code))) << code;
    }
}

TEST_F(SettingsCommand, PreservedValuesTakeNumbersFromZeroTo65535) {
    // A number may be decimal, hexadecimal after 0x, or either of them followed by its hexadecimal
    // form in parentheses, as the listing shows it. The two forms must agree: 5 (0x0005) is taken
    // and 5 (0x0006) is refused.
    const struct {
        const char* given;
        int value;  // -1: refused
    } cases[] = {
        {"0", 0},
        {"65535", 65535},
        {"513", 513},
        {"0x1F", 31},
        {"0XfFfF", 65535},
        {"0x0", 0},
        {"5 (0x0005)", 5},
        {"513 (0x0201)", 513},
        {" 7 ", 7},
        {"0x10 (0x0010)", 16},
        {"65536", -1},
        {"-1", -1},
        {"0x10000", -1},
        {"5 (0x0006)", -1},
        {"5 (5)", -1},
        {"abc", -1},
        {"", -1},
        {"0x", -1},
        {"1e3", -1},
        {"5 (0x0005", -1},
        {"5 (0x0005) x", -1},
        {"99999999999999999999", -1},
        {"+5", -1},
        {"5 6", -1},
    };
    for (const auto& c : cases) {
        PxDat file;
        // Both old values are set and differ from each other, so a number written to the wrong
        // place or with its bytes exchanged shows in the comparison.
        file.extraValue1 = 0x1234;
        file.extraValue2 = 0x4321;
        writeBytes("PX.DAT", pxDatBytesOf(file));
        Outcome s = runSet({std::string("Preserved value 2=") + c.given});
        if (c.value < 0) {
            EXPECT_EQ(s.code, 2) << c.given;
            EXPECT_NE(
                s.messages.find("Preserved value 2: \"" + std::string(c.given) + "\" is not a number from 0 to 65535"),
                std::string::npos)
                << s.messages;
            EXPECT_EQ(readBytes("PX.DAT"), pxDatBytesOf(file)) << c.given;
            continue;
        }
        EXPECT_EQ(s.code, 0) << c.given << s.messages;
        // Only the second number of the expected file changes, so the comparison also proves that
        // the first number and all texts were kept.
        file.extraValue2 = static_cast<uint16_t>(c.value);
        EXPECT_EQ(readBytes("PX.DAT"), pxDatBytesOf(file)) << c.given;
    }
}

// ---- all or nothing, and what is kept ----

TEST_F(SettingsCommand, OneRefusedAssignmentWritesNothingAndEveryRefusalIsSaid) {
    PxDat file;
    file.texts[4] = "SCAN %3";
    writeBytes("PX.DAT", pxDatBytesOf(file));
    struct stat before = statOf("PX.DAT");
    // Two good assignments stand around two bad ones. Both refusals must be named, so the run goes
    // on after the first, and the good values must not be saved.
    Outcome s = runSet({"Virus scanner command line=NEW %3", "Recompress extension=ZIPX", "Append to DIZ=\xe2\x82\xac",
                        "Rejected file name 2=ok"});
    EXPECT_EQ(s.code, 2);
    EXPECT_NE(s.messages.find("Recompress extension: 4 characters; its page takes at most 3"), std::string::npos)
        << s.messages;
    EXPECT_NE(s.messages.find("Append to DIZ: "), std::string::npos) << s.messages;
    EXPECT_NE(s.messages.find("nothing was written"), std::string::npos) << s.messages;
    EXPECT_EQ(readBytes("PX.DAT"), pxDatBytesOf(file));
    struct stat after = statOf("PX.DAT");
    // The same inode and time show that the file was not even rewritten with its old content, and
    // the single directory entry shows that no helper file was left behind.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST_F(SettingsCommand, ValueTheFieldHoldsStaysAsItIs) {
    // A lower-case path and an over-long text from the file stay as they are
    // when given again, as on a page that does not retype them; a new value
    // goes through the page's rules.
    PxDat file;
    file.texts[1] = "c:\\bbs\\slmail";
    // 70 characters are more than the 55 that the page takes, so this text can stay only because
    // it equals what the field already holds.
    file.texts[2] = std::string(70, 'd');
    file.texts[3] = "c:\\old";
    writeBytes("PX.DAT", pxDatBytesOf(file));
    struct stat before = statOf("PX.DAT");
    // Every value of the listing is one that the file already has, so neither the capitals of the
    // paths nor the width limit may be applied to any of them.
    Outcome same = runApply(listingOf("PX.DAT"));
    ASSERT_EQ(same.code, 0) << same.messages;
    EXPECT_EQ(readBytes("PX.DAT"), pxDatBytesOf(file));
    struct stat after = statOf("PX.DAT");
    EXPECT_EQ(after.st_ino, before.st_ino) << "a file that holds every value is not written again";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    Outcome s =
        runSet({"Path to SLMAIL=c:\\bbs\\slmail", "Path for Rejects=c:\\new", "Append to DIZ=" + std::string(70, 'd')});
    ASSERT_EQ(s.code, 0) << s.messages;
    // Only the third field changes, and it is new, so it is put into capitals; the first keeps its
    // lower case although the page has the same rule for it.
    file.texts[3] = "C:\\NEW";
    EXPECT_EQ(readBytes("PX.DAT"), pxDatBytesOf(file));
}

TEST_F(SettingsCommand, FieldsTheListingDoesNotNameKeepTheirValues) {
    PxDat file;
    // Every field gets a text of its own, so a value that lands at the wrong position changes the
    // wrong text and is noticed.
    for (int i = 1; i <= 100; i++) file.texts[i] = "F" + std::to_string(i);
    file.extraValue1 = 77;
    writeBytes("PX.DAT", pxDatBytesOf(file));
    Outcome a = runApply(
        "\xef\xbb\xbfRejected file name 3:   \"desc.sdi\"\r\n\n   \narchive TYPE 2 extension: \"arj\"\n"
        "Preserved value 2: 9 (0x0009)");
    ASSERT_EQ(a.code, 0) << a.messages;
    // Rejected file name 3 is position 28 + 3 = 31 and gets capitals; the extension of archive
    // type 2 is 73 + 3 = 76 and keeps its lower case. The listing also carries a byte order mark,
    // CR LF, blank lines, extra blanks after a colon and a last line without an end.
    file.texts[31] = "DESC.SDI";
    file.texts[76] = "arj";
    file.extraValue2 = 9;
    EXPECT_EQ(readBytes("PX.DAT"), pxDatBytesOf(file));
    // A field named twice takes the later value.
    ASSERT_EQ(runApply("Comment command line: \"one\"\nComment command line: \"two \"one\"\"\n").code, 0);
    // The text runs from the first quote to the last one on the line, so quotes inside it need no
    // escape and belong to the value.
    EXPECT_EQ(fieldOf(readBytes("PX.DAT"), 98), "two \"one\"");
}

TEST_F(SettingsCommand, MalformedLinesAreRefusedWithTheirNumbers) {
    // The name ends at the first colon, wherever it stands. In the second case that is the colon
    // of C:\X, so the message speaks of an unknown name and not of a missing colon. The lines are
    // std::string because one of them holds a NUL.
    const struct {
        std::string line;
        std::string said;
    } cases[] = {
        {"Path to SLMAIL \"BBS\"", "line 2: not a line of the listing: no colon"},
        {"Path to SLMAIL \"C:\\X\"", "line 2: no field is named \"Path to SLMAIL \"C\""},
        {"Path to SMAIL: \"C:\\X\"", "line 2: no field is named \"Path to SMAIL\""},
        {"Path to SLMAIL: C:\\X",
         "line 2: Path to SLMAIL: not a line of the listing: the text must stand between double quotes"},
        {"Path to SLMAIL: \"", "line 2: Path to SLMAIL: not a line of the listing"},
        {"Path to SLMAIL: \"C:\\X", "line 2: Path to SLMAIL: not a line of the listing"},
        {"Preserved value 1: \"5\"", "line 2: Preserved value 1: \"\"5\"\" is not a number"},
        {"Append to DIZ: \"a" + std::string(1, '\0') + "b\"", "line 2: Append to DIZ: a NUL cannot be part of a text"},
        {"Append to DIZ: \"" + std::string(3000, 'x') + "\"", "line 2: not a line of the listing: longer than"},
        {"Recompress extension: \"ZIPX\"", "line 2: Recompress extension: 4 characters; its page takes at most 3"},
        {": \"x\"", "line 2: no field is named \"\""},
    };
    for (const auto& c : cases) {
        PxDat file;
        file.texts[1] = "C:\\BBS";
        writeBytes("PX.DAT", pxDatBytesOf(file));
        Outcome a = runApply("Virus scanner command line: \"SCAN\"\n" + c.line + "\nDelete command line: \"DEL\"\n");
        EXPECT_EQ(a.code, 2) << c.line.substr(0, 60);
        EXPECT_NE(a.messages.find("pxsetup: " + c.said), std::string::npos) << a.messages.substr(0, 300);
        EXPECT_EQ(readBytes("PX.DAT"), pxDatBytesOf(file)) << c.line.substr(0, 60);
    }
}

// The same refusal of an argument of --set and of a line of a listing: the
// argument is named by its field alone, the line by its number too. Each
// case is the argument, the line that gives the same value, and what both
// say after "pxsetup: " (the line's own words where they differ).
TEST_F(SettingsCommand, RefusalOfAnArgumentNamesItsFieldAndOfALineItsNumberToo) {
    const std::string longName(100, 'N');
    const struct {
        std::string argument;
        std::string line;
        std::string said;
        std::string lineSaid;  // "": the same as said
    } cases[] = {
        {"Path to SMAIL=x", "Path to SMAIL: \"x\"",
         "no field is named \"Path to SMAIL\" (pxsetup --print lists the names)", ""},
        {longName + "=x", longName + ": \"x\"",
         "no field is named \"" + longName + "\" (pxsetup --print lists the names)", ""},
        {"Path to SLMAIL \\BBS", "Path to SLMAIL \"\\BBS\"", "\"Path to SLMAIL \\BBS\" is not NAME=VALUE",
         "not a line of the listing: no colon after the field's name"},
        {"Recompress extension=ZIPX", "Recompress extension: \"ZIPX\"",
         "Recompress extension: 4 characters; its page takes at most 3", ""},
        {"Preserved text 2=" + std::string(81, 'x'), "Preserved text 2: \"" + std::string(81, 'x') + "\"",
         "Preserved text 2: 81 characters; the file takes at most 80", ""},
        // More than any field could take, before the file is read.
        {"Path to SLMAIL=" + std::string(300, 'x'), "Path to SLMAIL: \"" + std::string(300, 'x') + "\"",
         "Path to SLMAIL: 300 characters; it takes at most 55", ""},
        {"Append to DIZ=\xe2\x82\xac", "Append to DIZ: \"\xe2\x82\xac\"",
         "Append to DIZ: \xe2\x82\xac (U+20AC) has no form in code page 437", ""},
        {"Append to DIZ=a\xc2\x85", "Append to DIZ: \"a\xc2\x85\"",
         "Append to DIZ: U+0085 has no form in code page 437", ""},
        {"Append to DIZ=a\tb", "Append to DIZ: \"a\tb\"",
         "Append to DIZ: control character U+0009; code 0x09 is written as \xe2\x97\x8b (U+25CB), as --print writes it",
         ""},
        // The ends of the control codes, C0, DEL and C1: each said by its
        // number, never written raw.
        {"Append to DIZ=a\x1f", "Append to DIZ: \"a\x1f\"",
         "Append to DIZ: control character U+001F; code 0x1F is written as \xe2\x96\xbc (U+25BC), as --print writes it",
         ""},
        {"Append to DIZ=a\x7f", "Append to DIZ: \"a\x7f\"",
         "Append to DIZ: control character U+007F; code 0x7F is written as \xe2\x8c\x82 (U+2302), as --print writes it",
         ""},
        {"Append to DIZ=a\xc2\x80", "Append to DIZ: \"a\xc2\x80\"",
         "Append to DIZ: U+0080 has no form in code page 437", ""},
        {"Append to DIZ=a\xc2\x9f", "Append to DIZ: \"a\xc2\x9f\"",
         "Append to DIZ: U+009F has no form in code page 437", ""},
        {"Append to DIZ=a\xff", "Append to DIZ: \"a\xff\"",
         "Append to DIZ: not UTF-8 (byte 0xFF at byte 2 of the value)", ""},
        {"Preserved value 1=65536", "Preserved value 1: 65536",
         "Preserved value 1: \"65536\" is not a number from 0 to 65535 (decimal, 0x and hexadecimal, or as --print "
         "writes it)",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.substr(0, 40));
        PxDat file;
        file.texts[1] = "C:\\BBS";
        writeBytes("PX.DAT", pxDatBytesOf(file));
        Outcome s = runSet({c.argument});
        EXPECT_EQ(s.code, 2);
        EXPECT_EQ(s.messages, "pxsetup: " + c.said + "\npxsetup: nothing was written\n");
        Outcome a = runApply("Virus scanner command line: \"SCAN\"\n" + c.line + "\n");
        EXPECT_EQ(a.code, 2);
        EXPECT_EQ(a.messages, "pxsetup: line 2: " + (c.lineSaid.empty() ? c.said : c.lineSaid) +
                                  "\npxsetup: nothing was written\n");
        EXPECT_EQ(readBytes("PX.DAT"), pxDatBytesOf(file));
    }
}

// ---- the round trip ----

// A record of values that the pages could have typed: no more than each
// page's width, capitals where the page makes them, no blank at the end, any
// code that a key types (all but Backspace, Tab, Enter, Esc; the house 0x7F
// only through no key); the preserved texts and values anything at all.
PxDat typableRecord(std::mt19937& random) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    PxDat file;
    for (int position = 1; position <= 100; position++) {
        bool preserved = position == 5 || position == 6;
        // Zero is a possible count, so empty texts take part in the round trip as well.
        int count = pick(0, preserved ? 80 : documentedWidth(position));
        std::string text;
        for (int i = 0; i < count; i++) {
            // Draws again until the code is one that the page would leave alone. A lower-case
            // letter in a field with capitals would come back changed, and the comparison byte for
            // byte would fail. Code 0 is never drawn, as it would end the text early.
            int code = 0;
            do {
                code = pick(1, 255);
            } while (!preserved && (code == 8 || code == 9 || code == 13 || code == 27 || code == 0x7F ||
                                    (documentedCapitals(position) && code >= 'a' && code <= 'z')));
            text += static_cast<char>(code);
        }
        while (!preserved && !text.empty() && text.back() == ' ') text.back() = 'X';
        file.texts[position] = text;
    }
    file.extraValue1 = static_cast<uint16_t>(pick(0, 65535));
    file.extraValue2 = static_cast<uint16_t>(pick(0, 65535));
    return file;
}

TEST_F(SettingsCommand, ListingAppliedMakesTheSameFileByteForByte) {
    std::string sample = readBytes(projectPath("sample/PX.DAT"));
    // 104 bytes are the smallest whole file: 100 terminating zeros and two numbers of two bytes
    // each.
    ASSERT_GE(sample.size(), 104u);
    // The fixed seed gives the same sequence of draws on each run, so the record number in a
    // failure message leads back to the same data.
    std::mt19937 random(14);
    std::vector<std::string> sources = {sample};
    for (int i = 0; i < 150; i++) sources.push_back(pxDatBytesOf(typableRecord(random)));
    for (size_t i = 0; i < sources.size(); i++) {
        writeBytes("A.DAT", sources[i]);
        // The target starts as another random record, so a field that the listing failed to carry
        // over would keep a foreign value and show.
        writeBytes("B.DAT", pxDatBytesOf(typableRecord(random)));
        Outcome a = runApply(listingOf("A.DAT"), "B.DAT");
        ASSERT_EQ(a.code, 0) << "record " << i << ": " << a.messages;
        ASSERT_EQ(readBytes("B.DAT"), sources[i]) << "record " << i;
    }
    // Onto no file at all, with --create.
    Outcome created = runApply(listingOf("A.DAT"), "NEW.DAT", true);
    ASSERT_EQ(created.code, 0) << created.messages;
    EXPECT_EQ(readBytes("NEW.DAT"), sources.back());
}

// ---- --get ----

TEST_F(SettingsCommand, GetPrintsTheValueAsTheListingShowsIt) {
    PxDat file;
    // Quotes and a blank at the end show how the value is printed: with no quotes around it and
    // nothing cut off, only a line end added.
    file.texts[2] = "Caf\x82 \x01 \"q\" ";
    file.texts[35] = "COMMAND.COM";
    file.extraValue1 = 513;
    writeBytes("px.dat", pxDatBytesOf(file));
    const struct {
        const char* name;
        const char* out;
    } cases[] = {
        {"Append to DIZ", "Caf\xc3\xa9 \xe2\x98\xba \"q\" \n"},
        {"rejected file name 7", "COMMAND.COM\n"},
        {"Rejected file name 8", "\n"},
        {"Preserved value 1", "513 (0x0201)\n"},
        {"Preserved value 2", "0 (0x0000)\n"},
    };
    for (const auto& c : cases) {
        // The file was written as px.dat and no path is given, so the command has to find it
        // whatever the case of its name.
        Outcome g = runGet(c.name, nullptr);  // the px.dat of the directory
        EXPECT_EQ(g.code, 0) << c.name << g.messages;
        EXPECT_EQ(g.out, c.out) << c.name;
        EXPECT_EQ(g.messages, "");
    }
    Outcome missing = runGet("Append to DIZ", "missing.dat");
    // A file that cannot be read gives code 1, while a name that does not exist gives 2, so a
    // caller can tell the two apart.
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.messages, "pxsetup: cannot read missing.dat: No such file or directory\n");
}

// ---- the file: found, created, saved, refused ----

TEST_F(SettingsCommand, DefaultIsThePxDatOfTheDirectoryUnderItsOwnSpelling) {
    writeBytes("px.dat", pxDatBytesOf(PxDat{}));
    Outcome s = runSet({"Virus scanner command line=SCAN %3"}, nullptr);
    ASSERT_EQ(s.code, 0) << s.messages;
    PxDat expected;
    expected.texts[4] = "SCAN %3";
    EXPECT_EQ(readBytes("px.dat"), pxDatBytesOf(expected));
    // One entry in the directory means that the existing px.dat was saved under its own name and
    // no second PX.DAT was put beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST_F(SettingsCommand, MissingFileIsMadeOnlyWithCreate) {
    // The null path stands for the default, which is reported and created as PX.DAT when the
    // directory has no such file.
    for (const char* path : {"NODE1.DAT", static_cast<const char*>(nullptr)}) {
        const char* shown = path != nullptr ? path : "PX.DAT";
        Outcome s = runSet({"Path to SLMAIL=c:\\mail"}, path);
        EXPECT_EQ(s.code, 1);
        EXPECT_EQ(s.messages, std::string("pxsetup: cannot read ") + shown +
                                  ": No such file or directory (--create makes a new one)\n");
        EXPECT_FALSE(fs::exists(shown));
        Outcome a = runApply("Path to SLMAIL: \"c:\\mail\"\n", path);
        EXPECT_EQ(a.code, 1);
        EXPECT_FALSE(fs::exists(shown));

        // Each run stands for a program of its own, so the lock goes before the next one starts,
        // here and after the file has been made.
        releaseEditLock();
        Outcome c = runSet({"Path to SLMAIL=c:\\mail"}, path, true);
        ASSERT_EQ(c.code, 0) << c.messages;
        PxDat expected;
        expected.texts[1] = "C:\\MAIL";
        EXPECT_EQ(readBytes(shown), pxDatBytesOf(expected));
        releaseEditLock();
    }
    // A file that is there but cannot be read is not replaced by --create.
    mkdir("adirectory", 0755);
    // A directory with the name of the file is there but gives a read error other than a missing
    // file. The message then has no hint about --create, since that would not help.
    mkdir("adirectory/PX.DAT", 0755);
    Outcome d = runSet({"Path to SLMAIL=x"}, "adirectory", true);
    EXPECT_EQ(d.code, 1);
    EXPECT_EQ(d.messages, "pxsetup: cannot read adirectory/PX.DAT: Is a directory\n");
    // A directory without one gets its PX.DAT.
    mkdir("node2", 0755);
    releaseEditLock();
    // The path names a directory, so the file is made inside it under the default name, and the
    // value goes through the page's capitals: x becomes X.
    Outcome n = runSet({"Path to SLMAIL=x"}, "node2", true);
    EXPECT_EQ(n.code, 0) << n.messages;
    PxDat made;
    made.texts[1] = "X";
    EXPECT_EQ(readBytes("node2/PX.DAT"), pxDatBytesOf(made));
}

// A settings file that cannot be read is said by --get, --set and --apply
// alike, with its name and the system's reason; --set and --apply tell of
// --create only where it would make the file. Nothing is made or changed.
TEST_F(SettingsCommand, SettingsFileThatCannotBeReadIsSaidByEachCommand) {
    writeBytes("plain.dat", pxDatBytesOf(PxDat{}));
    ASSERT_EQ(mkdir("adirectory", 0755), 0);
    ASSERT_EQ(mkdir("adirectory/PX.DAT", 0755), 0);
    ASSERT_EQ(mkdir("empty", 0755), 0);
    const std::string create = " (--create makes a new one)";
    struct Case {
        const char* path;
        std::string said;  // after "pxsetup: cannot read "
        bool createMakesIt;
    };
    std::vector<Case> cases = {
        {"missing.dat", "missing.dat: No such file or directory", true},
        {"empty", "empty/PX.DAT: No such file or directory", true},
        {"adirectory", "adirectory/PX.DAT: Is a directory", false},
        {"plain.dat/", "plain.dat/PX.DAT: Not a directory", false},
        {"plain.dat/x.dat", "plain.dat/x.dat: Not a directory", false},
        // No directory to make the file in: --create would not make it.
        {"nodir/x.dat", "nodir/x.dat: No such file or directory", false},
    };
    if (geteuid() != 0) {
        // Root reads any file whatever its mode.
        writeBytes("closed.dat", pxDatBytesOf(PxDat{}));
        ASSERT_EQ(chmod("closed.dat", 0), 0);
        cases.push_back({"closed.dat", "closed.dat: Permission denied", false});
    }
    const std::vector<std::string> names = namesIn(".");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string said = std::string("pxsetup: cannot read ") + c.said;
        Outcome g = runGet("Path to SLMAIL", c.path);
        EXPECT_EQ(g.code, 1);
        EXPECT_EQ(g.out, "");
        EXPECT_EQ(g.messages, said + "\n");
        const std::string hint = c.createMakesIt ? create : "";
        Outcome s = runSet({"Path to SLMAIL=x"}, c.path);
        EXPECT_EQ(s.code, 1);
        EXPECT_EQ(s.messages, said + hint + "\n");
        Outcome a = runApply("Path to SLMAIL: \"x\"\n", c.path);
        EXPECT_EQ(a.code, 1);
        EXPECT_EQ(a.messages, said + hint + "\n");
        EXPECT_EQ(namesIn("."), names);
        EXPECT_EQ(namesIn("empty"), std::vector<std::string>{});
        EXPECT_EQ(readBytes("plain.dat"), pxDatBytesOf(PxDat{}));
    }
}

// Each way a load fails is a failure of its own kind, with the system's
// error behind it: the kind decides what is refused before anything is
// locked (a link not followed, a name without an ordinary file), and the
// reason is what the commands say after the file's name.
TEST_F(SettingsCommand, EachWayALoadFailsHasItsKindErrorAndMessage) {
    writeBytes("plain.dat", pxDatBytesOf(PxDat{}));
    ASSERT_EQ(mkdir("adirectory", 0755), 0);
    ASSERT_EQ(mkdir("adirectory/PX.DAT", 0755), 0);
    ASSERT_EQ(mkfifo("fifo.dat", 0644), 0);
    ASSERT_EQ(mkdir("open", 0777), 0);
    ASSERT_EQ(chmod("open", 0777), 0);
    ASSERT_EQ(symlink("../plain.dat", "open/PX.DAT"), 0);
    struct Case {
        const char* path;
        FailureKind kind;
        int error;
        FailureKind beforeLock;  // what refusedBeforeLock says of it
        std::string said;        // after "pxsetup: cannot read "
    };
    const Case cases[] = {
        {"missing.dat", FailureKind::refused, ENOENT, FailureKind::none, "missing.dat: No such file or directory"},
        {"plain.dat/x.dat", FailureKind::refused, ENOTDIR, FailureKind::none, "plain.dat/x.dat: Not a directory"},
        {"adirectory", FailureKind::notOrdinaryFile, EISDIR, FailureKind::notOrdinaryFile,
         "adirectory/PX.DAT: Is a directory"},
        {"fifo.dat", FailureKind::notOrdinaryFile, EACCES, FailureKind::notOrdinaryFile,
         "fifo.dat: it is not an ordinary file"},
        {"open", FailureKind::linkNotFollowed, EACCES, FailureKind::linkNotFollowed,
         "open/PX.DAT: PX.DAT is a symbolic link in a directory that others may write, not followed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SettingsFile file{};
        findSettingsFile(c.path, file);
        ConfigRecord record{};
        record.slmailPath = textOf("untouched");
        LoadResult load = loadConfig(file, record);
        EXPECT_EQ(load.kind, c.kind) << load.reason;
        EXPECT_EQ(load.error, c.error) << load.reason;
        EXPECT_EQ(textString(record.slmailPath), "untouched");
        EXPECT_EQ(refusedBeforeLock(file).kind, c.beforeLock);
        closeSettingsFile(file);
        Outcome g = runGet("Path to SLMAIL", c.path);
        EXPECT_EQ(g.code, 1);
        EXPECT_EQ(g.messages, "pxsetup: cannot read " + c.said + "\n");
    }
    EXPECT_EQ(readBytes("plain.dat"), pxDatBytesOf(PxDat{}));
}

// A change that changes no value writes nothing, whatever else the bytes
// of the file hold: bytes after the numbers, a file cut short, an empty
// file. The same values set or a file's own listing applied leave it as it
// was, to the byte and the inode.
TEST_F(SettingsCommand, ChangeOfNoValueLeavesTheFileAsItIs) {
    PxDat file;
    file.texts[1] = "C:\\SLMAIL";
    file.extraValue1 = 7;
    // The first text takes 9 characters and a zero, 10 bytes in all, so a cut after 20 bytes
    // leaves it whole and the later fields read as empty.
    const std::string whole = pxDatBytesOf(file);
    const struct {
        const char* what;
        std::string bytes;
    } files[] = {
        {"bytes after the numbers", whole + "trailing"},
        {"cut inside the fields", whole.substr(0, 20)},
        {"empty", ""},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        writeBytes("PX.DAT", f.bytes);
        ino_t inode = statOf("PX.DAT").st_ino;
        // An empty file reads as empty fields, so the value that changes nothing is the empty text
        // there and the path in the other two.
        std::string path = f.bytes.empty() ? "" : "C:\\SLMAIL";
        Outcome same = runSet({"Path to SLMAIL=" + path});
        EXPECT_EQ(same.code, 0) << same.messages;
        std::FILE* out = std::tmpfile();
        std::FILE* messages = std::tmpfile();
        ASSERT_EQ(printListingTo("PX.DAT", out, messages), 0) << wholeStream(messages);
        // The listing shows all 102 fields even for the cut and the empty file. Applying it must
        // not fill the file up to its full length, since no value differs.
        Outcome own = runApply(wholeStream(out));
        std::fclose(out);
        std::fclose(messages);
        EXPECT_EQ(own.code, 0) << own.messages;
        EXPECT_EQ(readBytes("PX.DAT"), f.bytes);
        // The same bytes alone would not prove that nothing was written; a file put in place of
        // the old one would have another inode.
        EXPECT_EQ(statOf("PX.DAT").st_ino, inode);
    }
}

TEST_F(SettingsCommand, FailedSaveNamesTheFileAndTheReason) {
    PxDat file;
    writeBytes("RO.DAT", pxDatBytesOf(file));
    // The file can still be read, so the run gets as far as the save and fails there, with code 1
    // and not the 2 of a refused value.
    chmod("RO.DAT", 0444);
    Outcome s = runSet({"Path to SLMAIL=x"}, "RO.DAT");
    EXPECT_EQ(s.code, 1);
    EXPECT_EQ(s.messages, "pxsetup: RO.DAT was not saved: the file is read-only\n");
    EXPECT_EQ(readBytes("RO.DAT"), pxDatBytesOf(file));

    // With create the missing file is no error, but the directories on the way to it are not made,
    // so it is the save that fails.
    Outcome nowhere = runSet({"Path to SLMAIL=x"}, "no/such/dir/PX.DAT", true);
    EXPECT_EQ(nowhere.code, 1);
    // Searching from position 0 only tests that the message begins this way; the reason after it
    // is left open.
    EXPECT_EQ(nowhere.messages.rfind("pxsetup: no/such/dir/PX.DAT was not saved: ", 0), 0u) << nowhere.messages;
}

// A global, because the hook is a plain function that is given nothing but the number of the step.
std::string otherProgramsBytes;
void changeFileMeanwhile(int step) {
    // Writes at one step only, so the other program's change comes once, after the settings were
    // read and before the save has finished.
    if (step == 1) writeBytes("PX.DAT", otherProgramsBytes);
}

TEST_F(SettingsCommand, FileChangedSinceItWasReadIsNotOverwritten) {
    writeBytes("PX.DAT", pxDatBytesOf(PxDat{}));
    PxDat other;
    other.texts[4] = "ANOTHER";
    otherProgramsBytes = pxDatBytesOf(other);
    replaceStepHook = changeFileMeanwhile;
    // The value itself is fine; only the change made by the hook during the save stops it. The run
    // must give up with code 1 and leave the other program's bytes whole, without merging the two.
    Outcome s = runSet({"Virus scanner command line=MINE"}, "PX.DAT");
    replaceStepHook = nullptr;
    EXPECT_EQ(s.code, 1);
    EXPECT_EQ(s.messages, "pxsetup: PX.DAT was not saved: it was changed by another program since it was read\n");
    EXPECT_EQ(readBytes("PX.DAT"), pxDatBytesOf(other));
}

// The file another program changes meanwhile, by its name.
std::string meanwhileName;
void changeNamedFileMeanwhile(int step) {
    if (step == 1) writeBytes(meanwhileName, otherProgramsBytes);
}

// Each line of the save names the file as it was given, with its escape,
// new line, bell and CSI (as UTF-8 and as a lone byte) shown as '?'.
TEST_F(SettingsCommand, SaveMessagesShowTheFileNameWithoutControlCodes) {
    const std::string name =
        "x\x1b[2J\ny\a\xc2\x9b\x9b"
        "1m.dat";
    const std::string shown = "x?[2J?y???1m.dat";
    PxDat other;
    other.texts[4] = "ANOTHER";
    otherProgramsBytes = pxDatBytesOf(other);
    const struct {
        const char* what;
        std::function<void(const std::string& path)> prepare;
        int code;
        std::string said;  // after "pxsetup: " and the name
    } cases[] = {
        {"read-only", [](const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0444), 0); }, 1,
         " was not saved: the file is read-only"},
        {"changed meanwhile",
         [](const std::string& path) {
             meanwhileName = path;
             replaceStepHook = changeNamedFileMeanwhile;
         },
         1, " was not saved: it was changed by another program since it was read"},
        // A directory that its group may write may hold a hard link of
        // another user's making: the file gets one of its own.
        {"hard-linked where others may add names",
         [](const std::string& path) {
             ASSERT_EQ(link(path.c_str(), "elsewhere.dat"), 0);
             ASSERT_EQ(chmod(".", 0775), 0);
         },
         0, " was saved as a file of its own: its other hard links keep the old settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(name, pxDatBytesOf(PxDat{}));
        c.prepare(name);
        Outcome s = runSet({"Path to SLMAIL=x"}, name.c_str());
        replaceStepHook = nullptr;
        EXPECT_EQ(s.code, c.code);
        EXPECT_EQ(s.messages, "pxsetup: " + shown + c.said + "\n");
        ASSERT_EQ(chmod(".", 0755), 0);
        fs::remove(name);
        fs::remove("elsewhere.dat");
        releaseEditLock();
    }
}

}  // namespace
