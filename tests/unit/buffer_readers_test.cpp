// A module of no known format has its first line as its title, read from
// the header in memory by the rule of a line (common/text_scan.h): up to a
// CR or a NUL, the LFs left out, at most 80 bytes taken; each control code
// then a blank, as every title's are.
#include <gtest/gtest.h>

#include <string>

#include "moddesc/moddesc.h"
#include "tests/support/scripted.h"

namespace {

using namespace std::string_literals;

std::string repeated(char c, int n) { return std::string(static_cast<size_t>(n), c); }

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(FirstLineTitle, AModuleOfNoFormatHasItsFirstLineAsTitle) {
    const std::string digits = "0123456789012345678901234567890123456789012345678901234567890123456789012345678";
    ASSERT_EQ(digits.size(), 79u);
    const struct {
        const char* name;
        std::string bytes;
        std::string title;
    } cases[] = {
        {"CR ends it", "Harbour Lights\r\nsecond\r\n", "Harbour Lights"},
        {"NUL ends it", "Title\0more"s, "Title"},
        {"LFs left out", "\n\nA\nB\r", "AB"},
        {"no end in the file", "ten bytes!", "ten bytes!"},
        {"79 characters and CR", digits + "\r", digits},
        {"80 characters, the CR not reached", digits + "X\r", digits + "X"},
        {"more than 80 characters", digits + "XYZ", digits + "X"},
        {"an LF as the 80th byte: one more character", digits + "\nXYZ\r", digits + "X"},
        {"LFs count towards the 80 bytes", repeated('\n', 40) + digits, digits.substr(0, 40)},
        {"control codes and codes above 127", "\x01\t\x1b[2J\x7f\x80\xff\r", "   [2J \x80\xff"},
        {"empty file", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int length = static_cast<int>(c.bytes.size());
        ASSERT_LE(length, headerBytes);
        for (int f = 1; f <= formatCount; f++) ASSERT_FALSE(moduleFormats[f].proves(bytesOf(c.bytes), length));
        EXPECT_EQ(textString(titleOfHeader(bytesOf(c.bytes), length, 0)), c.title);
    }
}

}  // namespace
