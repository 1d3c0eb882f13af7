// What reaches the real terminal. The screen encoder's bytes wait in a
// queue of the program's own and are passed on as fast as the terminal
// takes them, through a way in to the terminal that never waits. A
// terminal that stops reading (a suspended terminal emulator, a stalled
// link) then holds nothing back: while some of an update has not reached
// it, no new update is made; the changes wait in the model and go in one
// update once it reads again. Leaving waits a moment at most for it.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/terminal/terminal_parts.h"

namespace {

bool started = false;
int terminalWrites = -1;  // the terminal, opened again with O_NONBLOCK
// Where the terminal could not be opened again, its own descriptor is
// made non-blocking for each write and given its flags back at once: the
// shell shares it and must find it as it was.
bool borrowedDescriptor = false;
int flagsAtStart = 0;

// What the terminal has not taken yet. An update is tens of kilobytes at
// most; while one waits no other is made.
constexpr size_t queueCapacity = 256 * 1024;
char queue[queueCapacity];
size_t queueStart = 0;
size_t queueEnd = 0;

ssize_t writeNow(const char* bytes, size_t count) {
    if (!borrowedDescriptor) return write(terminalWrites, bytes, count);
    fcntl(terminalWrites, F_SETFL, flagsAtStart | O_NONBLOCK);
    ssize_t n = write(terminalWrites, bytes, count);
    int saved = errno;
    fcntl(terminalWrites, F_SETFL, flagsAtStart);
    errno = saved;
    return n;
}

}  // namespace

long long monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

bool startOutput() {
    started = true;
    flagsAtStart = fcntl(terminalOutput, F_GETFL);
    char name[32];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", terminalOutput);
    terminalWrites = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {
    }, output{};
    if (terminalWrites >= 0 && (fstat(terminalWrites, &opened) != 0 || fstat(terminalOutput, &output) != 0 ||
                                !S_ISCHR(opened.st_mode) || opened.st_rdev != output.st_rdev)) {
        close(terminalWrites);
        terminalWrites = -1;
    }
    if (terminalWrites < 0) {
        terminalWrites = terminalOutput;
        borrowedDescriptor = true;
    }
    return true;
}

bool queueOutput(const char* bytes, size_t count) {
    if (queueStart > 0) {
        std::memmove(queue, queue + queueStart, queueEnd - queueStart);
        queueEnd -= queueStart;
        queueStart = 0;
    }
    // What does not fit (never an update of the screen) is dropped; a CAN
    // ends whatever sequence the drop cut short.
    if (count > queueCapacity - 1 - queueEnd) {
        queue[queueEnd++] = '\x18';
        return false;
    }
    std::memcpy(queue + queueEnd, bytes, count);
    queueEnd += count;
    return true;
}

void sendOutput() {
    if (!started) return;
    while (queueStart < queueEnd) {
        ssize_t n = writeNow(queue + queueStart, queueEnd - queueStart);
        if (n > 0) {
            queueStart += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return;
        } else {
            queueStart = queueEnd;  // the terminal is gone: its hang-up is read from the keyboard
        }
    }
    queueStart = queueEnd = 0;
}

bool outputWaiting() { return queueStart < queueEnd; }

int outputWaitHandle() { return outputWaiting() ? terminalWrites : -1; }

bool sendBefore(const char* bytes, size_t count, long long deadline) {
    while (count > 0) {
        ssize_t n = writeNow(bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) return false;
        long long left = deadline - monotonicMs();
        if (left <= 0) return false;
        pollfd room{terminalWrites, POLLOUT, 0};
        poll(&room, 1, static_cast<int>(left));
    }
    return true;
}

void sendOutputBefore(long long deadline) {
    if (!started) return;
    sendBefore(queue + queueStart, queueEnd - queueStart, deadline);
    queueStart = queueEnd = 0;
}
