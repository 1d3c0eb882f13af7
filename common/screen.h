// The text screen as both programs write it: one cursor, one current
// colour, text written at the cursor with wrap at column 80 and a scroll at
// the bottom. Colours are the 16 PC text colours (0 black ... 15 white).
#pragma once
#include <cstdint>

#include "common/str80.h"

using ScreenAttr = uint8_t;

struct ScreenState {
    uint8_t width;         // column at which printText wraps
    ScreenAttr attribute;  // attribute of every character printText writes
    uint16_t cursor;       // row in the high byte, column in the low byte
};

extern ScreenState screen;

inline int cursorRow() { return screen.cursor >> 8; }
inline int cursorColumn() { return screen.cursor & 0xFF; }

void initScreen();
void clearScreen();
void locate(int row, int column);
void setColor(int foreground, int background);
void printText(const Str80& text);
void newLine();
void beep();
