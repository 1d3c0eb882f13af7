/*
 * Text output that keeps its own cursor in screen.cursor and moves the hardware cursor along with
 * it. printText and newLine work out the next position from that stored cursor, so it must be
 * right before they run; initScreen takes it over from the video state.
 */
#include "common/screen.h"

#include "platform/video.h"

ScreenState screen = {screenColumns, 7, 0};

namespace {

void setCursor(int row, int column) {
    // Row 5, column 10 packs to 0x050A; both are cut to a byte, not clamped to the screen.
    screen.cursor = static_cast<uint16_t>(((row & 0xFF) << 8) | (column & 0xFF));
    setHardwareCursor(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

}  // namespace

void initScreen() { screen.cursor = static_cast<uint16_t>((video.cursorRow << 8) | video.cursorColumn); }

void clearScreen() {
    scrollUp(0, 7);
    setCursor(0, 0);
}

void locate(int row, int column) { setCursor(row & 0xFF, column & 0xFF); }

void setColor(int foreground, int background) {
    // Foreground 14 on background 1 gives 0x1E.
    screen.attribute = static_cast<ScreenAttr>(((background & 15) << 4) | (foreground & 15));
}

void printText(const Str80& text) {
    int row = cursorRow();
    int column = cursorColumn();
    for (int i = 0; i < textCapacity && text.text[i] != 0; i++) {
        writeCharAttr(text.text[i], screen.attribute);
        column++;
        if (column >= screen.width) {
            column = 0;
            row++;
            if (row >= screenRows) {
                // The scroll is the teletype's: CR and LF with the hardware
                // cursor on the bottom row.
                setHardwareCursor(screenRows - 1, static_cast<uint8_t>(cursorColumn()));
                teletype(13);
                teletype(10);
                row = screenRows - 1;
            }
        }
        // writeCharAttr is given no position, so the cursor moves after every character.
        setCursor(row, column);
    }
}

void newLine() {
    teletype(13);
    teletype(10);
    int row = cursorRow() + 1;
    if (row > screenRows - 1) row = screenRows - 1;
    setCursor(row, 0);
}

void beep() { teletype(7); }
