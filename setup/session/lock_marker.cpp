#include "setup/session/lock_marker.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace {

// What the marker's thread is given: the directory to mark, where it
// tells whether the marker is held, where it hears that it may go.
struct MarkerStart {
    int directory;
    int told;
    int release;
};

// The system's close_range, where it has one (called by its number: not
// every C library names it).
bool closeRange(unsigned first, unsigned last, unsigned flags) {
#ifdef SYS_close_range
    return syscall(SYS_close_range, first, last, flags) == 0;
#else
    (void)first;
    (void)last;
    (void)flags;
    return false;
#endif
}

// Every other descriptor of the table the thread got goes: it keeps
// nothing of the program's open (no lock, no terminal, no pipe) beyond the
// program's own closes. The highest range goes first, with the table made
// the thread's own; below the highest kept, the table is the thread's
// already.
bool closeAllBut(const MarkerStart& start) {
    int keep[] = {start.directory, start.told, start.release};
    std::sort(keep, keep + 3);
    if (closeRange(static_cast<unsigned>(keep[2]) + 1, ~0U, CLOSE_RANGE_UNSHARE)) {
        unsigned from = 0;
        for (int kept : keep) {
            if (static_cast<unsigned>(kept) > from) closeRange(from, static_cast<unsigned>(kept) - 1, 0);
            from = static_cast<unsigned>(kept) + 1;
        }
        return true;
    }
    // A system without close_range: the table made the thread's own, and
    // every descriptor under the limit closed one by one.
    if (unshare(CLONE_FILES) != 0) return false;
    struct rlimit limit;
    int highest =
        getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 1048576 ? static_cast<int>(limit.rlim_cur) : 1048576;
    for (int handle = 0; handle < highest; handle++)
        if (handle != keep[0] && handle != keep[1] && handle != keep[2]) close(handle);
    return true;
}

void* holdMarker(void* argument) {
    const MarkerStart start = *static_cast<const MarkerStart*>(argument);
    bool own = closeAllBut(start);
    struct flock marker {};
    marker.l_type = F_RDLCK;
    marker.l_whence = SEEK_SET;
    marker.l_start = markerByte;
    marker.l_len = 1;
    char held = own && fcntl(start.directory, F_SETLK, &marker) == 0 ? 1 : 0;
    // Without a table of its own the thread touches none of the program's
    // descriptors beyond this answer.
    while (write(start.told, &held, 1) < 0 && errno == EINTR) {}
    if (held == 0) return nullptr;
    char byte;
    while (read(start.release, &byte, 1) < 0 && errno == EINTR) {}
    // The close takes the marker away at once (the table itself goes only
    // after the thread has been joined).
    close(start.directory);
    return nullptr;
}

}  // namespace

bool placeMarker(int directory, LockMarker& marker) {
    int told[2], release[2];
    if (pipe2(told, O_CLOEXEC) != 0) return false;
    if (pipe2(release, O_CLOEXEC) != 0) {
        close(told[0]);
        close(told[1]);
        return false;
    }
    MarkerStart start{directory, told[1], release[0]};
    // The thread takes no signal: every one goes to the program's own.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    bool started = pthread_create(&marker.thread, nullptr, holdMarker, &start) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    char held = 0;
    if (started)
        while (read(told[0], &held, 1) < 0 && errno == EINTR) {}
    close(told[0]);
    close(told[1]);
    close(release[0]);
    if (started && held == 0) pthread_join(marker.thread, nullptr);
    if (held == 0) {
        close(release[1]);
        return false;
    }
    marker.release = release[1];
    return true;
}

void removeMarker(LockMarker& marker) {
    if (marker.release < 0) return;
    while (write(marker.release, "", 1) < 0 && errno == EINTR) {}
    pthread_join(marker.thread, nullptr);
    close(marker.release);
    marker.release = -1;
}
