// Names as messages show them: every control code (C0, DEL, C1) and every
// byte that is not UTF-8 becomes '?', everything else stays as it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/shown_name.h"
#include "tests/support/case_names.h"

namespace {

std::string shown(const std::string& text) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) return "(no stream)";
    writeShownText(out, text.data(), text.size());
    std::fclose(out);
    std::string got(buffer, size);
    std::free(buffer);
    return got;
}

struct ShownCase {
    const char* what;
    std::string given;
    std::string shown;
};

void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.what; }

class ShownNames : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownNames, ShowNoControlCode) { EXPECT_EQ(shown(GetParam().given), GetParam().shown); }

const ShownCase shownCases[] = {
    {"plain path", "/srv/up/PX.DAT", "/srv/up/PX.DAT"},
    {"escape sequence and bell", "\x1b[2J\x1b]0;pwn\a", "?[2J?]0;pwn?"},
    {"new line and carriage return", "a\nb\rc", "a?b?c"},
    {"every C0 code and DEL", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"
                                          "\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f"),
     std::string(32, '?')},
    {"a NUL inside", std::string("a\0b", 3), "a?b"},
    {"C1 as UTF-8", "\xc2\x80x\xc2\x9b" "1m", "?x?1m"},
    {"no-break space and letters", "\xc2\xa0\xc3\xa9\xe2\x94\x80\xf0\x9f\x8e\xb5",
     "\xc2\xa0\xc3\xa9\xe2\x94\x80\xf0\x9f\x8e\xb5"},
    {"a lone CSI byte", "\x9b" "2J", "?2J"},
    {"sequence cut short", "\xe2\x94", "??"},
    {"overlong slash", "\xc0\xaf", "??"},
    {"surrogate", "\xed\xa0\x80", "???"},
    {"past the last code point", "\xf4\x90\x80\x80", "????"},
};

INSTANTIATE_TEST_SUITE_P(Names, ShownNames, ::testing::ValuesIn(shownCases), nameOfCase);

TEST(ShownName, ANameEndsAtItsNul) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    writeShownName(out, "up\ndir");
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size), "up?dir");
    std::free(buffer);
}

}  // namespace
