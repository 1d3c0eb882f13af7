#include "common/shown_name.h"

#include <cstring>

int decodeUtf8(const unsigned char* bytes, size_t count, size_t i, uint32_t& codePoint) {
    unsigned char first = bytes[i];
    int length = first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : (first & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + static_cast<size_t>(length) > count) return 0;
    codePoint = length == 1 ? first : first & (0x7F >> length);
    for (int k = 1; k < length; k++) {
        if ((bytes[i + k] & 0xC0) != 0x80) return 0;
        codePoint = codePoint << 6 | (bytes[i + k] & 0x3F);
    }
    const uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

void writeShownText(std::FILE* out, const char* text, size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < count;) {
        uint32_t codePoint = 0;
        int length = bytes[i] == 0 ? 0 : decodeUtf8(bytes, count, i, codePoint);
        if (length == 0 || codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) {
            std::fputc('?', out);
            i += length == 0 ? 1 : static_cast<size_t>(length);
            continue;
        }
        std::fwrite(bytes + i, 1, static_cast<size_t>(length), out);
        i += static_cast<size_t>(length);
    }
}

void writeShownName(std::FILE* out, const char* name) { writeShownText(out, name, std::strlen(name)); }
