// A terminal emulator (libvterm) fed the bytes of the screen encoder, and
// the capabilities of the terminal types the encoder is tried on, written
// as their terminfo descriptions state them: the unit tests and the
// encoder's fuzz target check the cells it shows.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/text/screen_encoder.h"

struct EmulatedTerminal;

EmulatedTerminal* newEmulatedTerminal(int rows, int columns);
void freeEmulatedTerminal(EmulatedTerminal* terminal);
void feedEmulatedTerminal(EmulatedTerminal* terminal, const char* bytes, size_t count);

// A cell as the emulator shows it, in the terminal's own terms: palette
// indexes, -1 for the default colours.
struct EmulatedCell {
    uint32_t glyph;  // U+0020 for an empty cell
    int foreground;
    int background;
    bool bold = false;
    bool reverse = false;
    bool underline = false;
};
EmulatedCell emulatedCell(EmulatedTerminal* terminal, int row, int column);
void emulatedCursor(EmulatedTerminal* terminal, int* row, int* column);

// The emulator's cell looks as the cell meant: the glyph, and a blank
// only by its background unless it is reversed or underlined.
bool looksAsMeant(const EmulatedCell& shown, const CellOnTerminal& meant);

// The types: as the descriptions of xterm-256color (16 colours and more,
// bce), xterm (8 colours), screen (8 colours, no bce), vt100 (no colours,
// padding, line drawing by SO and SI) and a type with only cup, setf and
// setb (no relative moves, colours in the PC's order).
enum TestedType { xterm256, xterm8, screen8, vt100Like, bareAnsi, testedTypeCount };
TerminalCapabilities testedCapabilities(TestedType type, GlyphWay glyphs, int rows, int columns);
const char* testedTypeName(TestedType type);
