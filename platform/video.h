// The colour text screen: 80 x 25 cells of a character and an attribute,
// addressed as row * 80 + column like the PC's screen memory, and the
// hardware cursor. These are the video services the screen library uses;
// the real terminal shows these cells, tests read them.
#pragma once
#include <cstdint>

constexpr int screenRows = 25;
constexpr int screenColumns = 80;
constexpr int screenCells = screenRows * screenColumns;

struct VideoCell {
    uint8_t character;
    uint8_t attribute;
};

struct VideoState {
    VideoCell cells[screenCells];
    uint8_t cursorRow;
    uint8_t cursorColumn;
};

extern VideoState video;

// Puts every cell back to a blank in attribute 7 and the cursor home: the
// screen as a program finds it at start.
void resetVideo();
void setHardwareCursor(uint8_t row, uint8_t column);
// Writes one character with an attribute at the hardware cursor; the cursor
// does not move. A cursor past the last cell writes nothing.
void writeCharAttr(uint8_t character, uint8_t attribute);
// Teletype output of CR, LF or the bell (code 7); other codes are ignored.
// LF on row 24 scrolls the screen up one row, the new row blank in the
// attribute the cell at row 24, column 0 had.
void teletype(uint8_t code);
// Scrolls the whole screen up; 0 rows clears it, and so does a scroll of
// every row, which the terminal repaints from blank. New rows are blanks in
// the attribute given.
void scrollUp(int rows, uint8_t attribute);

// Set by a terminal that shows the cells (null when none does, as in
// tests): at its next update it clears itself and draws every cell on the
// blank terminal, whatever it believed it showed. Asked whenever the whole
// screen is cleared, so that every screen starts from a terminal known to
// be blank, and by repaintWholeScreen.
extern void (*repaintTerminal)();
// Has the terminal draw the whole screen again (Ctrl+L at the menu).
void repaintWholeScreen();
