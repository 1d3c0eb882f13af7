// The screen model: text written at the cursor in the current attribute,
// wrap at column 80, the teletype's scroll at the bottom (the row brought in
// takes the attribute of the cell at row 24, column 0), locate without a
// range check, and the library's cursor always equal to the hardware's.
#include <gtest/gtest.h>

#include <string>

#include "common/screen.h"
#include "platform/video.h"
#include "tests/support/case_names.h"
#include "tests/support/scripted.h"

namespace {

// The length comes from the string itself rather than from a search for an end mark, so control
// codes such as \r and \a reach printText as ordinary bytes.
Str80 text(const std::string& s) {
    return textOfBytes(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
}

// The count serves checks on part of a row: blankRow(20) is compared with the 20 cells that
// rowText(3, 0, 20) returns.
std::string blankRow(int count = 80) { return std::string(static_cast<size_t>(count), ' '); }

// The library's cursor and the hardware cursor both stand at (row, column).
void expectCursorAt(int row, int column) {
    // Each coordinate is checked on both cursors, because a write that moved only one of them
    // would put later text somewhere other than where the visible cursor stands.
    EXPECT_EQ(cursorRow(), row);
    EXPECT_EQ(cursorColumn(), column);
    EXPECT_EQ(video.cursorRow, row);
    EXPECT_EQ(video.cursorColumn, column);
}

// Every case starts on a fresh scripted machine. The cases rely on its cells being blank in
// attribute 0x07, which is how they tell an untouched cell from a written one.
class ScreenModel : public ::testing::Test {
protected:
    void SetUp() override { startScriptedMachine(); }
};

// The two colours are plain ints so that a case can hold values outside 0 to 15, such as -1 or
// 0x1E.
struct ColorCase {
    int foreground, background;
    ScreenAttr attribute;
};

// A number as a case's name can hold it: -1 as "minus 1".
std::string spelled(int n) { return n < 0 ? "minus " + std::to_string(-n) : std::to_string(n); }

void PrintTo(const ColorCase& c, std::ostream* out) {
    *out << "foreground " << spelled(c.foreground) << " on background " << spelled(c.background);
}

class ScreenColors : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ScreenColors, BackgroundTimesSixteenPlusForegroundEachCutToFourBits) {
    startScriptedMachine();
    // Only the low four bits of each number count. Foreground 0x1E gives 0xE and background 0x13
    // gives 3, so the attribute is 0x3E; foreground -1 has all bits set and gives 0x0F on
    // background 0.
    setColor(GetParam().foreground, GetParam().background);
    EXPECT_EQ(screen.attribute, GetParam().attribute);
}

INSTANTIATE_TEST_SUITE_P(Screen, ScreenColors,
                         ::testing::Values(ColorCase{7, 0, 0x07}, ColorCase{14, 0, 0x0E}, ColorCase{15, 1, 0x1F},
                                           ColorCase{0, 7, 0x70}, ColorCase{0x1E, 0x13, 0x3E}, ColorCase{-1, 0, 0x0F}),
                         nameOfCase);

TEST_F(ScreenModel, InitScreenTakesTheHardwareCursor) {
    // The hardware cursor is moved without locate, so the library's cursor can agree afterwards
    // only if initScreen takes the position over.
    setHardwareCursor(12, 34);
    initScreen();
    expectCursorAt(12, 34);
}

TEST_F(ScreenModel, PrintTextWritesInTheCurrentAttributeAndMovesTheCursor) {
    locate(2, 5);
    setColor(14, 1);
    printText(text("Hello"));
    EXPECT_EQ(rowText(2, 5, 5), "Hello");
    // Background 1 times 16 plus foreground 14 is 0x1E. The five letters fill columns 5 to 9, and
    // the cell at column 10, where the cursor comes to rest, must keep 0x07.
    for (int c = 5; c < 10; c++) EXPECT_EQ(attributeAt(2, c), 0x1E);
    EXPECT_EQ(attributeAt(2, 10), 0x07);
    expectCursorAt(2, 10);
}

TEST_F(ScreenModel, ControlCodesAreWrittenAsGlyphs) {
    locate(1, 0);
    // On a teletype these four codes would move the cursor or ring the bell. Here each fills one
    // cell with its own code and advances the cursor by one, so it ends at column 4.
    printText(text("\r\n\a\b"));
    EXPECT_EQ(characterAt(1, 0), 13);
    EXPECT_EQ(characterAt(1, 1), 10);
    EXPECT_EQ(characterAt(1, 2), 7);
    EXPECT_EQ(characterAt(1, 3), 8);
    EXPECT_EQ(bellCount(), 0);
    expectCursorAt(1, 4);
}

TEST_F(ScreenModel, TheEmptyTextChangesNothing) {
    locate(4, 7);
    printText(emptyText());
    expectCursorAt(4, 7);
    EXPECT_EQ(rowText(4), blankRow());
}

TEST_F(ScreenModel, EightyCharactersFromColumnTwentyWrapOntoTheNextRow) {
    std::string eighty;
    // The letters run on from A to Z and start again, so a character lost or doubled at the wrap
    // shifts all that follow and shows in the comparison.
    for (int i = 0; i < 80; i++) eighty += static_cast<char>('A' + i % 26);
    locate(3, 20);
    setColor(15, 4);
    printText(text(eighty));
    // From column 20 there is room for 60 characters on row 3. The remaining 20 fill columns 0 to
    // 19 of row 4, leaving the cursor at column 20 and the cells from there on untouched.
    EXPECT_EQ(rowText(3, 0, 20), blankRow(20));
    EXPECT_EQ(rowText(3, 20, 60), eighty.substr(0, 60));
    EXPECT_EQ(rowText(4, 0, 20), eighty.substr(60));
    EXPECT_EQ(rowText(4, 20, 60), blankRow(60));
    EXPECT_EQ(attributeAt(4, 19), 0x4F);
    EXPECT_EQ(attributeAt(4, 20), 0x07);
    expectCursorAt(4, 20);
}

TEST_F(ScreenModel, TextEndingInColumn79OfRow24ScrollsAndTheNewRowTakesTheAttributeOfRow24Column0) {
    locate(0, 0);
    printText(text("lost"));
    locate(1, 0);
    printText(text("first row afterwards"));
    locate(24, 0);
    setColor(2, 4);  // 0x42 in the cell at row 24, column 0
    printText(text("B"));
    locate(24, 75);
    setColor(15, 1);
    printText(text("ABCDE"));
    // The E in column 79 is enough to scroll, with no further character needed. Row 0 with "lost"
    // drops out and each row moves up by one. The new row must be in 0x42, not in the current
    // attribute 0x1F, which is why the two were chosen to differ.
    EXPECT_EQ(rowText(0, 0, 20), "first row afterwards");
    EXPECT_EQ(rowText(23, 0, 1), "B");
    EXPECT_EQ(rowText(23, 75, 5), "ABCDE");
    EXPECT_EQ(attributeAt(23, 0), 0x42);
    EXPECT_EQ(attributeAt(23, 79), 0x1F);
    EXPECT_EQ(rowText(24), blankRow());
    for (int c = 0; c < 80; c++) ASSERT_EQ(attributeAt(24, c), 0x42) << "column " << c;
    expectCursorAt(24, 0);
}

TEST_F(ScreenModel, AFullBottomRowScrollsAndTheNextTextGoesOnOnTheNewRow) {
    locate(24, 0);
    setColor(11, 0);
    // The scroll comes with the 80th character, so the second text already starts at column 0 of
    // the empty row 24 and causes no scroll of its own.
    printText(text(std::string(80, 'x')));
    printText(text("12345"));
    EXPECT_EQ(rowText(23), std::string(80, 'x'));
    EXPECT_EQ(rowText(24, 0, 5), "12345");
    EXPECT_EQ(rowText(24, 5, 75), blankRow(75));
    EXPECT_EQ(attributeAt(24, 4), 0x0B);
    EXPECT_EQ(attributeAt(24, 5), 0x0B);  // the row came in in the attribute of (24, 0)
    expectCursorAt(24, 5);
}

TEST_F(ScreenModel, LocatePastColumn79AddressesTheCellOfTheNextRow) {
    locate(10, 85);
    // The visible cursor stands on the cell row * 80 + column before the write.
    EXPECT_EQ(video.cursorRow * screenColumns + video.cursorColumn, 11 * 80 + 5);
    // Row 10, column 85 is cell 10 * 80 + 85 = 885, which is also 11 * 80 + 5. The Q therefore
    // lands on row 11, and row 10 stays blank.
    printText(text("Q"));
    EXPECT_EQ(characterAt(11, 5), 'Q');
    EXPECT_EQ(rowText(10), blankRow());
}

TEST_F(ScreenModel, LocateUsesTheLowEightBitsOfRowAndColumn) {
    // 259 modulo 256 is 3 and 519 modulo 256 is 7.
    locate(256 + 3, 512 + 7);
    expectCursorAt(3, 7);
}

// The column after a new line is 0 in every case, so only the row needs to be stated.
struct NewLineCase {
    int row, column;
    int rowAfter;
};

void PrintTo(const NewLineCase& c, std::ostream* out) { *out << "row " << c.row << " column " << c.column; }

class ScreenNewLine : public ::testing::TestWithParam<NewLineCase> {};

TEST_P(ScreenNewLine, GoesToColumnZeroOfTheNextRowHeldAt24) {
    startScriptedMachine();
    locate(GetParam().row, GetParam().column);
    newLine();
    expectCursorAt(GetParam().rowAfter, 0);
}

// From row 24 the row number stays 24 because the screen moves up instead. From row 10, column 85
// the result is row 11 and not 12: the step counts from row 10, although the cell addressed lies
// on row 11.
INSTANTIATE_TEST_SUITE_P(Screen, ScreenNewLine,
                         ::testing::Values(NewLineCase{0, 0, 1}, NewLineCase{5, 10, 6}, NewLineCase{23, 79, 24},
                                           NewLineCase{24, 30, 24},
                                           // A column past 79 stays on its row for the CR.
                                           NewLineCase{10, 85, 11}),
                         nameOfCase);

TEST_F(ScreenModel, NewLineOnRow24ScrollsInTheAttributeOfRow24Column0) {
    locate(0, 0);
    printText(text("top"));
    locate(24, 0);
    setColor(0, 3);
    printText(text("bottom"));
    newLine();
    // The scroll moves "bottom" to row 23 and pushes "top" out. The attribute 0x30 is background 3
    // times 16 plus foreground 0, taken over by the new row from the first cell of "bottom".
    EXPECT_EQ(rowText(0, 0, 3), "   ");
    EXPECT_EQ(rowText(23, 0, 6), "bottom");
    EXPECT_EQ(rowText(24), blankRow());
    EXPECT_EQ(attributeAt(24, 0), 0x30);
    EXPECT_EQ(attributeAt(24, 79), 0x30);
    expectCursorAt(24, 0);
}

TEST_F(ScreenModel, ClearScreenBlanksInAttribute7AndKeepsTheCurrentAttribute) {
    setColor(14, 1);
    locate(5, 5);
    printText(text("something"));
    locate(24, 79);
    printText(text("!"));  // scrolls: the new bottom row is in 0x1E
    clearScreen();
    for (int r = 0; r < screenRows; r++) {
        ASSERT_EQ(rowText(r), blankRow()) << "row " << r;
        for (int c = 0; c < screenColumns; c++) ASSERT_EQ(attributeAt(r, c), 0x07) << r << "," << c;
    }
    // Clearing sends the cursor home and sets the cells to 0x07, but the colour chosen with
    // setColor outlives it: the x printed next is in 0x1E.
    expectCursorAt(0, 0);
    EXPECT_EQ(screen.attribute, 0x1E);
    printText(text("x"));
    EXPECT_EQ(attributeAt(0, 0), 0x1E);
}

TEST_F(ScreenModel, BeepSoundsTheBellAndLeavesScreenAndCursor) {
    locate(7, 9);
    printText(text("ab"));
    beep();
    EXPECT_EQ(bellCount(), 1);
    // The third cell is still blank, so the bell was not written as a glyph the way printText
    // would write code 7.
    EXPECT_EQ(rowText(7, 9, 3), "ab ");
    expectCursorAt(7, 11);
}

}  // namespace
