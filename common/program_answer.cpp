/*
 * Writes a text to standard output and turns a failed write into a message and exit code 1.
 */
#include "common/program_answer.h"

#include <cerrno>
#include <cstdio>

#include "common/failure.h"

// The flush brings out errors that buffering would otherwise hide until exit, and errno is cleared
// first so that no stale number is reported as the cause.
int answerOnOutput(const char* program, const char* text, const char* what) {
    errno = 0;
    std::fputs(text, stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    tellNotWritten(stderr, program, what, errno);
    return 1;
}

void tellNotWritten(std::FILE* messages, const char* program, const char* what, int error) {
    // A stream may fail without an error number of the system's.
    Failure why = error != 0 ? failureOf(error) : failureBecause(EIO, "write error");
    std::fprintf(messages, "%s: the %s could not be written: %s\n", program, what, why.reason);
}
