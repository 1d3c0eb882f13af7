// libFuzzer target of the listing, in memory: written by --print, read
// and applied by --apply. Two ways in from the same bytes:
// - read as a PX.DAT, they give any record the file can hold (control
//   codes, lower case, blanks at the end, texts wider than their page):
//   its listing applied to it is taken whole and changes nothing;
// - read as a listing applied to the empty settings: when --apply takes
//   it, the listing of what it made, applied to the empty settings or to
//   that record itself, makes the same record and prints the same listing
//   again (printed, applied, printed is a fixed point).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "setup/format/px_dat_format.h"
#include "setup/settings/fields.h"
#include "setup/format/listing.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

// The values that a listing brings, by field, as --apply gathers them
// before the file is read (settings_command.cpp).
struct Value {
    bool given;
    uint16_t number;
    int count;
    unsigned char codes[listedValueCapacity];
};
Value values[settingCount + 1];
ListingLines lines;

// A line's value for the field at position, as --apply takes it: false
// for a value it refuses.
bool takeValue(int position, const char* value, size_t count) {
    Value& taken = values[position];
    taken.given = false;
    if (isNumberSetting(position)) {
        taken.given = readListedNumber(value, count, taken.number);
        return taken.given;
    }
    ListedText text = readListedText(value, count, taken.codes, listedValueCapacity);
    if (text.fault != textFine || text.count > listedValueCapacity) return false;
    taken.count = text.count;
    taken.given = true;
    return true;
}

// The listing applied to record as --apply applies it: every line read,
// each value put into its field as its page takes it. False, and the
// record as it was, when a line or a value is refused.
bool applyListing(const char* text, size_t count, ConfigRecord& record) {
    for (Value& value : values) value.given = false;
    lines = ListingLines{};
    bool refused = false;
    for (size_t i = 0; i <= count; i++) {
        ListingStep step = listingByte(lines, i < count ? static_cast<unsigned char>(text[i]) : listingEnd);
        if (step == listingLineTooLong) return false;
        if (step != listingLineWhole) continue;
        ListingLine line = readListingLine(lines.text, lines.count, lines.line == 1);
        if (line.kind == listingValue)
            refused = !takeValue(line.position, line.value, line.valueCount) || refused;
        else if (line.kind != listingBlank)
            refused = true;
    }
    if (refused) return false;
    ConfigRecord asRead = record;
    for (int position = 1; position <= settingCount; position++) {
        const Value& value = values[position];
        if (!value.given) continue;
        int kept = 0;
        if (position == firstNumberPosition)
            record.extraValue1 = static_cast<int16_t>(value.number);
        else if (isNumberSetting(position))
            record.extraValue2 = static_cast<int16_t>(value.number);
        else if (!typedIntoField(position, configField(asRead, position), value.codes, value.count,
                                 configField(record, position), kept))
            refused = true;
    }
    if (refused) record = asRead;
    return !refused;
}

char printed[listingTextCapacity];
char printedAgain[listingTextCapacity];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Any record: its own listing is taken whole and changes nothing.
    ConfigRecord any{};
    recordFromBytes(data, size, any);
    size_t count = listingText(any, printed);
    check(count <= listingTextCapacity);
    ConfigRecord applied = any;
    check(applyListing(printed, count, applied));
    check(sameRecord(applied, any));

    // Any listing that --apply takes: printed, applied, printed again.
    ConfigRecord made{};
    if (!applyListing(reinterpret_cast<const char*>(data), size, made)) return 0;
    count = listingText(made, printed);
    static ConfigRecord onto[2];
    onto[0] = ConfigRecord{};
    onto[1] = made;
    for (ConfigRecord& record : onto) {
        check(applyListing(printed, count, record));
        check(sameRecord(record, made));
        check(listingText(record, printedAgain) == count && std::memcmp(printed, printedAgain, count) == 0);
    }
    return 0;
}
