// PX.DAT's format on bytes in memory, against the file's documented layout:
// a field and an integer read and written at a position (the text, how the
// read ended, where the next one begins), the place of every field of the
// record, the record that any bytes give, the bytes that a record gives,
// and which bytes are exactly a whole record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "setup/format/px_dat_format.h"
#include "tests/support/px_dat.h"
#include "tests/support/scripted.h"

namespace {

using namespace std::string_literals;

// The count is passed on its own, so the NULs stay in the string. Read as fields, each NUL is one
// empty text: zeros(100) is the text part of an empty record, and zeros(104) adds two integers of
// 0.
std::string zeros(int n) { return std::string(static_cast<size_t>(n), '\0'); }
std::string repeated(char c, int n) { return std::string(static_cast<size_t>(n), c); }
// The characters run 0 to 9 over and over, so each one tells its index modulo 10 and a dropped or
// shifted byte shows in a comparison. In digits(81) the last character is index 80, again a '0'; a
// run of one repeated character would hide such a shift.
std::string digits(int count) {
    std::string s;
    for (int i = 0; i < count; i++) s += static_cast<char>('0' + i % 10);
    return s;
}

// The pointer is borrowed from the string: it holds as long as the string lives and is not
// changed. It carries no length, so callers pass size() beside it where the bytes may hold NULs.
const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
Str80 text(const std::string& s) { return textOfBytes(bytesOf(s), static_cast<int>(s.size())); }

// Turns the result into a word, so that a failed EXPECT_STREQ prints "cut short" and not a bare
// number.
const char* endName(ReadEnd end) {
    switch (end) {
        case readWhole: return "whole";
        case readTooLong: return "too long";
        case readCutShort: return "cut short";
    }
    // Reached just by a value outside the three enumerators. With no default in the switch, a
    // compiler that checks enum switches can point out an enumerator added later.
    return "?";
}

// ---------------------------------------------------------------------------
// readField: one read after the other over the same bytes.

struct FieldStep {
    std::string text;
    // readCutShort means that the bytes ran out before a NUL, so an empty text can end either way:
    // readWhole if its NUL was there, readCutShort if nothing was left.
    ReadEnd end;
    size_t atAfter;  // directly after the last byte consumed
};

struct FieldCase {
    const char* what;
    std::string bytes;
    // In order: each read begins at the atAfter of the one before, so a wrong position in one step
    // also upsets the steps after it.
    std::vector<FieldStep> steps;
};

TEST(PxDatFormat, ReadFieldTakesAFieldUpToItsNulOrIts81stByte) {
    // The s suffix keeps NULs inside a literal and adds none at the end; the plain "abc" gives
    // three bytes with no NUL, which is what makes it end mid-field. In the case of 162
    // characters, the first read takes indexes 0 to 79 and drops 80, the second takes 81 to 160
    // and drops 161, and the third finds the NUL at 162 and leaves the position at 163.
    const FieldCase cases[] = {
        {"two fields", "abc\0de\0"s, {{"abc", readWhole, 4}, {"de", readWhole, 7}, {"", readCutShort, 7}}},
        {"empty field", "\0x\0"s, {{"", readWhole, 1}, {"x", readWhole, 3}}},
        {"80 characters read whole", digits(80) + "\0y"s, {{digits(80), readWhole, 81}, {"y", readCutShort, 82}}},
        // The 81st byte is consumed and dropped; the next field starts at the NUL.
        {"81 characters",
         digits(81) + "\0z\0"s,
         {{digits(80), readTooLong, 81}, {"", readWhole, 82}, {"z", readWhole, 84}}},
        // 162 characters: two fields of 80, each 81st byte dropped.
        {"162 characters",
         digits(162) + "\0"s,
         {{digits(80), readTooLong, 81}, {digits(161).substr(81), readTooLong, 162}, {"", readWhole, 163}}},
        {"the bytes end mid-field", "abc", {{"abc", readCutShort, 3}, {"", readCutShort, 3}}},
        {"no bytes", "", {{"", readCutShort, 0}}},
        {"CR, LF and codes above 127 kept", "\r\n\x01\xff\0"s, {{"\r\n\x01\xff", readWhole, 5}}},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the loop over the steps, as the reads of one case share it.
        size_t at = 0;
        int step = 0;
        for (const FieldStep& expected : c.steps) {
            SCOPED_TRACE("read " + std::to_string(++step));
            // A target that already holds text shows whether the read replaces it in full. With an
            // empty one, a read at the end of the bytes that left its target alone would still
            // pass the cases that expect "".
            Str80 target = text("left over from before");
            ReadEnd end = readField(bytesOf(c.bytes), c.bytes.size(), at, target);
            EXPECT_EQ(textString(target), expected.text);
            EXPECT_STREQ(endName(end), endName(expected.end));
            // The position counts consumed bytes, not kept ones: after 80 characters and their NUL
            // it is 81, and after 80 kept characters and one dropped it is 81 too. At the end of
            // the bytes it stays where it was.
            EXPECT_EQ(at, expected.atAfter);
        }
    }
}

// ---------------------------------------------------------------------------
// readWord

TEST(PxDatFormat, ReadWordTakesTwoBytesLowByteFirst) {
    const struct {
        const char* what;
        std::string bytes;
        size_t from;
        // The target's value before the read and after it. Values of before other than 0 show
        // which of its two bytes a short read leaves alone.
        int16_t before, after;
        ReadEnd end;
        size_t atAfter;
    } cases[] = {
        {"34 12", "\x34\x12"s, 0, 0, 0x1234, readWhole, 2},
        {"FF FF", "\xff\xff"s, 0, 0, -1, readWhole, 2},
        {"00 80", "\x00\x80"s, 0, 0, INT16_MIN, readWhole, 2},
        {"from the middle, a byte past it left", "\0\x01\x02\x03"s, 1, 0, 0x0201, readWhole, 3},
        // One byte of two: it becomes the low byte, the high byte stays.
        {"one byte left", "\x34"s, 0, 0x7FAB, 0x7F34, readCutShort, 1},
        {"no byte left", "\x34\x12"s, 2, 0x1111, 0x1111, readCutShort, 2},
        {"no bytes", "", 0, 0x1111, 0x1111, readCutShort, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at 1 in the bytes 00 01 02 03, the read takes 01 as the low byte and 02 as the
        // high one, gives 0x0201 and stops at 3, with the last byte unread.
        size_t at = c.from;
        int16_t target = c.before;
        ReadEnd end = readWord(bytesOf(c.bytes), c.bytes.size(), at, target);
        // Both sides are cast to the same unsigned width, so equality means the same 16 bits: -1
        // is compared as 0xFFFF and INT16_MIN as 0x8000.
        EXPECT_EQ(static_cast<uint16_t>(target), static_cast<uint16_t>(c.after));
        EXPECT_STREQ(endName(end), endName(c.end));
        EXPECT_EQ(at, c.atAfter);
    }
}

// ---------------------------------------------------------------------------
// writeField and writeWord: exactly their bytes, one after the other, and
// none past them.

TEST(PxDatFormat, WritesGiveExactlyTheirBytes) {
    unsigned char bytes[120];
    // The filler differs from every byte expected below, so a byte that was skipped, or one
    // written past the end, can be told from a written one.
    std::fill(std::begin(bytes), std::end(bytes), 0xAA);
    size_t at = 0;
    writeField(bytes, at, text("ab"));
    EXPECT_EQ(at, 3u);
    writeField(bytes, at, emptyText());  // one NUL
    EXPECT_EQ(at, 4u);
    // Three integers of two bytes each take the position from 4 to 10: 0x1234 gives 34 12, -2
    // gives FE FF and INT16_MIN gives 00 80.
    writeWord(bytes, at, 0x1234);
    writeWord(bytes, at, -2);
    writeWord(bytes, at, INT16_MIN);
    EXPECT_EQ(at, 10u);
    // The longest text takes 81 bytes with its NUL, from 10 to 91.
    writeField(bytes, at, text(digits(80)));
    EXPECT_EQ(at, 91u);
    // One byte more than the 91 written is compared, so the filler at index 91 must still be
    // there. The length is given because the bytes hold NULs, at which a C string would end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 92),
              "ab\0\0\x34\x12\xfe\xff\x00\x80"s + digits(80) + "\0\xAA"s);
}

// ---------------------------------------------------------------------------
// The place of each field: the file's order, position by position.

using FieldOf = Str80& (*)(ConfigRecord&);

TEST(PxDatFormat, EveryPositionIsTheFieldTheFileHoldsThere) {
    // The places follow from the sizes of the groups. Six single texts come first, then three
    // lists of 22, so entry n is at 6 + n, 28 + n or 50 + n. The archive table goes row by row,
    // not column by column: row n has its extension at 73 + 3 * (n - 1), then its two commands.
    // Row 8 therefore starts at 94 and ends at 96, and four single texts fill 97 to 100.
    const struct {
        int position;
        const char* name;
        // Names the member directly, without going through configField, so the expected place does
        // not depend on the function under test. A lambda without captures converts to this plain
        // function pointer.
        FieldOf field;
    } layout[] = {
        {1, "slmailPath", [](ConfigRecord& r) -> Str80& { return r.slmailPath; }},
        {2, "dizAppendText", [](ConfigRecord& r) -> Str80& { return r.dizAppendText; }},
        {3, "rejectsPath", [](ConfigRecord& r) -> Str80& { return r.rejectsPath; }},
        {4, "virusScanCommand", [](ConfigRecord& r) -> Str80& { return r.virusScanCommand; }},
        {5, "preservedText1", [](ConfigRecord& r) -> Str80& { return r.preservedText1; }},
        {6, "preservedText2", [](ConfigRecord& r) -> Str80& { return r.preservedText2; }},
        {7, "rejectExtensions[1]", [](ConfigRecord& r) -> Str80& { return r.rejectExtensions[1]; }},
        {8, "rejectExtensions[2]", [](ConfigRecord& r) -> Str80& { return r.rejectExtensions[2]; }},
        {28, "rejectExtensions[22]", [](ConfigRecord& r) -> Str80& { return r.rejectExtensions[22]; }},
        {29, "rejectNames[1]", [](ConfigRecord& r) -> Str80& { return r.rejectNames[1]; }},
        {50, "rejectNames[22]", [](ConfigRecord& r) -> Str80& { return r.rejectNames[22]; }},
        {51, "acceptExtensions[1]", [](ConfigRecord& r) -> Str80& { return r.acceptExtensions[1]; }},
        {72, "acceptExtensions[22]", [](ConfigRecord& r) -> Str80& { return r.acceptExtensions[22]; }},
        {73, "archiveExtension[1]", [](ConfigRecord& r) -> Str80& { return r.archiveExtension[1]; }},
        {74, "integrityCommand[1]", [](ConfigRecord& r) -> Str80& { return r.integrityCommand[1]; }},
        {75, "decompressCommand[1]", [](ConfigRecord& r) -> Str80& { return r.decompressCommand[1]; }},
        {76, "archiveExtension[2]", [](ConfigRecord& r) -> Str80& { return r.archiveExtension[2]; }},
        {77, "integrityCommand[2]", [](ConfigRecord& r) -> Str80& { return r.integrityCommand[2]; }},
        {94, "archiveExtension[8]", [](ConfigRecord& r) -> Str80& { return r.archiveExtension[8]; }},
        {95, "integrityCommand[8]", [](ConfigRecord& r) -> Str80& { return r.integrityCommand[8]; }},
        {96, "decompressCommand[8]", [](ConfigRecord& r) -> Str80& { return r.decompressCommand[8]; }},
        {97, "recompressCommand", [](ConfigRecord& r) -> Str80& { return r.recompressCommand; }},
        {98, "commentCommand", [](ConfigRecord& r) -> Str80& { return r.commentCommand; }},
        {99, "deleteCommand", [](ConfigRecord& r) -> Str80& { return r.deleteCommand; }},
        {100, "recompressExtension", [](ConfigRecord& r) -> Str80& { return r.recompressExtension; }},
    };
    static ConfigRecord record{};
    for (const auto& field : layout) {
        SCOPED_TRACE(field.name);
        // The addresses are compared, not the texts: every text in this record is empty, so equal
        // contents would not tell one field from another.
        EXPECT_EQ(&configField(record, field.position), &field.field(record));
        const ConfigRecord& unchanging = record;
        // Access through a const record must lead to the same places as access through a
        // changeable one.
        EXPECT_EQ(&configField(unchanging, field.position), &field.field(record));
    }
    // No two positions share a field; outside the file, the unused slot 0.
    for (int p = 1; p <= configFields; p++)
        for (int q = p + 1; q <= configFields; q++) ASSERT_NE(&configField(record, p), &configField(record, q));
    // A position below 1 or above the last field still gives a valid reference, to a slot that the
    // file does not hold. The loops above and below therefore start at 1 and run up to and
    // including configFields.
    EXPECT_EQ(&configField(record, 0), &record.rejectExtensions[0]);
    EXPECT_EQ(&configField(record, configFields + 1), &record.rejectExtensions[0]);
}

// ---------------------------------------------------------------------------
// The same record: every field the file holds, and nothing it does not.

TEST(PxDatFormat, SameRecordComparesEveryTextAndBothIntegers) {
    const struct {
        const char* what;
        // Changes one thing in a copy of the base record, which isolates the field that the
        // comparison has to notice.
        void (*change)(ConfigRecord&);
        bool same;
    } cases[] = {
        {"nothing changed", [](ConfigRecord&) {}, true},
        {"the first text", [](ConfigRecord& r) { r.slmailPath = textOf("C:\\SLMAIL"); }, false},
        {"an entry of a list", [](ConfigRecord& r) { r.rejectNames[22] = textOf("X"); }, false},
        {"an entry of the archive table", [](ConfigRecord& r) { r.decompressCommand[8] = textOf("X"); }, false},
        {"the last text", [](ConfigRecord& r) { r.recompressExtension = textOf("ZIP"); }, false},
        {"a text one character longer", [](ConfigRecord& r) { r.dizAppendText = textOf("abc!"); }, false},
        {"the first integer", [](ConfigRecord& r) { r.extraValue1 = 1; }, false},
        {"the second integer", [](ConfigRecord& r) { r.extraValue2 = -1; }, false},
        // Slot 0 of a list is no field of the file.
        {"the unused slot 0", [](ConfigRecord& r) { r.acceptExtensions[0] = textOf("X"); }, true},
    };
    // All texts are empty and both integers 0, apart from the text set next. That one lets a case
    // lengthen "abc" to "abc!", where the first three characters agree and the length must decide.
    ConfigRecord base{};
    base.dizAppendText = textOf("abc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that one case's change does not carry over into the next.
        ConfigRecord changed = base;
        c.change(changed);
        EXPECT_EQ(sameRecord(base, changed), c.same);
        // The other way round as well: the longer text or the changed integer is then on the left,
        // and the answer must not depend on the order.
        EXPECT_EQ(sameRecord(changed, base), c.same);
    }
}

// ---------------------------------------------------------------------------
// The record that bytes give: every field read anew, whatever the record
// held before.

struct RecordCase {
    const char* what;
    std::string bytes;
    // Position in the file, from 1, and the text expected there.
    std::vector<std::pair<int, std::string>> texts;
    int16_t extraValue1, extraValue2;
    // The default lets a case name just the fields that are not empty; the case of 9,000 bytes
    // sets it, since there every field is full.
    std::string everyOtherText = "";  // of the fields not in texts
};

// Fills every position and both integers with values that no case expects, so a field that the
// read passes over shows up as "stale" or 99. Even reading no bytes at all must clear them.
ConfigRecord staleRecord() {
    ConfigRecord stale{};
    for (int p = 1; p <= configFields; p++) configField(stale, p) = textOf("stale");
    stale.extraValue1 = stale.extraValue2 = 99;
    return stale;
}

TEST(PxDatFormat, RecordFromBytesReadsAnyBytesFieldByField) {
    const std::string x80 = repeated('x', 80);
    // How a long text shifts the rest, in the case of 162: the two fields of 80 use up both runs
    // with their dropped bytes, and 98 of the 100 NULs fill positions 3 to 100. The two NULs left
    // over become the first integer, 0, the bytes 05 06 become the second, 0x0605, and 07 08 stay
    // unread.
    const RecordCase cases[] = {
        {"no bytes", "", {}, 0, 0},
        {"one byte", "A", {{1, "A"}}, 0, 0},
        {"a field of 80 and its NUL",
         x80 + '\0' + "B\0"s + zeros(98) + "\x01\x02\x03\x04"s,
         {{1, x80}, {2, "B"}},
         0x0201,
         0x0403},
        // The 81st byte dropped, its NUL an empty field, every later field one late.
        {"a field of 81", x80 + "Y\0B\0"s + zeros(97) + "\x01\x02\x03\x04"s, {{1, x80}, {3, "B"}}, 0x0201, 0x0403},
        // Two fields of 80: the rest two late, the integers read from the last NULs.
        {"a field of 162", x80 + "#" + x80 + "#" + zeros(100) + "\x05\x06\x07\x08"s, {{1, x80}, {2, x80}}, 0, 0x0605},
        {"ends inside field 3", "a\0b\0cd"s, {{1, "a"}, {2, "b"}, {3, "cd"}}, 0, 0},
        {"ends after the last NUL", zeros(100), {}, 0, 0},
        {"one byte of the first integer", zeros(100) + "\x34"s, {}, 0, 0},
        {"the first integer whole", zeros(100) + "\x34\x12"s, {}, 0x1234, 0},
        {"one byte of the second integer", zeros(100) + "\x34\x12\x7F"s, {}, 0x1234, 0x7F},
        {"bytes past the integers", zeros(100) + "\x01\x00\x02\x00trailing"s, {}, 1, 2},
        {"CR, LF and codes above 127 in a field",
         "\r\n\x01\xFF\0"s + zeros(99) + "\xFF\xFF\x00\x80"s,
         {{1, "\r\n\x01\xFF"}},
         -1,
         INT16_MIN},
        {"the last field and the integers", zeros(99) + "EXE\0\x34\x12\xFE\xFF"s, {{100, "EXE"}}, 0x1234, -2},
        // 9,000 bytes without a NUL: 100 fields of 80, each 81st byte
        // dropped, make 8,100; the integers are the next four.
        {"longer than any record can take", repeated('z', 9000), {}, 0x7A7A, 0x7A7A, repeated('z', 80)},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Indexed by position like the record, hence one element more than there are fields;
        // element 0 is not used.
        std::string expected[configFields + 1];
        for (int p = 1; p <= configFields; p++) expected[p] = c.everyOtherText;
        // Must come after the loop that fills in everyOtherText, which would otherwise overwrite
        // these texts.
        for (const auto& [position, value] : c.texts) expected[position] = value;
        ConfigRecord record = staleRecord();
        recordFromBytes(bytesOf(c.bytes), c.bytes.size(), record);
        for (int p = 1; p <= configFields; p++)
            EXPECT_EQ(textString(configField(record, p)), expected[p]) << "position " << p;
        EXPECT_EQ(record.extraValue1, c.extraValue1);
        EXPECT_EQ(record.extraValue2, c.extraValue2);
    }
}

// ---------------------------------------------------------------------------
// The bytes that a record gives, against the tests' builder of the file
// from its documented layout.

TEST(PxDatFormat, ConfigBytesWriteEveryFieldInFileOrderThenTheIntegers) {
    const struct {
        const char* what;
        // Fields by name; those not listed are empty in the expected file.
        std::vector<PxDatField> fields;
        int extraValue1, extraValue2;
    } cases[] = {
        {"the empty record: 104 NULs", {}, 0, 0},
        {"a field at each end and the integers",
         {{"slmailPath", "C:\\SLMAIL"}, {"recompressExtension", "ZIP"}},
         0x1234,
         -2},
        {"an entry of each list and of the archive table",
         {{"rejectExtensions[22]", "EXE"},
          {"rejectNames[1]", "FILE_ID.DIZ"},
          {"acceptExtensions[3]", "TXT"},
          {"archiveExtension[8]", "ARJ"},
          {"integrityCommand[8]", "ARJ T %1"},
          {"decompressCommand[1]", "PKUNZIP %1"}},
         INT16_MIN,
         INT16_MAX},
        {"80 characters in a field", {{"dizAppendText", digits(80)}}, 1, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PxDat dat = pxDatOf(c.fields, c.extraValue1, c.extraValue2);
        ConfigRecord record{};
        // The record takes its texts from the same PxDat that gives the expected bytes, position
        // by position, so the two sides can differ just in how they are laid out as bytes.
        for (int p = 1; p <= configFields; p++) configField(record, p) = text(dat.texts[p]);
        record.extraValue1 = static_cast<int16_t>(c.extraValue1);
        record.extraValue2 = static_cast<int16_t>(c.extraValue2);
        // One byte beyond the greatest size of a record serves as a guard; the check after the
        // write shows that it was left alone.
        unsigned char bytes[configFileCapacity + 1];
        bytes[configFileCapacity] = 0xAA;
        size_t count = configBytes(record, bytes);
        // Just the first count bytes are compared. The rest of the buffer was not set before the
        // call, so nothing may be read from it.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), count), pxDatBytesOf(dat));
        EXPECT_EQ(bytes[configFileCapacity], 0xAA);
    }
    ConfigRecord full{};
    for (int p = 1; p <= configFields; p++) configField(full, p) = text(repeated('w', 80));
    unsigned char bytes[configFileCapacity];
    // The greatest record: 100 fields of 80 characters and a NUL make 8,100 bytes, and two
    // integers add 4. The buffer has exactly that size, so configFileCapacity is enough for any
    // record, with no room to spare.
    EXPECT_EQ(configBytes(full, bytes), 8104u);
    EXPECT_EQ(configFileCapacity, 8104u);
}

// ---------------------------------------------------------------------------
// Exactly a whole record, as a file of kept settings must be.

TEST(PxDatFormat, WholeRecordIsAHundredFieldsOfAtMost80AndTwoIntegers) {
    // The longest whole record, 8,104 bytes. The cases below add a byte to it or take one away to
    // test both sides of that size.
    const std::string full = [] {
        std::string s;
        for (int p = 1; p <= configFields; p++) s += digits(80) + '\0';
        return s + "\x01\x02\x03\x04"s;
    }();
    // The field of 81 shows why the byte count alone cannot decide. Its 184 bytes would be used up
    // exactly: 80 kept and one dropped, 99 NULs for positions 2 to 100, then one NUL and 01 02 03
    // as the integers. It must be refused because a field was too long. With 105 NULs, on the
    // other hand, every field and integer is whole and the one byte left over is the reason.
    const struct {
        const char* what;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"the empty record", zeros(104), true},
        {"every field of 80", full, true},
        {"texts and integers of every code", "\r\n\xFF\0"s + zeros(99) + "\xFF\xFF\xFF\xFF"s, true},
        {"no bytes", "", false},
        {"the texts without the integers", zeros(100), false},
        {"three bytes of the integers", zeros(103), false},
        {"a byte past the integers", zeros(105), false},
        {"a field of 81", digits(81) + zeros(100) + "\x01\x02\x03"s, false},
        {"the last field cut short", zeros(99) + "abc", false},
        {"every field of 80 and a byte more", full + "x", false},
        {"every field of 80, the last integer cut", full.substr(0, full.size() - 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isWholeRecord(bytesOf(c.bytes), c.bytes.size()), c.whole);
    }
}

}  // namespace
