// The stranger of the race tests and benchmarks: becomes the unprivileged
// user (when started by root), goes into DIRECTORY and exchanges the two
// names there (each may be a path below DIRECTORY) with one system call,
// over and over, as fast as the system lets it, until it is killed.
//
//   stranger_swapper DIRECTORY NAME OTHER
//
// Once the first exchange is done it writes "swapping\n" on standard
// output, so that the parent knows the race is on before it starts the
// program under attack. Exit codes, for an exchange that never happened:
// 2 the file system exchanges no names (renameat2 RENAME_EXCHANGE), 1 any
// other failure (the reason on standard error), 126 the user could not be
// taken on, 127 usage.
#include <fcntl.h>
#include <grp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr uid_t strangerId = 65534;  // nobody, as tests/support/unprivileged.h

// The stranger is another user: no supplementary group of root's stays.
bool becomeStranger() {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setgid(strangerId) == 0 && setuid(strangerId) == 0;
}

// One exchange of the two names: 0, or the system's error number.
int exchange(const char* name, const char* other) {
    long done = syscall(SYS_renameat2, AT_FDCWD, name, AT_FDCWD, other, RENAME_EXCHANGE);
    return done == 0 ? 0 : errno;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: stranger_swapper DIRECTORY NAME OTHER\n", stderr);
        return 127;
    }
    if (!becomeStranger()) {
        std::fprintf(stderr, "stranger_swapper: cannot become user %d: %s\n", static_cast<int>(strangerId),
                     std::strerror(errno));
        return 126;
    }
    if (chdir(argv[1]) != 0) {
        std::fprintf(stderr, "stranger_swapper: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    int error = exchange(argv[2], argv[3]);
    if (error != 0) {
        std::fprintf(stderr, "stranger_swapper: cannot exchange %s and %s: %s\n", argv[2], argv[3],
                     std::strerror(error));
        return error == EINVAL || error == ENOSYS ? 2 : 1;
    }
    // Told with one write straight to the descriptor: nothing waits in a
    // buffer while the loop runs.
    static const char started[] = "swapping\n";
    if (write(STDOUT_FILENO, started, sizeof started - 1) != static_cast<ssize_t>(sizeof started - 1)) return 1;
    for (;;) exchange(argv[2], argv[3]);
}
