// Tests that work on files: each runs in a fresh empty directory of its
// own, made the current directory, and removed afterwards.
#pragma once
#include <gtest/gtest.h>

#include <climits>
#include <string>

class InFreshDirectory : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string directory;

private:
    char oldDirectory[PATH_MAX] = {0};
};

// The whole contents of a file ("" when it cannot be read), and a file
// written with exactly these bytes.
std::string readBytes(const std::string& name);
void writeBytes(const std::string& name, const std::string& bytes);
