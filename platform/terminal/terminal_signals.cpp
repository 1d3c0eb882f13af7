// The signals that end the program while it holds the real terminal: the
// program's rescue first, then the terminal given back, then death by the
// same signal.
// And the signals that only note that something happened, each of which
// also ends the rest in progress.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system/signal_sets.h"
#include "platform/terminal/terminal_parts.h"

namespace {

// The ending signals sent from outside (signal_sets.h) and the ones that
// only note are held back while a rescue runs; the faults of the program
// itself cannot wait.
const int faultSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
sigset_t guardedSignals;  // held back from the start of the way out

// A signal's way to end a rest at once: its handler writes a byte.
int wakePipe[2] = {-1, -1};

// What each signal that only notes does, before the rest is woken.
void (*volatile notes[NSIG])(int);

void noteAndWake(int signalNumber) {
    int saved = errno;
    void (*note)(int) = notes[signalNumber];
    if (note != nullptr) note(signalNumber);
    char byte = 0;
    ssize_t ignored = write(wakePipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

// Takes the signal over unless it was ignored when the program started
// (nohup) or someone else catches it (a sanitizer's fault handler).
void catchIfDefault(int signalNumber, const struct sigaction& action) {
    struct sigaction before {};
    if (sigaction(signalNumber, nullptr, &before) != 0) return;
    if (before.sa_handler != SIG_DFL || (before.sa_flags & SA_SIGINFO) != 0) return;
    sigaction(signalNumber, &action, nullptr);
}

}  // namespace

bool startWaking() {
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    return true;
}

int wakeHandle() { return wakePipe[0]; }

void takeWakes() {
    char drain[64];
    while (read(wakePipe[0], drain, sizeof drain) > 0) {}
}

void catchEndingSignals() {
    sigemptyset(&guardedSignals);
    struct sigaction ending {};
    ending.sa_handler = dieOfSignal;
    sigemptyset(&ending.sa_mask);
    addEndingSignals(ending.sa_mask);
    addEndingSignals(guardedSignals);
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++) {
        sigaddset(&ending.sa_mask, s);
        sigaddset(&guardedSignals, s);
    }
    for (int s : faultSignals) sigaddset(&ending.sa_mask, s);
    for (int i = 0; i < endingSignalCount; i++) catchIfDefault(endingSignals[i], ending);
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++) catchIfDefault(s, ending);
    for (int s : faultSignals) catchIfDefault(s, ending);
}

void catchToNote(int signalNumber, void (*note)(int)) {
    notes[signalNumber] = note;
    struct sigaction noting {};
    noting.sa_handler = noteAndWake;
    sigemptyset(&noting.sa_mask);
    noting.sa_flags = SA_RESTART;
    sigaction(signalNumber, &noting, nullptr);
    sigaddset(&guardedSignals, signalNumber);
}

// A signal that ends the program: the program's rescue first, before
// anything is written to a terminal that may have stopped reading, then the
// terminal back (a moment at most), and death by the same signal, so that
// the parent sees it. SIGPIPE counts as the hang-up of the terminal.
void dieOfSignal(int signalNumber) {
    // From here no other ending signal cuts the rescue short (a hang-up
    // read from the keyboard comes here outside any handler, and the
    // shell's SIGHUP follows it).
    sigprocmask(SIG_BLOCK, &guardedSignals, nullptr);
    if (signalNumber == SIGPIPE) signalNumber = SIGHUP;
    if (signalRescue != nullptr) {
        void (*rescue)(int) = signalRescue;
        signalRescue = nullptr;
        runRescue(rescue, signalNumber);
    }
    long long deadline = monotonicMs() + momentMs;
    giveTerminalBack(leavingInHaste, deadline);
    passOnRescueWords(deadline);
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}
