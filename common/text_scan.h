// The rules by which a text is read from bytes, a byte at a time: a field
// up to its NUL, a line up to its CR or NUL, an integer low byte first. The
// readers of a buffer hand over its bytes one by one: PX.DAT's fields and
// integers (setup/format/px_dat_format.h), a module's first line.
#pragma once
#include <cstdint>

#include "common/str80.h"

// A text being read: the characters kept so far, and the bytes taken (a
// line counts the LFs it leaves out).
struct TextScan {
    int kept;
    int count;
};

// What the byte just taken did to the text.
enum ScanStep : uint8_t {
    scanGoesOn,   // taken; the text goes on
    scanEnded,    // the byte ended the text
    scanTooLong,  // the text is full and ends here
};

// A new text in target: empty until bytes come.
inline TextScan startScan(Str80& target) {
    target.text[0] = 0;
    return TextScan{0, 0};
}

// A field: a NUL ends it; the 81st byte that is not a NUL is taken and
// dropped, and ends the field too long (what follows is the next field).
inline ScanStep scanFieldByte(TextScan& scan, Str80& target, unsigned char byte) {
    if (byte == 0) return scanEnded;
    if (scan.kept == textCapacity) return scanTooLong;
    target.text[scan.kept++] = byte;
    target.text[scan.kept] = 0;
    return scanGoesOn;
}

// A line: a CR or a NUL ends it, an LF is left out; any other byte is kept,
// and as the 80th byte or later (the LFs left out count) ends it too long.
// An LF as the 80th byte ends nothing: the next byte kept does.
inline ScanStep scanLineByte(TextScan& scan, Str80& target, unsigned char byte) {
    scan.count++;
    if (byte == 13 || byte == 0) return scanEnded;
    if (byte == 10) return scanGoesOn;
    if (scan.kept < textCapacity) {
        target.text[scan.kept++] = byte;
        target.text[scan.kept] = 0;
    }
    return scan.count >= textCapacity ? scanTooLong : scanGoesOn;
}

// A 16-bit integer low byte first: byte 0 of its two replaces the low
// byte of word, byte 1 the high byte, so that a lone first byte leaves the
// high byte as it was.
inline int16_t withWordByte(int16_t word, int which, unsigned char byte) {
    auto bits = static_cast<uint16_t>(word);
    bits = which == 0 ? static_cast<uint16_t>((bits & 0xFF00) | byte)
                      : static_cast<uint16_t>((bits & 0x00FF) | (byte << 8));
    return static_cast<int16_t>(bits);
}
