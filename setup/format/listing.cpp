/*
 * Turns a settings record into a listing of one "name: value" line per setting, and takes such a
 * listing apart again. On the way in, listingByte gathers bytes into lines, readListingLine finds
 * the setting and the bounds of its value, and readListedNumber or readListedText converts that
 * value. typedIntoField then decides what a text field will hold. Names, positions, widths and the
 * kinds of settings come from the settings table, so both directions agree on them.
 */
#include "setup/format/listing.h"

#include <cstring>

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"
#include "setup/settings/fields.h"

namespace {

// Values start in this column, so that the listing reads as a table.
constexpr int valueColumn = 40;

// The name, its colon and the blanks up to the value's column.
size_t nameText(const char* name, char* text) {
    size_t count = 0;
    for (; name[count] != 0; count++) text[count] = name[count];
    text[count++] = ':';
    while (count < valueColumn) text[count++] = ' ';
    return count;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* skipBlanks(const char* p, const char* end) {
    while (p < end && isBlank(*p)) p++;
    return p;
}

// Decimal digits or 0x and hexadecimal digits at p, up to 65535.
bool readUnsigned(const char*& p, const char* end, uint32_t& value) {
    // Needs a character after the "x": a bare "0x" is read as the decimal 0, and p stops at the
    // "x" for the caller to refuse.
    bool hex = end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (hex) p += 2;
    const char* start = p;
    value = 0;
    for (; p < end; p++) {
        int digit = *p >= '0' && *p <= '9'          ? *p - '0'
                    : hex && *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                    : hex && *p >= 'A' && *p <= 'F' ? *p - 'A' + 10
                                                    : -1;
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        // Tested after each digit, so value is at most 65535 before the next step and 65535 * 16 +
        // 15 still fits in 32 bits.
        if (value > 0xFFFF) return false;
    }
    return p > start;
}

}  // namespace

// name: "text" for a text, between double quotes so that leading and
// trailing blanks and empty texts show; the number as it is for the two
// numbers.
size_t listingText(const ConfigRecord& record, char* text) {
    size_t count = 0;
    for (int position = 1; position <= settingCount; position++) {
        count += nameText(settingName(position), text + count);
        bool quoted = !isNumberSetting(position);
        if (quoted) text[count++] = '"';
        count += settingValueText(record, position, text + count);
        if (quoted) text[count++] = '"';
        text[count++] = '\n';
    }
    // The length is the only end mark; no terminator is written after the last line.
    return count;
}

// A text as its characters; a number as the two bytes read as an unsigned
// number, and in hexadecimal.
size_t settingValueText(const ConfigRecord& record, int position, char* text) {
    if (isNumberSetting(position)) {
        int16_t value = position == firstNumberPosition ? record.extraValue1 : record.extraValue2;
        // Through uint16_t first, or a negative value would be widened with its sign: -1 is listed
        // as 65535 (0xFFFF).
        unsigned bytes = static_cast<uint16_t>(value);
        return static_cast<size_t>(std::snprintf(text, settingValueCapacity, "%u (0x%04X)", bytes, bytes));
    }
    const Str80& field = configField(record, position);
    size_t count = 0;
    for (int i = 0; field.text[i] != 0; i++)
        count += static_cast<size_t>(utf8Encode(listedGlyph(field.text[i]), text + count));
    return count;
}

void writeListing(std::FILE* out, const ConfigRecord& record) {
    static char text[listingTextCapacity];
    size_t count = listingText(record, text);
    std::fwrite(text, 1, count, out);
}

void writeSettingValue(std::FILE* out, const ConfigRecord& record, int position) {
    char text[settingValueCapacity];
    size_t count = settingValueText(record, position, text);
    std::fwrite(text, 1, count, out);
}

ListingStep listingByte(ListingLines& lines, int byte) {
    // The finished line is cleared only when the next byte comes, so the caller can still read it
    // after the call that reported it.
    if (lines.ended) {
        lines.count = 0;
        lines.ended = false;
    }
    // After a final newline the count is 0 again, so the end adds no empty line. Without that
    // newline, the first end closes the last line and a second one reports the end.
    if (byte == listingEnd && lines.count == 0) return listingOver;
    if (byte == listingEnd || byte == '\n') {
        lines.line++;
        lines.ended = true;
        return listingLineWhole;
    }
    // Tested after the newline, so a line of exactly listingLineCapacity bytes is still whole.
    if (lines.count == listingLineCapacity) {
        lines.line++;
        lines.ended = true;
        return listingLineTooLong;
    }
    lines.text[lines.count++] = static_cast<char>(byte);
    return listingByteTaken;
}

ListingLine readListingLine(const char* text, size_t count, bool firstLine) {
    ListingLine line{listingBlank, 0, nullptr, 0, nullptr, 0};
    if (count > 0 && text[count - 1] == '\r') count--;
    // A listing saved by an editor that marks UTF-8 files.
    if (firstLine && count >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        count -= 3;
    }
    const char* end = text + count;
    const char* start = skipBlanks(text, end);
    if (start == end) return line;
    // The first colon divides the line, so a value may hold colons of its own.
    const char* colon = static_cast<const char*>(std::memchr(start, ':', static_cast<size_t>(end - start)));
    if (colon == nullptr) {
        line.kind = listingNoColon;
        return line;
    }
    const char* nameEnd = colon;
    while (nameEnd > start && isBlank(nameEnd[-1])) nameEnd--;
    line.name = start;
    line.nameCount = static_cast<size_t>(nameEnd - start);
    char name[80];
    // Leaves room for the terminator. A name with a zero byte is not looked up, because the copy
    // would seem to end there and could match a shorter name. Position then stays 0, which means
    // unknown.
    if (line.nameCount < sizeof name && std::memchr(start, 0, line.nameCount) == nullptr) {
        std::memcpy(name, start, line.nameCount);
        name[line.nameCount] = 0;
        line.position = findSetting(name);
    }
    if (line.position == 0) {
        line.kind = listingUnknown;
        return line;
    }
    const char* value = skipBlanks(colon + 1, end);
    if (!isNumberSetting(line.position)) {
        while (end > value && isBlank(end[-1])) end--;
        // Two characters at least, so that a single quote mark does not count as both the opening
        // and the closing one. Quotes further in belong to the text.
        if (end - value < 2 || value[0] != '"' || end[-1] != '"') {
            line.kind = listingNotQuoted;
            return line;
        }
        value++;
        end--;
    }
    line.kind = listingValue;
    line.value = value;
    line.valueCount = static_cast<size_t>(end - value);
    return line;
}

bool readListedNumber(const char* text, size_t count, uint16_t& number) {
    if (std::memchr(text, 0, count) != nullptr) return false;
    const char* end = text + count;
    const char* p = skipBlanks(text, end);
    while (end > p && isBlank(end[-1])) end--;
    uint32_t value = 0;
    if (!readUnsigned(p, end, value)) return false;
    // "255" and "0xFF" end here; "255 (0x00FF)" goes on, and its second number must be 255 too.
    if (p < end) {
        // The listing's form: the hexadecimal in brackets must agree.
        p = skipBlanks(p, end);
        uint32_t again = 0;
        if (end - p < 4 || *p != '(' || end[-1] != ')') return false;
        p++;
        if (!(end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) return false;
        if (!readUnsigned(p, end - 1, again) || p != end - 1 || again != value) return false;
    }
    number = static_cast<uint16_t>(value);
    return true;
}

ListedText readListedText(const char* value, size_t count, unsigned char* codes, int capacity) {
    ListedText text{textFine, 0, 0, 0, 0};
    const auto* bytes = reinterpret_cast<const unsigned char*>(value);
    for (size_t i = 0; i < count;) {
        text.faultAt = i;
        if (bytes[i] == 0) {
            text.fault = textHasNul;
            return text;
        }
        uint32_t codePoint = 0;
        int length = decodeUtf8(bytes, count, i, codePoint);
        if (length == 0) {
            text.fault = textNotUtf8;
            return text;
        }
        int code = listedCode(codePoint);
        if (code < 0) {
            text.fault = textNoCode;
            text.codePoint = codePoint;
            text.faultLength = length;
            return text;
        }
        // Counts on past capacity without storing, so the caller learns the full length of a text
        // that is too long.
        if (text.count < capacity) codes[text.count] = static_cast<unsigned char>(code);
        text.count++;
        i += static_cast<size_t>(length);
    }
    return text;
}

namespace {

bool holdsAlready(const Str80& field, const unsigned char* codes, int count) {
    return count <= textCapacity && length(field) == count &&
           std::memcmp(field.text, codes, static_cast<size_t>(count)) == 0;
}

}  // namespace

// Returns false when the text is too wide for the setting, and field is then left alone.
bool typedIntoField(int position, const Str80& held, const unsigned char* codes, int count, Str80& field, int& kept) {
    // A text equal to the held one is kept byte for byte, ahead of the trimming, the width check
    // and the capitals, so listing a record and reading it back changes nothing.
    if (holdsAlready(held, codes, count)) {
        field = held;
        return true;
    }
    if (!isPreservedSetting(position))
        while (count > 0 && codes[count - 1] == ' ') count--;
    // Set before the width check, so that it is known after a refusal too. "AB" with two blanks
    // behind it counts as 2, unless the setting preserves its blanks.
    kept = count;
    if (count > settingWidth(position)) return false;
    field = textOfBytes(codes, count);
    if (settingCapitals(position)) field = toUpper(field);
    return true;
}
