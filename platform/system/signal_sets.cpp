#include "platform/system/signal_sets.h"

const int endingSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE,  SIGALRM,
                             SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT};
const int endingSignalCount = sizeof endingSignals / sizeof endingSignals[0];

void addEndingSignals(sigset_t& set) {
    for (int i = 0; i < endingSignalCount; i++) sigaddset(&set, endingSignals[i]);
}

namespace {

void ignoreSizeLimit(struct sigaction* before) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, before);
}

}  // namespace

void holdSignals(HeldSignals& held) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &held.before);
    ignoreSizeLimit(&held.sizeLimitBefore);
}

void releaseSignals(const HeldSignals& held) {
    // A file-size limit met while held is still pending: ignoring the signal
    // once more discards it, before the program's own handling returns.
    ignoreSizeLimit(nullptr);
    sigaction(SIGXFSZ, &held.sizeLimitBefore, nullptr);
    sigprocmask(SIG_SETMASK, &held.before, nullptr);
}

void ignoreFileSizeLimit() { ignoreSizeLimit(nullptr); }
