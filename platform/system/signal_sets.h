// The signals of the programs in sets: those that end the program, and all
// of them held while files change. A file-size limit is among the first:
// its default ends the program, but held or ignored it fails the write
// instead, and the failure is reported.
#pragma once
#include <signal.h>

// Every signal whose default action ends the program and that comes from
// outside it (a hang-up, an interrupt, a request to end, a broken pipe,
// timers, a file-size limit); the faults of the program itself are not
// among them.
extern const int endingSignals[];
extern const int endingSignalCount;
void addEndingSignals(sigset_t& set);

// From holdSignals to releaseSignals every signal waits, so that files are
// either changed or left as they were when the program hears of one; a
// file-size limit met meanwhile fails the write and is not heard afterwards.
struct HeldSignals {
    sigset_t before;
    struct sigaction sizeLimitBefore;
};
void holdSignals(HeldSignals& held);
void releaseSignals(const HeldSignals& held);

// For the whole run: a file-size limit makes a write fail, and the program
// report it, instead of killing the program halfway through a file.
void ignoreFileSizeLimit();
