// The listing of the settings, a readable text of a PX.DAT, one line a
// field, in both directions: written by --print, so that a sysop can read a
// configuration or diff two, and read back by --apply.
//
// A line is the field's name, a colon, blanks up to column 40, and the
// value: a text between double quotes, each code of it as the character
// that stands for it (platform/text/cp437.h), or a number as "513 (0x0201)".
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/str80.h"
#include "setup/format/px_dat_format.h"

// Every field of the record, in file order.
void writeListing(std::FILE* out, const ConfigRecord& record);
// The value of a field (position 1 to 102, see fields.h) as its line of the
// listing shows it, without the quotes around a text.
void writeSettingValue(std::FILE* out, const ConfigRecord& record, int position);

// The same into a buffer: the bytes written, no NUL after them. A value is
// at most 80 codes of three bytes of UTF-8 each (a number is shorter); a
// line its name (fewer than 64 characters), the colon, the blanks up to
// column 40, the quotes, the value and the new line.
constexpr size_t settingValueCapacity = textCapacity * 3;
constexpr size_t listingTextCapacity = (64 + 4 + settingValueCapacity) * (configFields + 2);
size_t listingText(const ConfigRecord& record, char* text);
size_t settingValueText(const ConfigRecord& record, int position, char* text);

// ---- reading a listing ----

// The most bytes a line may hold before its new line: a longer line is
// refused, and the rest of the listing is not read (it may never end).
constexpr size_t listingLineCapacity = 2048;

// A listing read a byte at a time, from a file or from a text: the line
// being gathered. Starts as ListingLines{}.
struct ListingLines {
    char text[listingLineCapacity];
    size_t count;  // bytes of the line in text
    int line;      // the lines ended so far: the number of the line that just ended
    bool ended;    // the line in text is over; the next byte starts the next one
};
// What a byte did to the listing.
enum ListingStep : uint8_t {
    listingByteTaken,    // into the line being gathered
    listingLineWhole,    // line number line, text[0..count), without its new line
    listingLineTooLong,  // line number line is longer than listingLineCapacity: stop reading
    listingOver,         // the end, with no line left open
};
// What stands for the end of the listing among its bytes.
constexpr int listingEnd = -1;
// The listing's next byte (0 to 255), or listingEnd once it is over: a
// last line without a new line is whole then; after a new line, or in an
// empty listing, the end is no line.
ListingStep listingByte(ListingLines& lines, int byte);

enum ListingLineKind : uint8_t {
    listingBlank,      // an empty line, passed over
    listingNoColon,    // no colon after the field's name
    listingUnknown,    // no field has the name
    listingNotQuoted,  // a text that does not stand between double quotes
    listingValue,      // position and value hold the field and its value
};
struct ListingLine {
    ListingLineKind kind;
    int position;
    const char* name;  // the name as the line has it (for listingUnknown)
    size_t nameCount;
    const char* value;  // a text without its quotes, a number as it stands
    size_t valueCount;
};
// One line of a listing without its new line (a CR before it is dropped;
// firstLine: a UTF-8 mark at its start too).
ListingLine readListingLine(const char* text, size_t count, bool firstLine);

// A number as the listing writes it ("513 (0x0201)", and the hexadecimal
// in brackets must agree) or as a user would ("513", "0x201"), up to 65535,
// blanks around it allowed. False for anything else.
bool readListedNumber(const char* text, size_t count, uint16_t& number);

// Why the characters of a text cannot be codes of the file.
enum ListedTextFault : uint8_t {
    textFine,
    textHasNul,   // a NUL cannot be part of a text
    textNotUtf8,  // at faultAt
    textNoCode,   // a character with no form in code page 437 (codePoint)
};
struct ListedText {
    ListedTextFault fault;
    size_t faultAt;      // the byte of the value where the fault is
    uint32_t codePoint;  // the character without a code
    int faultLength;     // its length in bytes
    int count;           // the codes of the text (also past capacity)
};
// The codes of a text of the listing (UTF-8), as far as capacity holds them.
ListedText readListedText(const char* value, size_t count, unsigned char* codes, int capacity);
// The most codes a value may bring before it is refused outright; blanks at
// its end may take it past a page's width, as typing them would.
constexpr int listedValueCapacity = 255;

// ---- a value into its field ----

// What typing count codes on the field's page makes of the field (position
// 1 to 100) that held holds, into field: blanks at the end go when the
// cursor leaves the row, letters become capitals where the page makes
// them, and no more than the page's width goes in. A value the field holds
// already stays as it is, as it does on a page that does not retype it;
// the texts that no page edits take any text the file can hold. False, and
// field untouched, when the codes are too many: kept is then how many
// there are without the blanks that go.
bool typedIntoField(int position, const Str80& held, const unsigned char* codes, int count, Str80& field, int& kept);
