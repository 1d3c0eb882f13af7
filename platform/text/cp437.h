// Code page 437 as the terminal and the listing show it: the Unicode glyph
// of each of the 256 codes, and the way back, in one table.
#pragma once
#include <cstdint>

// Glyphs reach the terminal and the listing as UTF-8.
#include "platform/text/utf8.h"

// The glyph of a code as the PC's text screen draws it: 0x01 is the smiling
// face, 0x1B the left arrow, 0x7F the house, 0xB0 to 0xDF the box and block
// characters. 0x00, 0x20 and 0xFF are blanks (U+0020), so a cell never
// holds a control character.
uint32_t cp437Glyph(uint8_t code);
// The code of a typed character: ASCII 0x20 to 0x7E as itself, the upper
// half (accents, Greek, box drawing, no-break space 0xFF) by its glyph.
// -1 when code page 437 has no such character.
int cp437Code(uint32_t codePoint);

// The character that stands for a code in the listing of the settings: the
// glyph of the screen, but U+00A0 (no-break space) for 0xFF, which the
// screen shows blank. Every code from 1 to 255 has a character of its own.
uint32_t listedGlyph(uint8_t code);
// The way back: the code that a character of the listing stands for (the
// glyphs of the control codes among them), -1 for a character that stands
// for none (control characters themselves among them).
int listedCode(uint32_t codePoint);
