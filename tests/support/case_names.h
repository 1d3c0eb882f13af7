// Names of the cases of parameterised tests, the same in every build and
// readable in ctest's list: a case is named by what its PrintTo says of it
// (or, for a text, by the text), each run of characters other than
// letters and digits made one "_".
//
//   void PrintTo(const EditCase& c, std::ostream* out) { *out << c.what; }
//   INSTANTIATE_TEST_SUITE_P(Pages, PageEdits, ValuesIn(editCases), nameOfCase);
//
// gives Pages/PageEdits.ReachTheRecord/path_the_second_row. Two cases that
// would get the same name stop the test program at its start.
#pragma once
#include <gtest/gtest.h>

#include <string>

std::string caseNameOf(const std::string& words);
// A text as words that survive caseNameOf: "empty", "blank", "minus",
// "80 times z", "hex 81"; letters and digits as they are.
std::string spelledText(const std::string& text);

struct NameOfCase {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return caseNameOf(::testing::PrintToString(info.param));
    }
};
inline constexpr NameOfCase nameOfCase{};
