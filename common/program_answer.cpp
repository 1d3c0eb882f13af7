#include "common/program_answer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int answerOnOutput(const char* program, const char* text, const char* what) {
    errno = 0;
    std::fputs(text, stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    tellNotWritten(stderr, program, what, errno);
    return 1;
}

void tellNotWritten(std::FILE* messages, const char* program, const char* what, int error) {
    std::fprintf(messages, "%s: the %s could not be written: %s\n", program, what,
                 error != 0 ? std::strerror(error) : "write error");
}
