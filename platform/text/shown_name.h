// Names and texts that the user or a stranger chose, as messages show them:
// a file or directory name, a field's name, an argument. A control code in
// one must never reach the terminal, nor a new line start a line of its own
// in a message, so every such character shows as '?'.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The count bytes of text on out as they are, but for control characters
// (C0, DEL and C1) and bytes that are not UTF-8, each of which shows as '?'.
void writeShownText(std::FILE* out, const char* text, size_t count);
// The same for a NUL-terminated name.
void writeShownName(std::FILE* out, const char* name);

// The same shown form for a message built in memory or written from a
// signal handler: these call nothing that a handler may not call (no
// stdio, no allocation).
//
// The shown form of the count bytes of text into to: as many whole
// characters as fit in capacity - 1 bytes, then a NUL (capacity is at
// least 1). Returns how many bytes of text were taken.
size_t copyShownText(char* to, size_t capacity, const char* text, size_t count);
// The same for a NUL-terminated name.
size_t copyShownName(char* to, size_t capacity, const char* name);

// The same shown form on the text screen, whose cells hold code page 437:
// each character of the count bytes of text as the code whose glyph it is
// (U+00FC as 0x81, U+263A as 0x01), and as '?' every character that shows
// as '?' above and every one that code page 437 has no code for. Never the
// code 0, so the codes make a text. At most capacity codes into to;
// returns how many were written.
size_t copyShownCodes(unsigned char* to, size_t capacity, const char* text, size_t count);
