// The signals that end the program while it holds the real terminal: the
// program's rescue first, then the terminal given back, then death by the
// same signal.
// What a rescue writes to standard error waits in a pipe until the
// terminal is the user's again.
#include <fcntl.h>
#include <unistd.h>

#include "platform/signal_sets.h"
#include "platform/terminal_parts.h"

namespace {

// The ending signals sent from outside (signal_sets.h) and the ones that
// only note are held back while a rescue runs; the faults of the program
// itself cannot wait.
const int faultSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
sigset_t guardedSignals;  // held back from the start of the way out

// --- What a rescue says ------------------------------------------------

// The rescue of a dying program writes its line to standard error before
// the terminal is given back, and the terminal may have stopped reading:
// while it runs, a standard error that is the terminal is a pipe that
// never waits, passed on once the terminal is the user's again.
int rescueWords[2] = {-1, -1};
int standardError = -1;  // the terminal, as standard error was

void rescueQuietly(void (*rescue)(int), int signalNumber) {
    bool caught = terminalActive() && rescueWords[1] >= 0 && dup2(rescueWords[1], STDERR_FILENO) == STDERR_FILENO;
    rescue(signalNumber);
    if (caught) dup2(standardError, STDERR_FILENO);
}

void passOnRescueWords(long long deadline) {
    if (rescueWords[0] < 0) return;
    char words[1024];
    ssize_t n;
    while ((n = read(rescueWords[0], words, sizeof words)) > 0)
        if (!sendBefore(words, static_cast<size_t>(n), deadline)) return;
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

void prepareRescueWords() {
    if (!sameTerminal(STDERR_FILENO, terminalOutput)) return;
    standardError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (standardError < 0 || pipe2(rescueWords, O_NONBLOCK | O_CLOEXEC) != 0) rescueWords[0] = rescueWords[1] = -1;
}

bool standardErrorIsTerminal() { return standardError >= 0; }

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
    struct sigaction noting {};
    noting.sa_handler = note;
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
        rescueQuietly(rescue, signalNumber);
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
