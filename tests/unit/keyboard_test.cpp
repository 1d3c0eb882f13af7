// The keyboard poll, its clock, and prompts with marked hot keys, on the
// scripted keyboard, clock and screen.
#include <gtest/gtest.h>

#include <string>

#include "common/screen.h"
#include "platform/text/pc_keys.h"
#include "platform/text/terminal_keys.h"
#include "setup/editor/keyboard.h"
#include "tests/support/scripted.h"
#include "tests/support/xterm_keys.h"

namespace {

// pollKey leaves its state in shownTime, editRow, editText and keyExtended, which outlive a test.
// The fixture starts the machine afresh each time, so a test may change them without putting them
// back.
class PollKeyTest : public ::testing::Test {
protected:
    void SetUp() override { startScriptedMachine(); }
};

// What the terminal sends goes through the decoding to the keyboard, as
// the real terminal delivers it.
void sendFromTerminal(const std::string& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int count = static_cast<int>(bytes.size());
    for (int at = 0; at < count;) {
        DecodedKey d = decodeKey(data + at, count - at, true);
        // A decode that used no bytes would keep this loop going for ever. The assertion returns
        // from this helper only, so the calling test still runs on.
        ASSERT_GT(d.used, 0);
        // Bytes can be used up without making a key; those are passed over.
        if (d.isKey) pressKey(d.key.character, d.key.scanCode);
        at += d.used;
    }
}

TEST_F(PollKeyTest, KeysFromTheTerminalGiveTheirKeyTexts) {
    // The key text is the character, or for an extended key its scan code
    // with keyExtended set.
    for (const XtermKey& k : xtermKeys) {
        sendFromTerminal(k.bytes);
        Str80 key = pollKey();
        // Character 0 marks an extended key, so the scan code then supplies the one character of
        // the text.
        bool extended = k.character == 0;
        EXPECT_EQ(textString(key), std::string(1, static_cast<char>(extended ? k.scanCode : k.character))) << k.name;
        EXPECT_EQ(keyExtended, extended ? 1 : 0) << k.name;
    }
    EXPECT_EQ(keysLeft(), 0);
}

TEST_F(PollKeyTest, TypedCharactersWithTheCodeOfAnExtendedKeyAreNotExtended) {
    // Up, Down, Delete, F2, Alt+N and Shift+Tab give these key texts too.
    for (const char* typed : {"H", "P", "S", "<", "1", "\x0f"}) {
        // The scan code of Up is 72, which is also the character H, so only keyExtended tells the
        // two apart.
        sendFromTerminal(typed);
        EXPECT_EQ(textString(pollKey()), typed);
        EXPECT_EQ(keyExtended, 0) << typed;
    }
    EXPECT_EQ(keysLeft(), 0);
}

TEST_F(PollKeyTest, NoKeyGivesTheEmptyTextAndClearsExtended) {
    pressExtended(pcScan("Down"));  // its scan code is the character P
    EXPECT_EQ(textString(pollKey()), "P");
    EXPECT_EQ(keyExtended, 1);
    EXPECT_EQ(textString(pollKey()), "");
    // A poll without a key resets the flag too, so keyExtended must be read before the next poll.
    EXPECT_EQ(keyExtended, 0);
}

TEST_F(PollKeyTest, CharacterAndScanCodeZeroGiveTheEmptyTextWithExtendedSet) {
    pressKey(0, 0);
    EXPECT_EQ(textString(pollKey()), "");
    // The text is empty as it is without a key; only the flag shows that a key was taken.
    EXPECT_EQ(keyExtended, 1);
    EXPECT_EQ(keysLeft(), 0);
}

TEST_F(PollKeyTest, TwoKeysTypedAheadComeOneAPollInOrder) {
    // The first three bytes are Down, whose scan code 80 is the character P; the q after them is a
    // key of its own.
    sendFromTerminal("\x1b[Bq");
    EXPECT_EQ(textString(pollKey()), "P");
    EXPECT_EQ(keyExtended, 1);
    EXPECT_EQ(textString(pollKey()), "q");
    EXPECT_EQ(keyExtended, 0);
    EXPECT_EQ(textString(pollKey()), "");
}

TEST_F(PollKeyTest, TheWaitSkipsEmptyKeyTexts) {
    pressKey(0, 0);
    pressKey('x');
    EXPECT_EQ(textString(waitForKey()), "x");
}

TEST_F(PollKeyTest, FirstPollDrawsTheClockInLightGreyAndPutsTheCursorBehindTheEditedText) {
    setClock(9, 5, 7);
    // Colour and cursor start away from the expected results, so that the values checked below can
    // only come from the poll.
    setColor(14, 1);
    locate(5, 5);
    pollKey();
    EXPECT_EQ(rowText(24, 70, 8), "09:05:07");
    for (int col = 70; col < 78; col++) EXPECT_EQ(attributeAt(24, col), 7) << col;
    EXPECT_EQ(rowText(24, 78, 2), "  ");
    EXPECT_EQ(textString(shownTime), "09:05:07");
    // The start values (row 0, empty text) put the cursor at row 0, column 23.
    EXPECT_EQ(cursorRow(), 0);
    EXPECT_EQ(cursorColumn(), 23);
    EXPECT_EQ(video.cursorRow, 0);
    EXPECT_EQ(video.cursorColumn, 23);
    // The poll does not give back the caller's colour: grey stays set after a repaint.
    EXPECT_EQ(screen.attribute, 7);
}

TEST_F(PollKeyTest, BeforeTheMenuTheRepaintLeavesTheCursorAtColumn68OfRow24) {
    editRow = 24;
    // The cursor goes to column 23 plus the length of the text, here 23 + 45 = 68.
    editText = blanks(45);
    pollKey();
    EXPECT_EQ(cursorRow(), 24);
    EXPECT_EQ(cursorColumn(), 68);
}

TEST_F(PollKeyTest, WithinTheSameSecondNothingIsDrawn) {
    setClock(12, 0, 0);
    pollKey();
    // Spoil the clock and move the cursor and colour: a poll in the same
    // second must leave all three alone.
    locate(24, 70);
    setColor(4, 2);
    printText(textOf("X"));
    locate(3, 4);
    // A key must still be delivered in a poll that draws nothing.
    pressKey('k');
    EXPECT_EQ(textString(pollKey()), "k");
    pollKey();
    EXPECT_EQ(characterAt(24, 70), 'X');
    EXPECT_EQ(cursorRow(), 3);
    EXPECT_EQ(cursorColumn(), 4);
    // Background 2 times 16 plus foreground 4 is 0x24, the colour set above.
    EXPECT_EQ(screen.attribute, 0x24);

    setClock(12, 0, 1);
    pollKey();
    EXPECT_EQ(rowText(24, 70, 8), "12:00:01");
    EXPECT_EQ(cursorRow(), 0);
    EXPECT_EQ(cursorColumn(), 23);
}

TEST_F(PollKeyTest, MidnightIsJustAnotherSecond) {
    setClock(23, 59, 59);
    pollKey();
    EXPECT_EQ(rowText(24, 70, 8), "23:59:59");
    // The time now runs backwards as a number, so the repaint has to depend on the time being
    // different, not later.
    setClock(0, 0, 0);
    pollKey();
    EXPECT_EQ(rowText(24, 70, 8), "00:00:00");
    EXPECT_EQ(textString(shownTime), "00:00:00");
}

TEST_F(PollKeyTest, AClearedScreenGetsTheClockBackAtTheNextSecondOnly) {
    pollKey();
    // Clearing the screen leaves shownTime as it was, so the next poll sees the same second and
    // draws nothing.
    clearScreen();
    pollKey();
    EXPECT_EQ(rowText(24, 70, 8), "        ");
    setClock(12, 0, 1);
    pollKey();
    EXPECT_EQ(rowText(24, 70, 8), "12:00:01");
}

class PrintMarkedTest : public ::testing::Test {
protected:
    void SetUp() override { startScriptedMachine(); }
};

TEST_F(PrintMarkedTest, MarkersAreLightCyanAndTheRestFromTheFirstMarkerCyan) {
    setColor(15, 0);
    locate(2, 0);
    printMarked(textOf("Create <Y>es <N>o ?"));
    EXPECT_EQ(rowText(2, 0, 19), "Create <Y>es <N>o ?");
    // White, then light cyan (11) for every bracket, cyan (3) for the rest.
    const char* expected = "WWWWWWWLCLCCCLCLCCC";
    for (int col = 0; col < 19; col++) {
        int want = expected[col] == 'W' ? 15 : expected[col] == 'L' ? 11 : 3;
        EXPECT_EQ(attributeAt(2, col), want) << "column " << col;
    }
    // Cyan stays set after the call, so a caller that wants another colour must set it again.
    EXPECT_EQ(screen.attribute, 3);
    EXPECT_EQ(cursorRow(), 2);
    EXPECT_EQ(cursorColumn(), 19);
}

TEST_F(PrintMarkedTest, EmptyTextPrintsNothingAndKeepsTheColour) {
    setColor(14, 1);
    locate(4, 4);
    printMarked(emptyText());
    EXPECT_EQ(screen.attribute, 0x1E);
    EXPECT_EQ(cursorColumn(), 4);
    EXPECT_EQ(characterAt(4, 4), ' ');
}

TEST_F(PrintMarkedTest, TextWithoutMarkersKeepsTheCallersColour) {
    setColor(14, 1);
    printMarked(textOf("plain"));
    for (int col = 0; col < 5; col++) EXPECT_EQ(attributeAt(0, col), 0x1E);
    EXPECT_EQ(screen.attribute, 0x1E);
}

TEST_F(PrintMarkedTest, AFinalMarkerIsLightCyanAndLeavesCyan) {
    setColor(15, 0);
    printMarked(textOf("ab<"));
    // The text before the marker keeps the caller's white.
    EXPECT_EQ(attributeAt(0, 1), 15);
    EXPECT_EQ(attributeAt(0, 2), 11);
    // The change to cyan comes with the marker itself, even when no text follows it.
    EXPECT_EQ(screen.attribute, 3);
}

TEST_F(PrintMarkedTest, EightyCharactersFillTheRowAndWrap) {
    // Three characters of marker and key plus 77 make exactly 80, a full row.
    std::string prompt = "<F>" + std::string(77, 'x');
    locate(6, 0);
    printMarked(textOf(prompt.c_str()));
    EXPECT_EQ(rowText(6), prompt);
    EXPECT_EQ(attributeAt(6, 79), 3);
    // The cursor wraps as soon as column 79 is filled, without waiting for another character.
    EXPECT_EQ(cursorRow(), 7);
    EXPECT_EQ(cursorColumn(), 0);
}

}  // namespace
