/*
 * Prepares a directory that root shares with another user, and hands names over by changing their
 * owner.
 */
#include "tests/support/shared_with_stranger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/unprivileged.h"

void SharedWithStranger::SetUp() {
    // The fresh directory first, so that TearDown finds what it undoes
    // even when the test is skipped.
    InFreshDirectory::SetUp();
    // A fatal failure in the base only returns from the base's SetUp.
    if (HasFatalFailure()) return;
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the stranger is another user";
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
}

bool giveToStranger(const std::string& path) {
    struct stat info {};
    bool given = true;
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::error_code error;
        // Links to directories are not followed, so the walk stays inside path; an error ends it
        // and is checked below.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error))
            given = lchown(entry.path().c_str(), unprivilegedId, unprivilegedId) == 0 && given;
        given = given && !error;
    }
    return lchown(path.c_str(), unprivilegedId, unprivilegedId) == 0 && given;
}
