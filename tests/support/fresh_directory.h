// Unit tests that work on files: each runs in a fresh empty directory of
// its own, made the current directory, and removed afterwards.
#pragma once
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/support/temp_directory.h"

class InFreshDirectory : public ::testing::Test {
protected:
    // inMemory: see makeTempDir.
    explicit InFreshDirectory(bool inMemory = false) : inMemory(inMemory) {}
    void SetUp() override;
    void TearDown() override;
    std::string directory;

private:
    bool inMemory;
    char oldDirectory[PATH_MAX] = {0};
};
