/*
 * Turns text of unknown content into a form fit to show: on a stream, in a memory buffer or as
 * screen codes. Each loop asks shownCharacter for the next character's length and whether it shows
 * as itself, writes it or '?', and steps on by that length. No state is kept between calls.
 */
#include "platform/text/shown_name.h"

#include <cstring>

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

namespace {

// How many bytes of text the character at bytes[i] takes, and whether it
// shows as itself (false: as '?').
size_t shownCharacter(const unsigned char* bytes, size_t count, size_t i, bool& itself) {
    uint32_t codePoint = 0;
    int length = bytes[i] == 0 ? 0 : decodeUtf8(bytes, count, i, codePoint);
    // U+0085 comes as the two bytes C2 85 and is taken whole, so it gives one '?'.
    itself = length != 0 && codePoint >= 0x20 && !(codePoint >= 0x7F && codePoint < 0xA0);
    // Never 0, or the callers' loops would not advance; after a bad byte decoding resumes at the
    // next one.
    return length == 0 ? 1 : static_cast<size_t>(length);
}

}  // namespace

void writeShownText(std::FILE* out, const char* text, size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < count;) {
        bool itself = false;
        size_t length = shownCharacter(bytes, count, i, itself);
        if (itself)
            std::fwrite(bytes + i, 1, length, out);
        else
            std::fputc('?', out);
        i += length;
    }
}

void writeShownName(std::FILE* out, const char* name) { writeShownText(out, name, std::strlen(name)); }

size_t copyShownText(char* to, size_t capacity, const char* text, size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t n = 0;
    size_t i = 0;
    while (i < count) {
        bool itself = false;
        size_t length = shownCharacter(bytes, count, i, itself);
        size_t shown = itself ? length : 1;
        if (n + shown + 1 > capacity) break;
        if (itself)
            std::memcpy(to + n, bytes + i, length);
        else
            to[n] = '?';
        n += shown;
        i += length;
    }
    to[n] = 0;
    return i;
}

size_t copyShownName(char* to, size_t capacity, const char* name) {
    return copyShownText(to, capacity, name, std::strlen(name));
}

size_t copyShownCodes(unsigned char* to, size_t capacity, const char* text, size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t n = 0;
    for (size_t i = 0; i < count && n < capacity; n++) {
        bool itself = false;
        size_t length = shownCharacter(bytes, count, i, itself);
        uint32_t codePoint = 0;
        if (itself) decodeUtf8(bytes, count, i, codePoint);
        // The glyphs of the codes below 0x20 count too: a cell of code 0x01
        // shows the smiling face and reaches the terminal as that glyph.
        int code = itself ? listedCode(codePoint) : -1;
        // Both -1 (no code) and 0 become '?'.
        to[n] = code > 0 ? static_cast<unsigned char>(code) : '?';
        i += length;
    }
    return n;
}
