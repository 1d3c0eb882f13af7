/*
 * Converts between UTF-8 bytes and code points. The decoder takes its length from the lead-byte
 * classifier, gathers the payload bits, then range-checks the result; the encoder picks the length
 * from the value alone.
 */
#include "platform/text/utf8.h"

int utf8SequenceLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

int decodeUtf8(const unsigned char* bytes, size_t count, size_t i, uint32_t& codePoint) {
    // This byte is read before any bounds check, so i must be below count.
    int length = utf8SequenceLength(bytes[i]);
    if (length == 0 || i + static_cast<size_t>(length) > count) return 0;
    // The mask strips the length marker: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    uint32_t value = length == 1 ? bytes[i] : bytes[i] & (0x7Fu >> length);
    for (int k = 1; k < length; k++) {
        if ((bytes[i + k] & 0xC0) != 0x80) return 0;
        value = value << 6 | (bytes[i + k] & 0x3F);
    }
    // Smallest value per length, indexed by length: E0 80 80 gives 0, below 0x800, so it is
    // refused as overlong.
    const uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

int utf8Encode(uint32_t codePoint, char* out) {
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    // For example, 0x20AC becomes E2 82 AC; no terminating NUL is added.
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}
