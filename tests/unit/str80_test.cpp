// Str80 and its operations: every result keeps to 80 characters, numbers
// as text are exactly 6 characters, and textToNumber accepts only an
// optional minus sign and one to five digits up to 32767.
#include <gtest/gtest.h>

#include <string>

#include "common/str80.h"
#include "tests/support/case_names.h"
#include "tests/support/scripted.h"

namespace {

// The size goes along with the pointer, so bytes behind a NUL still reach textOfBytes and a test
// can show what becomes of them. The cast hands codes from 0x80 up over as unsigned bytes.
Str80 text(const std::string& s) {
    return textOfBytes(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
}

// Results are compared as std::string, so these checks do not lean on the operator== of Str80,
// which has a table of its own below.
std::string str(const Str80& s) { return textString(s); }

// Two texts of 50 make 100 characters, 20 more than a Str80 keeps.
const std::string fifty(50, 'a');
const std::string eighty(80, 'z');

// ---------------------------------------------------------------------------

struct JoinCase {
    std::string a, b, joined;
};

// GoogleTest finds PrintTo through the namespace of its argument, so it has to stay beside
// JoinCase; without it a failing parameter is shown as raw bytes.
void PrintTo(const JoinCase& c, std::ostream* out) { *out << spelledText(c.a) << " and " << spelledText(c.b); }

class Str80Join : public ::testing::TestWithParam<JoinCase> {};

// Each pair is joined twice, once into a separate result and once over its own first operand, and
// both must give the same text.
TEST_P(Str80Join, KeepsTheFirst80Characters) {
    const JoinCase& c = GetParam();
    EXPECT_EQ(str(join(text(c.a), text(c.b))), c.joined);
    // In place: the target is the first text itself.
    Str80 target = text(c.a);
    target = join(target, text(c.b));
    EXPECT_EQ(str(target), c.joined);
}

// The cut falls inside the second text: 50 a's leave room for 30 of the 50 b's, 79 y's leave room
// for the "1" of "12", and a full text takes nothing more. An empty first text leaves room for all
// 80.
INSTANTIATE_TEST_SUITE_P(Str80Ops, Str80Join,
                         ::testing::Values(JoinCase{"", "", ""}, JoinCase{"ab", "", "ab"}, JoinCase{"", "cd", "cd"},
                                           JoinCase{"ab", "cd", "abcd"},
                                           JoinCase{fifty, std::string(50, 'b'), fifty + std::string(30, 'b')},
                                           JoinCase{eighty, "x", eighty},
                                           JoinCase{std::string(79, 'y'), "12", std::string(79, 'y') + "1"},
                                           JoinCase{"", eighty, eighty}),
                         nameOfCase);

// ---------------------------------------------------------------------------

struct OneTextCase {
    // Only a label for messages; the function that runs is the one in apply, so the two must be
    // kept in step by hand.
    const char* operation;
    // An operation fits this table only if it takes one const Str80& and returns a Str80 by value.
    Str80 (*apply)(const Str80&);
    std::string input, result;
};

void PrintTo(const OneTextCase& c, std::ostream* out) { *out << c.operation << " of " << spelledText(c.input); }

class Str80OneText : public ::testing::TestWithParam<OneTextCase> {};

TEST_P(Str80OneText, Result) {
    const OneTextCase& c = GetParam();
    EXPECT_EQ(str(c.apply(text(c.input))), c.result) << c.operation << " of \"" << c.input << "\"";
}

// Only the space is trimmed: "\t ab" stays whole because a tab comes first, and "ab\t " loses its
// last space and stops at the tab. For toUpper a range one code too wide would show: '`' (0x60)
// less 0x20 would turn into '@', and '{' (0x7B) into '['.
INSTANTIATE_TEST_SUITE_P(
    Str80Ops, Str80OneText,
    ::testing::Values(OneTextCase{"trimLeft", trimLeft, "  ab  ", "ab  "}, OneTextCase{"trimLeft", trimLeft, "   ", ""},
                      OneTextCase{"trimLeft", trimLeft, "", ""}, OneTextCase{"trimLeft", trimLeft, "\t ab", "\t ab"},
                      OneTextCase{"trimLeft", trimLeft, " \tab", "\tab"},
                      OneTextCase{"trimRight", trimRight, "  ab  ", "  ab"},
                      OneTextCase{"trimRight", trimRight, "   ", ""}, OneTextCase{"trimRight", trimRight, "", ""},
                      OneTextCase{"trimRight", trimRight, "ab\t", "ab\t"},
                      OneTextCase{"trimRight", trimRight, "ab\t ", "ab\t"},
                      OneTextCase{"toUpper", toUpper, "abc xyz", "ABC XYZ"},
                      // The neighbours of a and z, digits and accented letters stay.
                      OneTextCase{"toUpper", toUpper, "`{@[09", "`{@[09"},
                      OneTextCase{"toUpper", toUpper, "\x81\x82\x84\xe9", "\x81\x82\x84\xe9"},
                      OneTextCase{"toUpper", toUpper, "MiXeD.mOd", "MIXED.MOD"}),
    nameOfCase);

// ---------------------------------------------------------------------------

struct PartCase {
    std::string s;
    // Positions count from 1, so start 1 is the first character.
    int start, count;  // midText; rightText uses count as n when start is 0
    std::string result;
};

void PrintTo(const PartCase& c, std::ostream* out) {
    *out << spelledText(c.s) << " from " << c.start << " count " << c.count;
}

class Str80MidText : public ::testing::TestWithParam<PartCase> {};

TEST_P(Str80MidText, Result) {
    const PartCase& c = GetParam();
    EXPECT_EQ(str(midText(text(c.s), c.start, c.count)), c.result);
}

// From 2 with count 3 takes positions 2, 3 and 4 of "hello", "ell". A count past the end gives
// what is left, so 4 with 10 is "lo", and a start just behind the last character gives the empty
// text.
INSTANTIATE_TEST_SUITE_P(Str80Ops, Str80MidText,
                         ::testing::Values(PartCase{"hello", 1, 2, "he"}, PartCase{"hello", 2, 3, "ell"},
                                           PartCase{"hello", 4, 10, "lo"}, PartCase{"hello", 5, 1, "o"},
                                           PartCase{"hello", 6, 1, ""}, PartCase{"hello", 2, 0, ""},
                                           PartCase{"", 1, 5, ""}, PartCase{eighty, 80, 5, "z"},
                                           PartCase{eighty, 1, 80, eighty}),
                         nameOfCase);

class Str80RightText : public ::testing::TestWithParam<PartCase> {};

// Start is not passed on here; the 0 in each row only fills the field.
TEST_P(Str80RightText, Result) {
    const PartCase& c = GetParam();
    EXPECT_EQ(str(rightText(text(c.s), c.count)), c.result);
}

// A count larger than the text gives the whole text, without padding: the last 3 of "hi" are "hi".
INSTANTIATE_TEST_SUITE_P(Str80Ops, Str80RightText,
                         ::testing::Values(PartCase{"song.mod", 0, 3, "mod"}, PartCase{"hello", 0, 5, "hello"},
                                           PartCase{"hi", 0, 3, "hi"}, PartCase{"hello", 0, 0, ""},
                                           PartCase{"", 0, 3, ""}, PartCase{"abc", 0, 1, "c"}),
                         [](const ::testing::TestParamInfo<PartCase>& info) {
                             // The name is made from count and text alone, as PrintTo would also
                             // mention the start that this suite does not use.
                             return caseNameOf("last " + std::to_string(info.param.count) + " of " +
                                               spelledText(info.param.s));
                         });

// ---------------------------------------------------------------------------

TEST(Str80Values, CharTextLengthAndBlanks) {
    EXPECT_EQ(str(charText('A')), "A");
    EXPECT_EQ(str(charText(0xFF)), "\xff");
    EXPECT_EQ(length(charText(0)), 0);  // the code 0 gives the empty text
    EXPECT_EQ(length(emptyText()), 0);
    EXPECT_EQ(length(text(eighty)), 80);
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // stays valid throughout the call.
    EXPECT_EQ(str(textOf(std::string(100, 'q').c_str())), std::string(80, 'q'));
    // The explicit 5 is needed: built from the bare literal, the string would end at the NUL and
    // "cd" would never be passed in.
    EXPECT_EQ(str(text(std::string("ab\0cd", 5))), "ab");  // a NUL ends the text
    EXPECT_EQ(str(blanks(3)), "   ");
    EXPECT_EQ(str(blanks(0)), "");
    // A negative count acts like 0, and one above 80 is cut to 80.
    EXPECT_EQ(str(blanks(-4)), "");
    EXPECT_EQ(str(blanks(200)), std::string(80, ' '));
}

// The source is changed after the copy is made; if both shared their characters, the copy would
// read "Xriginal" too.
TEST(Str80Values, AssignmentCopiesTheWholeValue) {
    Str80 source = text("original");
    Str80 copy = source;
    source.text[0] = 'X';
    EXPECT_EQ(str(copy), "original");
    EXPECT_EQ(str(source), "Xriginal");
}

struct EqualityCase {
    std::string a, b;
    bool equal;
};

void PrintTo(const EqualityCase& c, std::ostream* out) { *out << spelledText(c.a) << " and " << spelledText(c.b); }

class Str80Equality : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(Str80Equality, SameCodesInTheSameOrder) {
    const EqualityCase& c = GetParam();
    // The outcome of == is compared with a bool, so one body covers equal and unequal pairs.
    EXPECT_EQ(text(c.a) == text(c.b), c.equal) << "\"" << c.a << "\" and \"" << c.b << "\"";
}

// "abc" and "abcd" stand in both orders, because a comparison that stops at the end of one operand
// would call a text equal to its own beginning.
INSTANTIATE_TEST_SUITE_P(Str80Ops, Str80Equality,
                         ::testing::Values(EqualityCase{"", "", true}, EqualityCase{"abc", "abc", true},
                                           EqualityCase{"abc", "ABC", false}, EqualityCase{"abc", "abcd", false},
                                           EqualityCase{"abcd", "abc", false}, EqualityCase{"", " ", false},
                                           EqualityCase{eighty, eighty, true}),
                         nameOfCase);

TEST(Str80Values, EqualityLooksOnlyUpToTheNul) {
    Str80 a = text("same");
    Str80 b = text("same");
    // "same" fills indexes 0 to 3 and its NUL is at 4, so index 6 lies behind the end. Comparing
    // the whole arrays would find 'x' against 'y' and fail.
    a.text[6] = 'x';
    b.text[6] = 'y';
    EXPECT_TRUE(a == b);
}

// ---------------------------------------------------------------------------

struct NumberCase {
    // The input for textToNumber, but the expected output for numberText.
    std::string s;
    int16_t value;
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << spelledText(c.s); }

class Str80TextToNumber : public ::testing::TestWithParam<NumberCase> {};

// A refused text gives 0 just as "0" does, so a caller cannot tell the two apart by the result.
TEST_P(Str80TextToNumber, Value) { EXPECT_EQ(textToNumber(text(GetParam().s)), GetParam().value) << GetParam().s; }

// The range must be checked before narrowing to 16 bits: 65537 would otherwise wrap to 1. Digits
// are counted, not only valued, so "012345" is refused although 12345 fits. "-32768" is refused
// too, although int16_t can hold it.
INSTANTIATE_TEST_SUITE_P(Str80Ops, Str80TextToNumber,
                         ::testing::Values(NumberCase{"0", 0}, NumberCase{"7", 7}, NumberCase{"22", 22},
                                           NumberCase{"32767", 32767}, NumberCase{"00042", 42},
                                           NumberCase{"-32767", -32767}, NumberCase{"-1", -1}, NumberCase{"-00001", -1},
                                           NumberCase{"-12345", -12345},
                                           // Not numbers, or out of range: 0.
                                           NumberCase{"32768", 0}, NumberCase{"-32768", 0}, NumberCase{"99999", 0},
                                           NumberCase{"65537", 0}, NumberCase{"+1", 0}, NumberCase{"-", 0},
                                           NumberCase{"", 0}, NumberCase{" ", 0}, NumberCase{" 1", 0},
                                           NumberCase{"1 ", 0}, NumberCase{"123456", 0}, NumberCase{"012345", 0},
                                           NumberCase{"-123456", 0}, NumberCase{"1-2", 0}, NumberCase{"--1", 0},
                                           NumberCase{"12a", 0}, NumberCase{"1.5", 0}),
                         nameOfCase);

class Str80NumberText : public ::testing::TestWithParam<NumberCase> {};

// The table reads the other way here: the value and its six characters.
TEST_P(Str80NumberText, SixCharactersSignBeforeTheDigits) {
    EXPECT_EQ(str(numberText(GetParam().value)), GetParam().s) << GetParam().value;
}

// Blanks fill up from the left and the sign stands right before the digits, so -5 is four blanks
// and "-5". The value -32768 fills all six places, and its positive counterpart does not fit
// int16_t. Since textToNumber refuses leading blanks, a padded result such as "    22" does not
// read back until it is trimmed.
INSTANTIATE_TEST_SUITE_P(Str80Ops, Str80NumberText,
                         ::testing::Values(NumberCase{"     0", 0}, NumberCase{"     9", 9}, NumberCase{"    22", 22},
                                           NumberCase{"    -5", -5}, NumberCase{"    -1", -1},
                                           NumberCase{" 10000", 10000}, NumberCase{"-10000", -10000},
                                           NumberCase{" 32767", 32767}, NumberCase{"-32767", -32767},
                                           NumberCase{"-32768", -32768}),
                         [](const ::testing::TestParamInfo<NumberCase>& info) {
                             // Named by the value, which is the input here, while s is the
                             // expected result.
                             return caseNameOf("value " + spelledText(std::to_string(info.param.value)));
                         });

}  // namespace
