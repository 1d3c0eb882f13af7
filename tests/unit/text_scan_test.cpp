// The rule of a line, a byte at a time over bytes in memory, one line after
// the other: its text, how it ended, and where the next line begins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_scan.h"
#include "tests/support/scripted.h"

namespace {

using namespace std::string_literals;

std::string digits(int count) {
    std::string s;
    for (int i = 0; i < count; i++) s += static_cast<char>('0' + i % 10);
    return s;
}

enum LineEnd { lineEnded, lineTooLong, bytesEnded };

struct LineStep {
    std::string text;
    LineEnd end;
    size_t atAfter;  // directly after the last byte taken
};

struct LineCase {
    const char* what;
    std::string bytes;
    std::vector<LineStep> steps;
};

// The next line from at: bytes handed over until the rule ends the line or
// the bytes end.
LineEnd scanLine(const std::string& bytes, size_t& at, Str80& target) {
    TextScan scan = startScan(target);
    while (at < bytes.size()) {
        ScanStep step = scanLineByte(scan, target, static_cast<unsigned char>(bytes[at++]));
        if (step == scanEnded) return lineEnded;
        if (step == scanTooLong) return lineTooLong;
    }
    return bytesEnded;
}

TEST(LineRule, TextEndAndWhereTheNextLineBegins) {
    const LineCase cases[] = {
        {"LFs skipped", "\n\nAB\r", {{"AB", lineEnded, 5}}},
        {"ten bytes, no CR or NUL", "0123456789", {{"0123456789", bytesEnded, 10}}},
        {"NUL ends the line", "ab\0cd\r"s, {{"ab", lineEnded, 3}, {"cd", lineEnded, 6}}},
        {"CR LF", "a\r\nb\r", {{"a", lineEnded, 2}, {"b", lineEnded, 5}}},
        {"79 characters and CR", digits(79) + "\r", {{digits(79), lineEnded, 80}}},
        // 80 characters end too long before the CR is taken.
        {"80 characters and CR", digits(80) + "\r", {{digits(80), lineTooLong, 80}, {"", lineEnded, 81}}},
        // An LF as the 80th byte: one more character is kept.
        {"LF in the 80th byte", digits(79) + "\nXYZ\r", {{digits(79) + "X", lineTooLong, 81}, {"YZ", lineEnded, 84}}},
        {"LFs count towards the 80 bytes",
         std::string(40, '\n') + digits(50),
         {{digits(40), lineTooLong, 80}, {digits(50).substr(40), bytesEnded, 90}}},
        {"no bytes", "", {{"", bytesEnded, 0}}},
        {"control codes and codes above 127 kept",
         "\x01\t\x1b\x7f\x80\xff\r",
         {{"\x01\t\x1b\x7f\x80\xff", lineEnded, 7}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        size_t at = 0;
        int step = 0;
        for (const LineStep& expected : c.steps) {
            SCOPED_TRACE("line " + std::to_string(++step));
            Str80 target = textOf("left over from before");
            EXPECT_EQ(scanLine(c.bytes, at, target), expected.end);
            EXPECT_EQ(textString(target), expected.text);
            EXPECT_EQ(at, expected.atAfter);
        }
    }
}

}  // namespace
