/*
 * Adds the directory "up" to each fresh test directory and keeps at most one handle on it, closed
 * by the next openUp or by TearDown.
 */
#include "tests/support/upload_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void InUploadDirectory::SetUp() {
    InFreshDirectory::SetUp();
    ASSERT_EQ(mkdir("up", 0755), 0);
}

void InUploadDirectory::TearDown() {
    if (handle >= 0) close(handle);
    handle = -1;
    InFreshDirectory::TearDown();
}

int InUploadDirectory::openUp() {
    if (handle >= 0) close(handle);
    handle = open("up", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return handle;
}
