/*
 * Keeps the text screen in the shared video state: writing, scrolling and teletype output change
 * its cells or cursor without drawing them, and a full clear also asks the terminal, through its
 * hook, to repaint.
 */
#include "platform/video.h"

#include "platform/platform.h"

VideoState video;
void (*repaintTerminal)() = nullptr;

void repaintWholeScreen() {
    if (repaintTerminal != nullptr) repaintTerminal();
}

void resetVideo() {
    scrollUp(0, 7);
    video.cursorRow = 0;
    video.cursorColumn = 0;
}

void setHardwareCursor(uint8_t row, uint8_t column) {
    video.cursorRow = row;
    video.cursorColumn = column;
}

void writeCharAttr(uint8_t character, uint8_t attribute) {
    int cell = video.cursorRow * screenColumns + video.cursorColumn;
    if (cell >= screenCells) return;
    video.cells[cell] = VideoCell{character, attribute};
}

void scrollUp(int rows, uint8_t attribute) {
    if (rows <= 0 || rows > screenRows) rows = screenRows;
    int moved = (screenRows - rows) * screenColumns;
    // Ascending order lets the copy work in place, each cell being read before it is overwritten.
    // With rows 1, moved is 1920: cell 0 takes cell 80, and cells 1920 to 1999 become blanks.
    for (int i = 0; i < moved; i++) video.cells[i] = video.cells[i + rows * screenColumns];
    for (int i = moved; i < screenCells; i++) video.cells[i] = VideoCell{' ', attribute};
    if (moved == 0) repaintWholeScreen();
}

void teletype(uint8_t code) {
    if (code == 13) {
        // CR goes to column 0 of the cursor's row, whatever its column.
        video.cursorColumn = 0;
    } else if (code == 10) {
        if (video.cursorRow >= screenRows - 1) {
            int bottomLeft = (screenRows - 1) * screenColumns;
            // The attribute is read and passed by value before the scroll replaces that cell.
            scrollUp(1, video.cells[bottomLeft].attribute);
            video.cursorRow = screenRows - 1;
        } else {
            video.cursorRow++;
        }
    } else if (code == 7) {
        platform.bell();
    }
}
