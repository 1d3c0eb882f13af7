// Names as messages show them: every control code (C0, DEL, C1) and every
// byte that is not UTF-8 becomes '?', everything else stays as it is; the
// same on a stream, in memory and on a file descriptor (as a signal
// handler writes it).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text/shown_name.h"
#include "platform/system/whole_buffer.h"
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

// What writeShownNameTo wrote, read back from a file in memory.
std::string shownOnDescriptor(const std::string& name) {
    int handle = memfd_create("shown", MFD_CLOEXEC);
    if (handle < 0) return "(no file)";
    writeShownNameTo(handle, name.c_str());
    std::string got;
    char buffer[512];
    ssize_t n;
    off_t at = 0;
    while ((n = pread(handle, buffer, sizeof buffer, at)) > 0) {
        got.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    close(handle);
    return got;
}

std::string shownInMemory(const std::string& text) {
    char buffer[512];
    size_t taken = copyShownText(buffer, sizeof buffer, text.data(), text.size());
    if (taken != text.size()) return "(cut after " + std::to_string(taken) + ")";
    return buffer;
}

TEST_P(ShownNames, ShowNoControlCode) {
    EXPECT_EQ(shown(GetParam().given), GetParam().shown);
    EXPECT_EQ(shownInMemory(GetParam().given), GetParam().shown);
    // A name ends at its first NUL.
    const std::string name = GetParam().given.substr(0, GetParam().given.find('\0'));
    EXPECT_EQ(shownOnDescriptor(name), shown(name));
}

const ShownCase shownCases[] = {
    {"plain path", "/srv/up/PX.DAT", "/srv/up/PX.DAT"},
    {"escape sequence and bell", "\x1b[2J\x1b]0;pwn\a", "?[2J?]0;pwn?"},
    {"new line and carriage return", "a\nb\rc", "a?b?c"},
    {"every C0 code and DEL",
     std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"
                 "\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f"),
     std::string(32, '?')},
    {"a NUL inside", std::string("a\0b", 3), "a?b"},
    {"C1 as UTF-8",
     "\xc2\x80x\xc2\x9b"
     "1m",
     "?x?1m"},
    {"no-break space and letters", "\xc2\xa0\xc3\xa9\xe2\x94\x80\xf0\x9f\x8e\xb5",
     "\xc2\xa0\xc3\xa9\xe2\x94\x80\xf0\x9f\x8e\xb5"},
    {"a lone CSI byte",
     "\x9b"
     "2J",
     "?2J"},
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
    EXPECT_EQ(shownOnDescriptor("up\ndir"), "up?dir");
}

// In memory, what does not fit is left off a whole character at a time: a
// character is never cut in two, and the count taken says where to go on.
TEST(ShownName, WhatDoesNotFitIsLeftOffWholeCharacters) {
    struct Case {
        const char* what;
        std::string text;
        size_t capacity;
        std::string shown;
        size_t taken;
    };
    const Case cases[] = {
        {"room for all", "ab\x1b", 4, "ab?", 3},
        {"a letter of two bytes that does not fit", "ab\xc3\xa9", 4, "ab", 2},
        {"a letter of four bytes that fits", "\xf0\x9f\x8e\xb5x", 5, "\xf0\x9f\x8e\xb5", 4},
        {"a C1 code of two bytes takes one",
         "\xc2\x9b"
         "ab",
         3, "?a", 3},
        {"room for the NUL only", "abc", 1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char buffer[16];
        std::memset(buffer, 'Z', sizeof buffer);
        size_t taken = copyShownText(buffer, c.capacity, c.text.data(), c.text.size());
        EXPECT_EQ(std::string(buffer), c.shown);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(buffer[c.capacity], 'Z');  // nothing written past the room
    }
}

// On the text screen a name shows by its characters as code page 437
// has them, one cell each, never as the glyphs of its bytes; what shows as
// '?' in any message shows so there too, and so does a character that
// code page 437 lacks.
TEST(ShownName, OnTheScreenAsCodePage437) {
    struct Case {
        const char* what;
        std::string text;
        std::string codes;
    };
    const Case cases[] = {
        {"ASCII and the marks of keys", "<O>/PX.DAT", "<O>/PX.DAT"},
        {"u with diaeresis", "Knoten-\xc3\xbc.dat", "Knoten-\x81.dat"},
        {"box drawing and Greek", "\xe2\x94\x80\xce\xb1", "\xc4\xe0"},
        {"the glyphs of codes below 0x20 and of 0x7F", "\xe2\x98\xba\xe2\x8c\x82", "\x01\x7f"},
        {"no-break space", "a\xc2\xa0z", "a\xffz"},
        {"euro sign and a note, not in the code page", "\xe2\x82\xac\xf0\x9f\x8e\xb5", "??"},
        {"escape sequence and new line", "\x1b[2J\n", "?[2J?"},
        {"C1 as UTF-8",
         "\xc2\x9b"
         "1m",
         "?1m"},
        {"bytes that are not UTF-8", "\xfc\xe2\x94", "???"},
        {"a NUL inside", std::string("a\0b", 3), "a?b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char codes[32];
        std::memset(codes, 'Z', sizeof codes);
        size_t n = copyShownCodes(codes, sizeof codes, c.text.data(), c.text.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(codes), n), c.codes);
    }
}

// No more codes than the room holds, and nothing written past it.
TEST(ShownName, OnTheScreenNoCodePastTheRoom) {
    unsigned char codes[8];
    std::memset(codes, 'Z', sizeof codes);
    const std::string text =
        "\xc3\xbc\x1b"
        "abc";
    EXPECT_EQ(copyShownCodes(codes, 3, text.data(), text.size()), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(codes), 4), "\x81?aZ");
}

// A name longer than the piece the descriptor writer shows at a time,
// letters of several bytes across every piece's end, arrives whole.
TEST(ShownName, LongNameReachesTheDescriptorWhole) {
    std::string name;
    for (int i = 0; i < 300; i++) name += i % 7 == 0 ? "\x1b" : "\xe2\x94\x80";
    EXPECT_EQ(shownOnDescriptor(name), shown(name));
    EXPECT_GT(shown(name).size(), 700u);
}

}  // namespace
