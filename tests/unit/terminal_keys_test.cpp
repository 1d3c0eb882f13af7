// The bytes that xterm and its kin send, decoded into PC keystrokes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/pc_keys.h"
#include "platform/text/terminal_keys.h"
#include "tests/support/xterm_keys.h"

namespace {

struct Stroke {
    int character;
    int scan;
    bool operator==(const Stroke& other) const { return character == other.character && scan == other.scan; }
};

void PrintTo(const Stroke& s, std::ostream* os) { *os << "{" << s.character << ", 0x" << std::hex << s.scan << "}"; }

std::string hexOf(const std::string& bytes) {
    std::string out;
    const char* digits = "0123456789ABCDEF";
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

// Decodes everything as a terminal that has finished sending would.
std::vector<Stroke> decodeAll(const std::string& bytes) {
    std::vector<Stroke> keys;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int count = static_cast<int>(bytes.size());
    int at = 0;
    while (at < count) {
        DecodedKey d = decodeKey(data + at, count - at, true);
        if (d.used <= 0) {
            ADD_FAILURE() << "no progress at byte " << at << " of " << hexOf(bytes);
            break;
        }
        if (d.isKey) keys.push_back(Stroke{d.key.character, d.key.scanCode});
        at += d.used;
    }
    return keys;
}

struct KeyCase {
    const char* name;
    std::string bytes;
    Stroke key;
};

constexpr int ext = 0;  // character code of an extended key

// What other terminals, other modes and other ways of typing send; the
// xterm keys are in the tests' shared table.
const KeyCase keyCases[] = {
    {"tilde", "~", {'~', 0}},
    {"Up, cursor-key application mode", "\x1bOA", {ext, 0x48}},
    {"Down, application mode", "\x1bOB", {ext, 0x50}},
    {"Right, application mode", "\x1bOC", {ext, 0x4D}},
    {"Left, application mode", "\x1bOD", {ext, 0x4B}},
    {"Home, application mode", "\x1bOH", {ext, 0x47}},
    {"Home, tmux and screen", "\x1b[1~", {ext, 0x47}},
    {"Home, rxvt", "\x1b[7~", {ext, 0x47}},
    {"End, application mode", "\x1bOF", {ext, 0x4F}},
    {"End, tmux and screen", "\x1b[4~", {ext, 0x4F}},
    {"End, rxvt", "\x1b[8~", {ext, 0x4F}},
    {"F1, old xterm and rxvt", "\x1b[11~", {ext, 0x3B}},
    {"F4, old xterm and rxvt", "\x1b[14~", {ext, 0x3E}},
    {"F1, Linux console", "\x1b[[A", {ext, 0x3B}},
    {"F5, Linux console", "\x1b[[E", {ext, 0x3F}},
    {"Shift+F1, old xterm", "\x1bO2P", {ext, 0x54}},
    {"Shift+F5, rxvt", "\x1b[15$", {ext, 0x58}},
    {"Ctrl+F5, rxvt", "\x1b[15^", {ext, 0x62}},
    {"Alt+Ctrl+F7 counts as Alt", "\x1b[18;7~", {ext, 0x6E}},
    {"Shift+Up is Up", "\x1b[1;2A", {ext, 0x48}},
    {"Alt+Shift+N", "\x1bN", {ext, 0x31}},
    {"Alt+N by the eighth bit", "\xee", {ext, 0x31}},
    {"Alt+O, a lone Esc O", "\x1bO", {ext, 0x18}},
    {"Enter on the keypad", "\x1bOM", {13, 0}},
    {"7 on the keypad", "\x1bOw", {'7', 0}},
    {"typed C cedilla", "\xc3\x87", {0x80, 0}},
    {"typed one half", "\xc2\xbd", {0xAB, 0}},
    {"typed sharp s", "\xc3\x9f", {0xE1, 0}},
    {"typed light shade", "\xe2\x96\x91", {0xB0, 0}},
    {"typed no-break space", "\xc2\xa0", {0xFF, 0}},
};

TEST(TerminalKeys, XtermSequencesGiveThePcKeystrokes) {
    for (const XtermKey& k : xtermKeys) {
        std::vector<Stroke> keys = decodeAll(k.bytes);
        ASSERT_EQ(keys.size(), 1u) << k.name << ": " << hexOf(k.bytes);
        EXPECT_EQ(keys[0], (Stroke{k.character, k.scanCode})) << k.name << ": " << hexOf(k.bytes);
    }
}

TEST(TerminalKeys, OtherTerminalsModesAndTypedCharactersGiveThePcKeystrokes) {
    for (const KeyCase& c : keyCases) {
        std::vector<Stroke> keys = decodeAll(c.bytes);
        ASSERT_EQ(keys.size(), 1u) << c.name << ": " << hexOf(c.bytes);
        EXPECT_EQ(keys[0], c.key) << c.name << ": " << hexOf(c.bytes);
    }
}

// Every modifier code of xterm's sequences, 1 + the sum of Shift 1, Alt 2,
// Ctrl 4 and Meta 8: Meta counts as Alt, and of several modifiers the
// strongest that the PC has for the key counts (Alt, then Ctrl, then
// Shift; Shift+Up and Shift+Home are Up and Home).
struct ModifierRow {
    int code;
    const char* modifiers;
    uint8_t up, home, f5, f1;  // ESC [ 1 ; code A, ESC [ 1 ; code H, ESC [ 15 ; code ~, ESC O code P
};

const ModifierRow modifierRows[] = {
    {2, "Shift", 0x48, 0x47, 0x58, 0x54},
    {3, "Alt", 0x98, 0x97, 0x6C, 0x68},
    {4, "Alt+Shift", 0x98, 0x97, 0x6C, 0x68},
    {5, "Ctrl", 0x8D, 0x77, 0x62, 0x5E},
    {6, "Ctrl+Shift", 0x8D, 0x77, 0x62, 0x5E},
    {7, "Ctrl+Alt", 0x98, 0x97, 0x6C, 0x68},
    {8, "Ctrl+Alt+Shift", 0x98, 0x97, 0x6C, 0x68},
    {9, "Meta", 0x98, 0x97, 0x6C, 0x68},
    {10, "Meta+Shift", 0x98, 0x97, 0x6C, 0x68},
    {11, "Meta+Alt", 0x98, 0x97, 0x6C, 0x68},
    {12, "Meta+Alt+Shift", 0x98, 0x97, 0x6C, 0x68},
    {13, "Meta+Ctrl", 0x98, 0x97, 0x6C, 0x68},
    {14, "Meta+Ctrl+Shift", 0x98, 0x97, 0x6C, 0x68},
    {15, "Meta+Ctrl+Alt", 0x98, 0x97, 0x6C, 0x68},
    {16, "Meta+Ctrl+Alt+Shift", 0x98, 0x97, 0x6C, 0x68},
};

TEST(TerminalKeys, EveryModifierCodeGivesItsStrongestModifierAndMetaCountsAsAlt) {
    for (const ModifierRow& row : modifierRows) {
        const std::string code = std::to_string(row.code);
        const struct {
            std::string bytes;
            uint8_t scan;
        } keys[] = {
            {"\x1b[1;" + code + "A", row.up},
            {"\x1b[1;" + code + "H", row.home},
            {"\x1b[15;" + code + "~", row.f5},
            {"\x1bO" + code + "P", row.f1},
        };
        for (const auto& key : keys) {
            std::vector<Stroke> got = decodeAll(key.bytes);
            ASSERT_EQ(got.size(), 1u) << row.modifiers << ": " << hexOf(key.bytes);
            EXPECT_EQ(got[0], (Stroke{ext, key.scan})) << row.modifiers << ": " << hexOf(key.bytes);
        }
    }
}

TEST(PcKeys, TheTableNamesTheScanCodesThePcKeyboardGives) {
    // Every extended key of the xterm table under its own name.
    for (const XtermKey& k : xtermKeys) {
        if (k.character == 0) {
            EXPECT_EQ(pcScanCodeOf(k.name), k.scanCode) << k.name;
        }
    }
    EXPECT_EQ(pcScanCodeOf("Shift+Up"), 0) << "the PC has no code of its own for Shift+Up";
    EXPECT_EQ(pcScanCodeOf("Up "), 0);
    EXPECT_EQ(pcScanCodeOf(""), 0);
}

TEST(PcKeys, NoNameAndNoScanCodeStandsTwice) {
    for (size_t i = 0; i < std::size(pcKeys); i++) {
        for (size_t j = i + 1; j < std::size(pcKeys); j++) {
            EXPECT_STRNE(pcKeys[i].name, pcKeys[j].name);
            EXPECT_NE(pcKeys[i].scanCode, pcKeys[j].scanCode) << pcKeys[i].name << " and " << pcKeys[j].name;
        }
    }
}

TEST(TerminalKeys, CharactersThatCodePage437LacksGiveNoKey) {
    EXPECT_TRUE(decodeAll("\xe2\x82\xac").empty());      // euro sign
    EXPECT_TRUE(decodeAll("\xe6\x97\xa5").empty());      // a CJK character
    EXPECT_TRUE(decodeAll("\xf0\x9f\x98\x80").empty());  // an emoji
}

TEST(TerminalKeys, SequencesOfNoPcKeyAreDroppedWhole) {
    // Bracketed paste markers, focus reports, a mouse report: nothing, and
    // the keys around them come through.
    std::vector<Stroke> keys = decodeAll("a\x1b[200~b\x1b[I\x1b[<0;10;5Mc\x1b[99~d");
    EXPECT_EQ(keys, (std::vector<Stroke>{{'a', 0}, {'b', 0}, {'c', 0}, {'d', 0}}));
}

TEST(TerminalKeys, KeysSentTogetherComeOutInOrder) {
    std::vector<Stroke> keys = decodeAll("\x1b[Ax\x1bOP\r\x1b[3~\xc3\xa9\x7f");
    EXPECT_EQ(keys, (std::vector<Stroke>{{ext, 0x48}, {'x', 0}, {ext, 0x3B}, {13, 0}, {ext, 0x53}, {0x82, 0}, {8, 0}}));
}

TEST(TerminalKeys, EscFollowedByWhatIsNoAltKeyIsEscThenTheKey) {
    EXPECT_EQ(decodeAll("\x1b\x1b[A"), (std::vector<Stroke>{{27, 0}, {ext, 0x48}}));
    EXPECT_EQ(decodeAll("\x1b!"), (std::vector<Stroke>{{27, 0}, {'!', 0}}));
    EXPECT_EQ(decodeAll("\x1b\x01"), (std::vector<Stroke>{{27, 0}, {1, 0}}));
}

TEST(TerminalKeys, UnfinishedSequencesWaitUntilTheEscapeWaitIsOver) {
    struct Unfinished {
        std::string bytes;
        std::vector<Stroke> whenComplete;
    };
    const Unfinished cases[] = {
        {"\x1b", {{27, 0}}},      {"\x1b[", {}},  {"\x1b[1;5", {}},
        {"\x1bO", {{ext, 0x18}}}, {"\x1b[[", {}}, {"\xc3", {{ext, 0x2E}}},  // one byte alone: the meta form of Alt+C
        {"\xe2\x96", {}},                                                   // two of three bytes: a character cut short
    };
    for (const Unfinished& c : cases) {
        const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
        int count = static_cast<int>(c.bytes.size());
        EXPECT_EQ(decodeKey(data, count, false).used, 0) << hexOf(c.bytes);
        EXPECT_EQ(decodeAll(c.bytes), c.whenComplete) << hexOf(c.bytes);
    }
}

TEST(TerminalKeys, AFinishedKeyNeedsNoWait) {
    const std::string bytes = "\x1b[Aq";
    DecodedKey d = decodeKey(reinterpret_cast<const uint8_t*>(bytes.data()), 4, false);
    EXPECT_EQ(d.used, 3);
    EXPECT_TRUE(d.isKey);
    EXPECT_EQ(d.key.scanCode, 0x48);
}

TEST(TerminalKeys, ABrokenCharacterIsNotLost) {
    // A lead byte followed by a plain letter: the lead byte alone is the
    // meta form of Alt (0xE1 is Alt+A), the letter is still a letter.
    EXPECT_EQ(decodeAll("\xe1x"), (std::vector<Stroke>{{ext, 0x1E}, {'x', 0}}));
    EXPECT_EQ(decodeAll("\x80y"), (std::vector<Stroke>{{'y', 0}}));
}

}  // namespace

#include "platform/text/cp437.h"

namespace {

TEST(CodePage437, EveryUpperHalfGlyphTypedGivesItsCodeBack) {
    for (int code = 0x80; code <= 0xFE; code++)
        EXPECT_EQ(cp437Code(cp437Glyph(static_cast<uint8_t>(code))), code) << std::hex << code;
    // The blanks: 0xFF is typed as the no-break space; a control code
    // has no glyph to type.
    EXPECT_EQ(cp437Glyph(0x00), 0x20u);
    EXPECT_EQ(cp437Glyph(0xFF), 0x20u);
    EXPECT_EQ(cp437Code(0x00A0), 0xFF);
    EXPECT_EQ(cp437Code(0x1B), -1);
    EXPECT_EQ(cp437Code(0x263A), -1);  // the smiling face stays a glyph
}

}  // namespace

namespace {

// The decoder with the keys of a terminfo entry learned, forgotten after.
class LearnedKeys : public ::testing::Test {
protected:
    void TearDown() override { forgetTerminalKeys(); }
};

TEST_F(LearnedKeys, AKeyOfTheTerminalsOwnIsDecodedWhereTheBuiltInTableIsSilent) {
    ASSERT_TRUE(learnTerminalKey("\x1b\t", 0x0F));    // back-tab of the Linux console
    ASSERT_TRUE(learnTerminalKey("\x1b[25~", 0x56));  // a function key the built-in table lacks
    EXPECT_EQ(decodeAll("\x1b\t"), (std::vector<Stroke>{{ext, 0x0F}}));
    EXPECT_EQ(decodeAll("\x1b[25~x"), (std::vector<Stroke>{{ext, 0x56}, {'x', 0}}));
    // Until the wait is over a learned key may still grow out of an Esc.
    const uint8_t lone[] = {0x1B};
    EXPECT_EQ(decodeKey(lone, 1, false).used, 0);
    EXPECT_EQ(decodeAll("\x1b"), (std::vector<Stroke>{{27, 0}}));
    forgetTerminalKeys();
    EXPECT_EQ(decodeAll("\x1b\t"), (std::vector<Stroke>{{ext, 0xA5}})) << "Alt+Tab again";
}

TEST_F(LearnedKeys, TheBuiltInTableWinsWhereTheTerminalsDescriptionIsWrong) {
    ASSERT_TRUE(learnTerminalKey("\x1b[A", 0x50));  // Up named as Down
    ASSERT_TRUE(learnTerminalKey("\x1bOP", 0x44));  // F1 named as F10
    EXPECT_EQ(decodeAll("\x1b[A"), (std::vector<Stroke>{{ext, 0x48}}));
    EXPECT_EQ(decodeAll("\x1bOP"), (std::vector<Stroke>{{ext, 0x3B}}));
}

TEST_F(LearnedKeys, UnfitSequencesAreNotLearned) {
    EXPECT_FALSE(learnTerminalKey(nullptr, 0x0F));
    EXPECT_FALSE(learnTerminalKey("\x7f", 0x0E));  // no Esc first
    EXPECT_FALSE(learnTerminalKey("\x1b", 0x0F));  // Esc alone
    EXPECT_FALSE(learnTerminalKey("\x1b[1;2;3;4;5;6;7;8~", 0x0F));
    EXPECT_FALSE(learnTerminalKey("\x1b[Q", 0));
    EXPECT_EQ(decodeAll("\x7f"), (std::vector<Stroke>{{8, 0}}));
}

TEST(EscapeWait, EscdelayGivesTheWaitInMillisecondsOrTheDefault) {
    struct Case {
        const char* value;
        int wait;
    };
    const Case cases[] = {
        {nullptr, 25}, {"", 25},   {"200", 200}, {"0", 0},    {"10000", 10000},
        {"10001", 25}, {"-5", 25}, {"2x", 25},   {" 50", 25}, {"99999999999999999999", 25},
    };
    for (const Case& c : cases) EXPECT_EQ(escapeWaitFrom(c.value), c.wait) << (c.value ? c.value : "unset");
}

}  // namespace
