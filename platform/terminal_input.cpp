// What the real terminal reads: the bytes its keyboard sends, decoded into
// PC keystrokes and queued in the order typed, and the rest between two
// empty polls, which ends when a key comes, the next second of the clock
// begins or a signal wakes it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/terminal_keys.h"
#include "platform/terminal_parts.h"

namespace {

constexpr int byteCapacity = 512;
uint8_t pendingBytes[byteCapacity];
int pendingCount = 0;
long long pendingSinceMs = -1;  // when the bytes at the front began to wait

constexpr int keyCapacity = 256;
KeyStroke keys[keyCapacity];
int keyHead = 0;
int keyCount = 0;

int escapeWait = defaultEscapeWaitMs;
// The front of a control sequence longer than pendingBytes holds has been
// dropped; the rest of it is dropped as it comes, up to its final byte.
bool skippingSequence = false;
// Keys came while the terminal was too small and the bell said so.
bool belledWhileSmall = false;

[[noreturn]] void inputGone() {
    // The terminal hung up without a SIGHUP reaching us: end the same way.
    dieOfSignal(SIGHUP);
}

// Moves what the terminal has sent into pendingBytes, without waiting.
void readWaitingBytes() {
    while (pendingCount < byteCapacity) {
        pollfd input{terminalInput, POLLIN, 0};
        if (poll(&input, 1, 0) <= 0) return;
        if (!(input.revents & POLLIN)) {
            if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) inputGone();
            return;
        }
        ssize_t n = read(terminalInput, pendingBytes + pendingCount, static_cast<size_t>(byteCapacity - pendingCount));
        if (n == 0) inputGone();
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) return;
            inputGone();
        }
        pendingCount += static_cast<int>(n);
    }
}

void dropPendingBytes(int count) {
    pendingCount -= count;
    std::memmove(pendingBytes, pendingBytes + count, static_cast<size_t>(pendingCount));
}

// Drops the parameter and intermediate bytes of the sequence being skipped
// and its final byte. Any other byte ends it and stays.
void skipRestOfSequence() {
    int used = 0;
    while (skippingSequence && used < pendingCount) {
        uint8_t b = pendingBytes[used];
        if (b >= 0x20 && b <= 0x3F) {
            used++;
            continue;
        }
        if (b >= 0x40 && b <= 0x7E) used++;
        skippingSequence = false;
    }
    dropPendingBytes(used);
}

// A cursor or function key sequence whose rest did not come in time, taken
// as no key: the rest, when it comes, is no text either.
bool cutShortSequence(const DecodedKey& decoded) {
    if (decoded.isKey || decoded.used != pendingCount || pendingCount < 2) return false;
    if (pendingBytes[0] != 0x1B || (pendingBytes[1] != '[' && pendingBytes[1] != 'O')) return false;
    return decodeKey(pendingBytes, pendingCount, false).used == 0;
}

void decodePendingBytes() {
    while (pendingCount > 0 && keyCount < keyCapacity) {
        if (skippingSequence) {
            skipRestOfSequence();
            continue;
        }
        bool waitedEnough = pendingSinceMs >= 0 && monotonicMs() - pendingSinceMs >= escapeWait;
        DecodedKey decoded = decodeKey(pendingBytes, pendingCount, waitedEnough);
        if (decoded.used == 0 && pendingCount == byteCapacity) {
            // Longer than any key: none of it may become typed text.
            skippingSequence = true;
            pendingSinceMs = -1;
            pendingCount = 0;
            continue;
        }
        if (decoded.used == 0) {
            if (pendingSinceMs < 0) pendingSinceMs = monotonicMs();
            return;
        }
        pendingSinceMs = -1;
        if (waitedEnough && cutShortSequence(decoded)) skippingSequence = true;
        if (decoded.isKey) {
            keys[(keyHead + keyCount) % keyCapacity] = decoded.key;
            keyCount++;
        }
        dropPendingBytes(decoded.used);
    }
}

// While the terminal is too small nothing may act unseen: the keys are
// read and dropped, and the bell rings once to say so.
void dropKeysUnseen() {
    if (keyCount == 0) return;
    keyCount = 0;
    if (!belledWhileSmall) platform.bell();
    belledWhileSmall = true;
}

int msToNextSecond() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return 1000 - static_cast<int>(now.tv_nsec / 1000000);
}

}  // namespace

void startInput() { escapeWait = escapeWaitFrom(std::getenv("ESCDELAY")); }

bool terminalKeyWaiting() {
    takeSizeChange();
    if (keyCount == 0 || !screenFits()) {
        readWaitingBytes();
        decodePendingBytes();
    }
    if (!screenFits()) {
        dropKeysUnseen();
        return false;
    }
    belledWhileSmall = false;
    return keyCount > 0;
}

KeyStroke terminalReadKey() {
    if (keyCount == 0) return KeyStroke{0, 0};
    KeyStroke key = keys[keyHead];
    keyHead = (keyHead + 1) % keyCapacity;
    keyCount--;
    return key;
}

void terminalRest() {
    takeSizeChange();
    showScreen();
    if (keyCount > 0) return;
    int timeout = msToNextSecond();
    if (pendingSinceMs >= 0) {
        long long left = escapeWait - (monotonicMs() - pendingSinceMs);
        if (left < timeout) timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    // Output that the terminal did not take yet goes on as soon as it
    // takes more.
    int waitingOutput = outputWaitHandle();
    pollfd waits[3] = {{terminalInput, POLLIN, 0}, {wakeHandle(), POLLIN, 0}, {waitingOutput, POLLOUT, 0}};
    int ready = poll(waits, waitingOutput >= 0 ? 3 : 2, timeout);
    if (ready > 0 && (waits[1].revents & POLLIN)) takeWakes();
    if (ready > 0 && waitingOutput >= 0 && waits[2].revents != 0) showScreen();
    if (takeSizeChange()) showScreen();
}
