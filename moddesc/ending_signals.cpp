// A signal that asks the program to end (a hang-up, Ctrl+C, kill...) is
// noted and heard between two directories: the walk stops there, the
// batch is renamed as at the end of a run, and the program ends by that
// signal. The batch holds every signal from its first replacement to its
// renames (batch.cpp), so the directory being described when the signal
// came is done first. Signals
// ignored when moddesc started (nohup), or caught by someone else, are
// left as they were.
#include <signal.h>

#include "moddesc/run_record.h"
#include "platform/system/signal_sets.h"

namespace {

volatile sig_atomic_t endingSignal = 0;

void noteEndingSignal(int number) { endingSignal = number; }

// The signals taken over, and what they did before.
bool takenOver[NSIG];
struct sigaction before[NSIG];

}  // namespace

int endingSignalHeard() { return endingSignal; }

bool stopping() {
    if (endingSignal != 0) return true;
    if (!batchHoldsSignals()) return false;
    // While the batch holds the signals, one that asks the program to end
    // waits: it is seen among those pending.
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int number = 1; number < NSIG; number++)
        if (takenOver[number] && sigismember(&pending, number) == 1) return true;
    return false;
}

namespace {

void takeOver(int number, const struct sigaction& noting) {
    struct sigaction now {};
    if (sigaction(number, nullptr, &now) != 0 || now.sa_handler != SIG_DFL || (now.sa_flags & SA_SIGINFO) != 0) return;
    takenOver[number] = sigaction(number, &noting, &before[number]) == 0;
}

}  // namespace

void catchEndingSignals() {
    endingSignal = 0;
    struct sigaction noting {};
    noting.sa_handler = noteEndingSignal;
    noting.sa_flags = SA_RESTART;
    sigfillset(&noting.sa_mask);
    for (int i = 0; i < endingSignalCount; i++) {
        // A file-size limit met by standard output ends the program as
        // before (a replacement holds it back and fails its write).
        if (endingSignals[i] != SIGXFSZ) takeOver(endingSignals[i], noting);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; number++) takeOver(number, noting);
}

void releaseEndingSignals() {
    for (int number = 1; number < NSIG; number++) {
        if (!takenOver[number]) continue;
        sigaction(number, &before[number], nullptr);
        takenOver[number] = false;
    }
}

// The run stopped for the signal: said, then the program ends by it as it
// would have without moddesc's care.
void endBySignal(int number) {
    tellStopped(number);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
}
