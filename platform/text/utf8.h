// UTF-8, the encoding of the terminal, the command line and the listing:
// one decoder and one encoder for every part of the programs.
#pragma once
#include <cstddef>
#include <cstdint>

// How many bytes the character that starts with lead takes: 1 for ASCII,
// 2 to 4 for a lead byte of a longer one, 0 for a byte that starts none
// (a continuation byte, 0xC0, 0xC1, 0xF5 and above).
int utf8SequenceLength(uint8_t lead);
// The code point at bytes[i] and its length in bytes; 0 for bytes that are
// not UTF-8 (cut short, overlong, a surrogate, past U+10FFFF).
int decodeUtf8(const unsigned char* bytes, size_t count, size_t i, uint32_t& codePoint);
// Writes the UTF-8 form of a code point into out (room for 4 bytes) and
// returns the number of bytes.
int utf8Encode(uint32_t codePoint, char* out);
