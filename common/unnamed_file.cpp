/*
 * Helpers for putting a finished file under a name: randomPart supplies digits for a name, and
 * linkUnnamedFile hard-links the file open on a descriptor. Neither keeps state between calls.
 */
#include "common/unnamed_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

void randomPart(char* out, int salt) {
    unsigned long long random = 0;
    // GRND_NONBLOCK fails instead of waiting for the system's randomness; the clock, process id
    // and salt then stand in.
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        random = static_cast<unsigned long long>(now.tv_nsec) * 1000003ULL +
                 static_cast<unsigned long long>(getpid()) * 2654435761ULL + static_cast<unsigned>(salt);
    }
    int n = 0;
    for (int shift = 60; shift >= 0; shift -= 4) out[n++] = "0123456789abcdef"[(random >> shift) & 0xF];
    out[n] = 0;
}

Failure linkUnnamedFile(int handle, int directory, const char* name) {
    // "/proc/self/fd/N", built without the formatted output of the library.
    char self[32] = "/proc/self/fd/";
    int n = 14;
    char digits[12];
    int count = 0;
    for (int value = handle; value > 0 || count == 0; value /= 10)
        digits[count++] = static_cast<char>('0' + value % 10);
    while (count > 0) self[n++] = digits[--count];
    self[n] = 0;
    // The /proc entry is a symbolic link: AT_SYMLINK_FOLLOW names the file behind it, not the link
    // itself.
    int named = linkat(AT_FDCWD, self, directory, name, AT_SYMLINK_FOLLOW);
    // Without /proc, a user who may link any file links it directly.
    if (named != 0 && errno == ENOENT) named = linkat(handle, "", directory, name, AT_EMPTY_PATH);
    return named == 0 ? Failure{} : failureOf(errno);
}
