/*
 * Saves the current directory before entering a temporary one, and goes back to it before removing
 * the temporary one.
 */
#include "tests/support/fresh_directory.h"

#include <unistd.h>

void InFreshDirectory::SetUp() {
    ASSERT_NE(getcwd(oldDirectory, sizeof oldDirectory), nullptr);
    directory = makeTempDir(inMemory);
    ASSERT_FALSE(directory.empty());
    ASSERT_EQ(chdir(directory.c_str()), 0);
}

void InFreshDirectory::TearDown() {
    EXPECT_EQ(chdir(oldDirectory), 0);
    removeTempDir(directory);
}
