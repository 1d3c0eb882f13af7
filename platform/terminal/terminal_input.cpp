// What the real terminal reads: the bytes its keyboard sends, into the key
// queue (key_queue.h) that decodes them into PC keystrokes in the order
// typed, and the rest between two empty polls, which ends when a key
// comes, the next second of the clock begins or a signal wakes it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/text/key_queue.h"
#include "platform/text/terminal_keys.h"
#include "platform/terminal/terminal_parts.h"

namespace {

KeyQueue keys{};
// Keys came while the terminal was too small and the bell said so.
bool belledWhileSmall = false;

[[noreturn]] void inputGone() {
    // The terminal hung up without a SIGHUP reaching us: end the same way.
    dieOfSignal(SIGHUP);
}

// Moves what the terminal has sent into the key queue, without waiting.
void readWaitingBytes() {
    while (keyByteRoom(keys) > 0) {
        pollfd input{terminalInput, POLLIN, 0};
        if (poll(&input, 1, 0) <= 0) return;
        if (!(input.revents & POLLIN)) {
            if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) inputGone();
            return;
        }
        ssize_t n = read(terminalInput, keys.bytes + keys.byteCount, static_cast<size_t>(keyByteRoom(keys)));
        if (n == 0) inputGone();
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) return;
            inputGone();
        }
        keyBytesCame(keys, static_cast<int>(n));
    }
}

// While the terminal is too small nothing may act unseen: the keys are
// read and dropped, and the bell rings once to say so.
void dropKeysUnseen() {
    if (!dropKeys(keys)) return;
    if (!belledWhileSmall) platform.bell();
    belledWhileSmall = true;
}

int msToNextSecond() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return 1000 - static_cast<int>(now.tv_nsec / 1000000);
}

}  // namespace

void startInput() { startKeyQueue(keys, escapeWaitFrom(std::getenv("ESCDELAY"))); }

bool terminalKeyWaiting() {
    takeSizeChange();
    if (!keyQueued(keys) || !screenFits()) {
        readWaitingBytes();
        decodeKeyBytes(keys, monotonicMs());
    }
    if (!screenFits()) {
        dropKeysUnseen();
        return false;
    }
    belledWhileSmall = false;
    return keyQueued(keys);
}

KeyStroke terminalReadKey() { return takeKey(keys); }

void terminalRest() {
    takeSizeChange();
    showScreen();
    if (keyQueued(keys)) return;
    int timeout = msToNextSecond();
    long long escapeLeft = msToEscapeWaitEnd(keys, monotonicMs());
    if (escapeLeft >= 0 && escapeLeft < timeout) timeout = static_cast<int>(escapeLeft);
    // Output that the terminal did not take yet goes on as soon as it
    // takes more.
    int waitingOutput = outputWaitHandle();
    pollfd waits[3] = {{terminalInput, POLLIN, 0}, {wakeHandle(), POLLIN, 0}, {waitingOutput, POLLOUT, 0}};
    int ready = poll(waits, waitingOutput >= 0 ? 3 : 2, timeout);
    if (ready > 0 && (waits[1].revents & POLLIN)) takeWakes();
    if (ready > 0 && waitingOutput >= 0 && waits[2].revents != 0) showScreen();
    if (takeSizeChange()) showScreen();
}
