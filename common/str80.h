// Str80: the one text type of both programs. 0 to 80 characters of code
// page 437, never the code 0, held NUL-terminated in an 81-byte slot.
#pragma once
#include <cstdint>

// The characters a text holds at most.
constexpr int textCapacity = 80;

struct Str80 {
    unsigned char text[textCapacity + 1];
};

// A text from a C string: the characters up to its NUL, at most 80.
Str80 textOf(const char* chars);
// A text from raw bytes: stops at the first 0 or after 80 characters.
Str80 textOfBytes(const unsigned char* bytes, int count);

Str80 emptyText();
Str80 charText(int code);
Str80 join(const Str80& a, const Str80& b);
int length(const Str80& s);
Str80 trimLeft(const Str80& s);
Str80 trimRight(const Str80& s);
Str80 toUpper(const Str80& s);
Str80 midText(const Str80& s, int start, int count);
Str80 rightText(const Str80& s, int n);
bool operator==(const Str80& a, const Str80& b);
int16_t textToNumber(const Str80& s);
Str80 numberText(int16_t value);
// A text of n blanks (n cut to 0..80).
Str80 blanks(int n);
// The C string view of a text, for system calls and messages.
inline const char* chars(const Str80& s) { return reinterpret_cast<const char*>(s.text); }
