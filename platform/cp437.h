// Code page 437 as the terminal shows it: the Unicode glyph of each of the
// 256 codes, and the way back for characters typed on a Unicode keyboard.
#pragma once
#include <cstdint>

// The glyph of a code as the PC's text screen draws it: 0x01 is the smiling
// face, 0x1B the left arrow, 0x7F the house, 0xB0 to 0xDF the box and block
// characters. 0x00, 0x20 and 0xFF are blanks (U+0020), so a cell never
// holds a control character.
uint32_t cp437Glyph(uint8_t code);
// The code of a typed character: ASCII 0x20 to 0x7E as itself, the upper
// half (accents, Greek, box drawing, no-break space 0xFF) by its glyph.
// -1 when code page 437 has no such character.
int cp437Code(uint32_t codePoint);
// Writes the UTF-8 form of a code point into out (room for 4 bytes) and
// returns the number of bytes.
int utf8Encode(uint32_t codePoint, char* out);
