// The fields by name: every field is found by its own name in any case of
// its letters, and nothing else is found.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "setup/settings/fields.h"

namespace {

std::string inCase(const std::string& name, int (*change)(int)) {
    std::string changed = name;
    for (char& c : changed) c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return changed;
}

TEST(FieldNames, EveryFieldIsFoundByItsNameInAnyCase) {
    for (int position = 1; position <= settingCount; position++) {
        const std::string name = settingName(position);
        ASSERT_FALSE(name.empty()) << position;
        EXPECT_EQ(findSetting(name.c_str()), position) << name;
        EXPECT_EQ(findSetting(inCase(name, toupper).c_str()), position) << name;
        EXPECT_EQ(findSetting(inCase(name, tolower).c_str()), position) << name;
    }
}

TEST(FieldNames, WhatNamesNoFieldIsNotFound) {
    for (const char* name : {"", "Path to", "Path to SLMAIL ", " Path to SLMAIL", "Rejected extension 23",
                             "Rejected extension 0", "Archive type 9 extension", "zzz", "\x7f"})
        EXPECT_EQ(findSetting(name), 0) << name;
}

}  // namespace
