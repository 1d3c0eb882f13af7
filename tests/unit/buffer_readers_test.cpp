// The readers of bytes in memory against the file slots' readers on the
// same bytes in a file: PX.DAT's record as readField and readWord read it
// field by field, a module's first line as readLine reads a line. Each
// case is written from the rules of the slots (common/files.h), at the
// edges where a reader of a buffer could part from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/files.h"
#include "moddesc/moddesc.h"
#include "setup/settings/config.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/scripted.h"

namespace {

using namespace std::string_literals;

std::string zeros(int n) { return std::string(static_cast<size_t>(n), '\0'); }
std::string repeated(char c, int n) { return std::string(static_cast<size_t>(n), c); }

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

struct BytesCase {
    const char* name;
    std::string bytes;
};

class BufferAgainstSlots : public InFreshDirectory {
protected:
    void TearDown() override {
        for (int slot = 1; slot <= slotCount; slot++)
            if (fileSlots[slot].mode != slotClosed) closeFile(slot);
        InFreshDirectory::TearDown();
    }
};

// PX.DAT as the slots read it: 100 readField in turn, then readWord for
// the first integer (both 0 unless it is whole) and for the second (a lone
// byte its low byte).
ConfigRecord readThroughSlots(const std::string& bytes) {
    writeBytes("PX.DAT", bytes);
    ConfigRecord record{};
    openRead(1, "PX.DAT");
    EXPECT_EQ(fileStatus, 0);
    for (int position = 1; position <= configFields; position++) readField(1, configField(record, position));
    readWord(1, record.extraValue1);
    if (fileStatus > 0) {
        record.extraValue1 = 0;
        record.extraValue2 = 0;
    } else {
        record.extraValue2 = 0;
        readWord(1, record.extraValue2);
    }
    closeFile(1);
    return record;
}

TEST_F(BufferAgainstSlots, RecordFromBytesIsWhatTheSlotsReadFieldByField) {
    const std::string x80 = repeated('x', 80);
    const BytesCase cases[] = {
        {"empty file", ""},
        {"one byte", "A"},
        {"field of 80 and its NUL", x80 + '\0' + "B\0"s + zeros(98) + "\x01\x02\x03\x04"s},
        {"field of 81: the 81st byte dropped, its NUL an empty field",
         x80 + "Y\0B\0"s + zeros(97) + "\x01\x02\x03\x04"s},
        {"field of 162: two fields of 80, the shift of two", x80 + "#" + x80 + "#" + zeros(100) + "\x05\x06\x07\x08"s},
        {"ends inside field 3", "a\0b\0cd"s},
        {"ends after the last NUL", zeros(100)},
        {"one byte of the first integer", zeros(100) + "\x34"s},
        {"the first integer whole", zeros(100) + "\x34\x12"s},
        {"one byte of the second integer", zeros(100) + "\x34\x12\x7F"s},
        {"bytes past the integers", zeros(100) + "\x01\x00\x02\x00trailing"s},
        {"CR, LF and codes above 127 in a field", "\r\n\x01\xFF\0"s + zeros(99) + "\xFF\xFF\x00\x80"s},
        {"longer than any record can take", repeated('z', 9000)},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRecord slots = readThroughSlots(c.bytes);
        ConfigRecord buffer{};
        for (int position = 1; position <= configFields; position++) configField(buffer, position) = textOf("stale");
        buffer.extraValue1 = buffer.extraValue2 = 99;
        recordFromBytes(bytesOf(c.bytes), c.bytes.size(), buffer);
        for (int position = 1; position <= configFields; position++)
            EXPECT_EQ(textString(configField(buffer, position)), textString(configField(slots, position)))
                << "position " << position;
        EXPECT_EQ(buffer.extraValue1, slots.extraValue1);
        EXPECT_EQ(buffer.extraValue2, slots.extraValue2);
    }
}

// The first line as readLine reads it, control codes then made blanks as
// every title's are.
std::string lineThroughSlots(const std::string& bytes) {
    writeBytes("song.txt", bytes);
    Str80 line{};
    openRead(2, "song.txt");
    EXPECT_EQ(fileStatus, 0);
    readLine(2, line);
    closeFile(2);
    std::string text = textString(line);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return text;
}

TEST_F(BufferAgainstSlots, AModuleOfNoFormatHasTheFirstLineThatReadLineReads) {
    const std::string digits = "0123456789012345678901234567890123456789012345678901234567890123456789012345678";
    ASSERT_EQ(digits.size(), 79u);
    const BytesCase cases[] = {
        {"CR ends it", "Harbour Lights\r\nsecond\r\n"},
        {"NUL ends it", "Title\0more"s},
        {"LFs left out", "\n\nA\nB\r"},
        {"no end in the file", "ten bytes!"},
        {"79 characters and CR", digits + "\r"},
        {"80 characters, the CR not reached", digits + "X\r"},
        {"more than 80 characters", digits + "XYZ"},
        {"an LF as the 80th byte: one more character", digits + "\nXYZ\r"},
        {"LFs count towards the 80 bytes", repeated('\n', 40) + digits},
        {"control codes and codes above 127", "\x01\t\x1b[2J\x7f\x80\xff\r"},
        {"empty file", ""},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(c.name);
        int length = static_cast<int>(c.bytes.size());
        ASSERT_LE(length, headerBytes);
        for (int f = 1; f <= formatCount; f++) ASSERT_FALSE(moduleFormats[f].proves(bytesOf(c.bytes), length));
        EXPECT_EQ(textString(titleOfHeader(bytesOf(c.bytes), length, 0)), lineThroughSlots(c.bytes));
    }
}

}  // namespace
