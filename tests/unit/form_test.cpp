#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/screen.h"
#include "setup/editor/form.h"
#include "setup/editor/keyboard.h"
#include "tests/support/case_names.h"
#include "tests/support/key_script.h"
#include "tests/support/scripted.h"

namespace {

// A row of the form: the value it starts with, and the width it may take.
struct Row {
    std::string value;
    // Typing is refused with a bell once the text has this many characters. The bar of the current
    // row is one cell longer, so a width of 3 gives 4 bar cells.
    int width;
};

// A cell run the screen must show: text from (row, column), every cell of
// it in the attribute given.
struct Cells {
    int row;
    int column;
    // Its length also sets how many attributes are compared, so trailing blanks here widen the
    // stretch of bar or plain that is checked.
    std::string text;
    uint8_t attribute;
};

constexpr uint8_t plain = 0x0F;  // white on black
constexpr uint8_t bar = 0x1F;    // white on blue
// Bright cyan on black: the high four bits are the background, the low four the foreground.
constexpr uint8_t labelColour = 0x0B;

// The form is drawn with its rows under the screen row top, each labelled
// "Row : ", and edited with the keys given. After it, the rows hold values,
// the form rests on row current, the bell has rung bells times, and the
// screen shows cells.
struct FormCase {
    const char* what;
    int top = 7;
    std::vector<Row> rows;
    bool upperCase = false;
    // Keys in a readable script: plain characters are typed as they are,
    // {Name} stands for a named key. Ends with an Esc.
    std::string keys;
    std::vector<std::string> values;
    int bells = 0;
    int current;
    std::vector<Cells> cells = {};
};

// The parentheses matter: with braces the two arguments would be taken as a list of characters. A
// negative n would turn into a huge size, so callers pass a positive one.
std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }
// Running letters instead of one repeated character make a shifted or lost cell show up: index 57,
// the first to run on into the next screen row, is F.
std::string sixty() {
    std::string s;
    for (int i = 0; i < 60; i++) s += static_cast<char>('A' + i % 26);
    return s;
}
std::string eighty() {
    std::string s;
    for (int i = 0; i < 80; i++) s += static_cast<char>('a' + i % 26);
    return s;
}

const FormCase formCases[] = {
    {.what = "Enter and Tab and Down go on, wrapping from the last row to the first",
     .rows = {{"A", 5}, {"B", 5}, {"C", 5}},
     .keys = "{Enter}{Tab}{Down}x{Esc}",
     .values = {"Ax", "B", "C"},
     .current = 1,
     .cells = {{.row = 8, .column = 23, .text = "Ax    ", .attribute = bar},
               {.row = 9, .column = 23, .text = "B     ", .attribute = plain},
               {.row = 10, .column = 23, .text = "C     ", .attribute = plain},
               {.row = 8, .column = 29, .text = " ", .attribute = 0x07}}},
    {.what = "Up and Shift+Tab go back, wrapping from the first row to the last",
     .rows = {{"A", 5}, {"B", 5}, {"C", 5}},
     .keys = "{Up}y{Shift+Tab}z{Esc}",
     .values = {"A", "Bz", "Cy"},
     .current = 2,
     .cells = {{.row = 8, .column = 23, .text = "A     ", .attribute = plain},
               {.row = 9, .column = 23, .text = "Bz    ", .attribute = bar},
               {.row = 10, .column = 23, .text = "Cy    ", .attribute = plain}}},
    {.what = "a full row beeps and keeps its text; Backspace makes room again",
     .rows = {{"ABC", 3}},
     .keys = "d{BS}e{Esc}",
     .values = {"ABe"},
     .bells = 1,
     .current = 1,
     .cells = {{.row = 8, .column = 23, .text = "ABe ", .attribute = bar}}},
    {.what = "Backspace, Left and Delete each remove the last character; an empty row ignores them",
     .rows = {{"abcd", 10}},
     .keys = "{BS}{Left}{Del}{BS}{BS}{Del}q{Esc}",
     .values = {"q"},
     .current = 1,
     .cells = {{.row = 8, .column = 23, .text = "q          ", .attribute = bar}}},
    {.what = "Right arrow's blank is trimmed when the row is left",
     .rows = {{"A", 5}, {"B", 5}},
     .keys = "{Right}{Right}{Enter}{Right}x{Esc}",
     .values = {"A", "B x"},
     .current = 2,
     .cells = {{.row = 8, .column = 23, .text = "A     ", .attribute = plain},
               {.row = 9, .column = 23, .text = "B x   ", .attribute = bar}}},
    {.what = "trailing blanks stay in rows the cursor never visits, go from the row it rests on",
     .rows = {{"one  ", 10}, {"two  ", 10}, {"six  ", 10}},
     .keys = "{Up}{Esc}",
     .values = {"one", "two  ", "six"},
     .current = 3},
    {.what = "F2 after leaving and coming back restores the value from the start",
     .rows = {{"one", 10}, {"two", 10}},
     .keys = "XY{Enter}Z{Up}{F2}{Esc}",
     .values = {"one", "twoZ"},
     .current = 1,
     .cells = {{.row = 8, .column = 23, .text = "one        ", .attribute = bar},
               {.row = 9, .column = 23, .text = "twoZ", .attribute = plain}}},
    {.what = "F2 restores the saved text with its blanks; they go only on leaving",
     .rows = {{"ab  ", 10}, {"c", 10}},
     .keys = "{BS}{BS}{BS}{F2}x{Esc}",
     .values = {"ab  x", "c"},
     .current = 1,
     .cells = {{.row = 8, .column = 23, .text = "ab  x      ", .attribute = bar}}},
    {.what = "upperCase turns typed letters into capitals, nothing else",
     .rows = {{"ab", 20}},
     .upperCase = true,
     .keys = "cZ1-\x84{Esc}",
     .values = {"abCZ1-\x84"},
     .current = 1},
    {.what = "without upperCase letters stay as typed",
     .rows = {{"", 20}},
     .keys = "aBc{Esc}",
     .values = {"aBc"},
     .current = 1},
    {.what = "a typed capital P, H, K, M, S or < is text, not a cursor key",
     .rows = {{"", 20}, {"", 20}},
     .keys = "PHKMS<{Esc}",
     .values = {"PHKMS<", ""},
     .current = 1},
    {.what = "an extended key with scan code 27 ends the form like Esc",
     .rows = {{"A", 5}},
     .keys = "b{Ext27}",
     .values = {"Ab"},
     .current = 1},
    {.what = "extended keys read as Enter, Tab or Backspace, and keys outside the table, are ignored",
     .rows = {{"A", 5}, {"B", 5}},
     .keys = "{Ext13}{Ext9}{Ext8}{Home}{End}{PgUp}{PgDn}{Ins}{F1}{F10}x{Esc}",
     .values = {"Ax", "B"},
     .current = 1},
    {.what = "control characters typed with Ctrl go into the text as their glyphs",
     .rows = {{"", 5}},
     .keys = "{Ctrl+A}{Ctrl+L}\x1b",
     .values = {"\x01\x0c"},
     .current = 1,
     .cells = {{.row = 8, .column = 23, .text = "\x01\x0c    ", .attribute = bar}}},
    {.what = "with one row, Enter leaves it and comes back, trimming it",
     .rows = {{"x   ", 5}},
     .keys = "{Enter}y{Esc}",
     .values = {"xy"},
     .current = 1,
     .cells = {{.row = 8, .column = 23, .text = "xy    ", .attribute = bar}}},
    {.what = "Esc leaves the bar of the current row on the screen",
     .top = 1,
     .rows = {{"A", 3}, {"B", 3}},
     .keys = "{Down}{Esc}",
     .values = {"A", "B"},
     .current = 2,
     .cells = {{.row = 2, .column = 23, .text = "A   ", .attribute = plain},
               {.row = 3, .column = 23, .text = "B   ", .attribute = bar},
               {.row = 3, .column = 27, .text = " ", .attribute = 0x07},
               {.row = 3, .column = 20, .text = "   ", .attribute = 0x07}}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FormCase& c, std::ostream* out) { *out << c.what; }

class FormKeys : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormKeys, LeaveTheValuesAndCells) {
    const FormCase& c = GetParam();
    startScriptedMachine();
    form.top = static_cast<int16_t>(c.top);
    form.count = static_cast<int16_t>(c.rows.size());
    for (size_t i = 0; i < c.rows.size(); i++) {
        // The form's arrays start at 1 while the case's vector starts at 0, hence i + 1.
        form.label[i + 1] = textOf("Row : ");
        form.value[i + 1] = textOf(c.rows[i].value.c_str());
        form.width[i + 1] = static_cast<int16_t>(c.rows[i].width);
    }
    form.upperCase = c.upperCase ? 1 : 0;
    pressScript(c.keys);

    editForm();

    // Nothing left over means the closing Esc was read and no earlier key ended the form.
    EXPECT_EQ(keysLeft(), 0);
    for (size_t i = 0; i < c.values.size(); i++)
        EXPECT_EQ(textString(form.value[i + 1]), c.values[i]) << "row " << i + 1;
    EXPECT_EQ(bellCount(), c.bells);
    EXPECT_EQ(form.current, c.current);
    // editForm clears the flag on its way out, so a caller has to set it again before the next
    // form.
    EXPECT_EQ(form.upperCase, 0);
    EXPECT_EQ(editRow, c.top + c.current);
    // editText may still end in blanks that the stored value has lost, as with "six  " against
    // "six", so it is trimmed before comparing.
    EXPECT_EQ(textString(trimRight(editText)), textString(form.value[c.current]));
    // The cursor stands behind the text as typed, blanks included.
    EXPECT_EQ(cursorRow(), c.top + c.current);
    EXPECT_EQ(cursorColumn(), 23 + length(editText));
    for (const Cells& cells : c.cells) {
        EXPECT_EQ(rowText(cells.row, cells.column, static_cast<int>(cells.text.size())), cells.text)
            << "row " << cells.row << " column " << cells.column;
        for (size_t k = 0; k < cells.text.size(); k++)
            EXPECT_EQ(attributeAt(cells.row, cells.column + static_cast<int>(k)), cells.attribute)
                << "row " << cells.row << " column " << cells.column + k;
    }
}

// nameOfCase supplies the test names, which GoogleTest requires to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(EditForm, FormKeys, ::testing::ValuesIn(formCases), nameOfCase);

// Queues no keys and does not set form.upperCase. Tests may still change labels or the clock
// between this call and editForm.
void startForm(int top, std::vector<Row> rows) {
    startScriptedMachine();
    form.top = static_cast<int16_t>(top);
    form.count = static_cast<int16_t>(rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        // Odd form rows get "One : " and even ones "Two : ", since i is one less than the row
        // number.
        form.label[i + 1] = textOf(i % 2 ? "Two : " : "One : ");
        form.value[i + 1] = textOf(rows[i].value.c_str());
        form.width[i + 1] = static_cast<int16_t>(rows[i].width);
    }
}

// Labels are right-aligned: the 6 characters of "One : " take columns 14 to 19, the 13 of
// "Decompress : " columns 7 to 19.
TEST(EditForm, DrawsLabelsEndingInColumn19AndValuesFromColumn23) {
    startForm(10, {{"first", 55}, {"second", 10}});
    form.label[2] = textOf("Decompress : ");
    pressScript("{Esc}");
    editForm();
    EXPECT_EQ(rowText(11, 0, 30), repeat(' ', 14) + "One : " + "   " + "first" + "  ");
    EXPECT_EQ(rowText(12, 0, 29), repeat(' ', 7) + "Decompress : " + "   " + "second");
    for (int column = 14; column < 20; column++) EXPECT_EQ(attributeAt(11, column), labelColour);
    for (int column = 7; column < 20; column++) EXPECT_EQ(attributeAt(12, column), labelColour);
    for (int column = 20; column < 23; column++) EXPECT_EQ(attributeAt(11, column), 0x07);
    // The bar of row 1 is its width and one cell more; row 2 is plain.
    for (int column = 23; column <= 23 + 55; column++) EXPECT_EQ(attributeAt(11, column), bar) << column;
    // Width 55 gives 56 bar cells, columns 23 to 78, which leaves the last column untouched.
    EXPECT_EQ(attributeAt(11, 79), 0x07);
    // Row 2 was never entered, so the plain colour reaches just as far as its 6 characters and not
    // over its full width.
    for (int column = 23; column < 29; column++) EXPECT_EQ(attributeAt(12, column), plain) << column;
    EXPECT_EQ(attributeAt(12, 29), 0x07);
}

TEST(EditForm, OverLongValueIsDrawnWholeRefusesTypingAndShortensAtTheEnd) {
    std::string text = sixty();
    startForm(7, {{text, 55}, {"next", 55}});
    // The 60 characters already exceed the width of 55, so x rings the bell and changes nothing;
    // two Backspaces then leave 58.
    pressScript("x{BS}{BS}{Esc}");
    editForm();
    EXPECT_EQ(bellCount(), 1);
    EXPECT_EQ(textString(form.value[1]), text.substr(0, 58));
    // 57 characters fit on row 8 from column 23; the rest runs on into row 9.
    EXPECT_EQ(rowText(8, 23, 57), text.substr(0, 57));
    EXPECT_EQ(rowText(9, 0, 1), text.substr(57, 1));
    // Backspace erased the cells of the last two characters, in the bar colour.
    EXPECT_EQ(rowText(9, 1, 2), "  ");
    // Index 59 of the text lay at column 59 - 57 = 2 of the following screen row.
    EXPECT_EQ(attributeAt(9, 2), bar);
    // The cursor is addressed past column 79: the cell of row 9, column 1.
    EXPECT_EQ(cursorRow(), 8);
    // 23 + 58 = 81, which is two columns past 79.
    EXPECT_EQ(cursorColumn(), 81);
    EXPECT_EQ(rowText(9, 23, 4), "next");
}

TEST(EditForm, EightyCharactersOnTheLastFormRowStayInsideTheScreen) {
    std::string text = eighty();
    std::vector<Row> rows(22, Row{"", 3});
    rows[21] = Row{text, 3};
    // With top 1 the 22 rows fill screen rows 2 to 23, so the long text of the last one runs on
    // into row 24, which also holds the clock.
    startForm(1, rows);
    setClock(9, 30, 15);
    // Up wraps to row 22, z is refused with the one bell, and Backspace drops a character. Enter
    // and Up leave the row and return to it, and F2 brings back all 80 characters.
    pressScript("{Up}z{BS}{Enter}{Up}{F2}{Esc}");
    editForm();
    EXPECT_EQ(bellCount(), 1);
    EXPECT_EQ(textString(form.value[22]), text);
    // Row 23 from column 23, then row 24 up to column 22; no scroll: the
    // first form row is where it was and the clock is intact.
    EXPECT_EQ(rowText(23, 23, 57), text.substr(0, 57));
    // 80 - 57 = 23 characters remain, filling columns 0 to 22, well short of the clock at column
    // 70.
    EXPECT_EQ(rowText(24, 0, 23), text.substr(57));
    EXPECT_EQ(rowText(24, 70, 8), "09:30:15");
    EXPECT_EQ(rowText(2, 14, 6), "One : ");
    EXPECT_EQ(cursorRow(), 23);
    EXPECT_EQ(cursorColumn(), 23 + 80);
}

TEST(EditForm, EveryTextUpToEightyCharactersOnEveryRowKeepsInsideTheScreen) {
    for (int top = 1; top <= 22; top++) {
        // 57 characters end exactly at column 79 and 56 stop one short of it; 79 and 80 run far
        // into the next row.
        for (int size : {56, 57, 79, 80}) {
            startScriptedMachine();
            form.top = static_cast<int16_t>(top);
            // Puts the last form row on screen row 23 for any top: 22 rows for top 1, a single one
            // for top 22.
            form.count = static_cast<int16_t>(23 - top);
            for (int i = 1; i <= form.count; i++) {
                form.label[i] = textOf("Long label of twenty");
                form.value[i] = textOf(repeat('w', size).c_str());
                form.width[i] = 56;
            }
            // Visit every row, shorten it by one, and end on the last one.
            std::string keys;
            for (int i = 1; i <= form.count; i++) keys += "{BS}{Enter}";
            // The last Enter has wrapped to row 1, so Up returns to the bottom row, where an
            // overflow would reach row 24.
            keys += "{Up}{Esc}";
            pressScript(keys);
            editForm();
            for (int i = 1; i <= form.count; i++) ASSERT_EQ(length(form.value[i]), size - 1) << top << " " << size;
            // Nothing scrolled: row top + 1 still begins with its label.
            ASSERT_EQ(rowText(top + 1, 0, 20), "Long label of twenty") << top << " " << size;
            ASSERT_EQ(rowText(24, 70, 8), "12:00:00") << top << " " << size;
        }
    }
}

// The second editForm runs on the same form without a reset. F2 must bring back "oldnew", the
// value at that start; a copy kept from the first run would give "old".
TEST(EditForm, EachStartSavesTheValuesAfresh) {
    startForm(7, {{"old", 10}});
    pressScript("new{Esc}");
    editForm();
    pressScript("{BS}{F2}{Esc}");
    editForm();
    EXPECT_EQ(textString(form.value[1]), "oldnew");
}

TEST(EditForm, KeepsEditRowAndEditTextForTheClockRepaint) {
    startForm(7, {{"abc", 10}, {"de", 10}});
    // There is no Esc here on purpose: Enter moves to the second row, on screen row 7 + 2 = 9, and
    // f turns "de" into "def".
    pressScript("{Enter}f");
    // The script runs out while the form waits for the next key.
    EXPECT_THROW(editForm(), ScriptEnded);
    EXPECT_EQ(textString(editText), "def");
    EXPECT_EQ(editRow, 9);
    // The next second's repaint puts the cursor back behind the text.
    locate(0, 0);
    // The cursor was just moved to the corner, so finding it at row 9, column 23 + 3 = 26 shows
    // that pollKey put it back from editRow and editText after drawing the new time.
    setClock(23, 59, 59);
    pollKey();
    EXPECT_EQ(rowText(24, 70, 8), "23:59:59");
    EXPECT_EQ(cursorRow(), 9);
    EXPECT_EQ(cursorColumn(), 26);
}

}  // namespace
