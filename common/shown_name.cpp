/*
 * Filters text on its way to a stream, one code point at a time: each pass of the loop either
 * copies a whole character or puts a single '?' in its place.
 */
#include "common/shown_name.h"

#include <cstring>

#include "platform/utf8.h"

void writeShownText(std::FILE* out, const char* text, size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < count;) {
        uint32_t codePoint = 0;
        // A zero byte counts as length 0 without being decoded, so it costs one '?' and a step of
        // one byte; that step keeps the loop from standing still.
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
