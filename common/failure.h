// Why a step failed, in one record for every module: what kind of failure
// it is, the system's error number and the reason that messages give.
// Every result that can fail is a Failure too (it derives from this
// record, or holds one), so the reason is made once, where the failure is
// found, and passed on whole from record to record until a message says
// it: never worded again on the way. Failure{} is the one way to say that
// nothing failed, and hasFailed the one way to ask; what went wrong is
// told by the kind, never by a flag beside the record.
#pragma once
#include <sys/types.h>

#include <cstdint>

enum class FailureKind : uint8_t {
    none,              // the step went well
    refused,           // the system (or the program, for a reason of its own) refused the step
    linkNotFollowed,   // a symbolic link that the link rules do not trust: the reason names it
    notOrdinaryFile,   // the name holds a FIFO, a device or a directory, not an ordinary file
    changedSinceRead,  // the file is not what was read: nothing was written over it
};

struct Failure {
    FailureKind kind;  // none for a step that went well
    int error;         // the system's error number behind it (0 for none)
    char reason[256];  // why, as messages say it: the system's text, or one of the program's own
};

inline bool hasFailed(const Failure& failure) { return failure.kind != FailureKind::none; }

// The system's error number with the system's text for it, a failure of
// the kind given. Async-signal-safe: the rescue of a signal handler says
// why it failed in the same record.
Failure failureOf(int error, FailureKind kind = FailureKind::refused);
// A reason of the program's own ("the file is read-only"), made as printf
// makes its text, and the system's error number that stands for it. The
// reason is made as messages show names: a control code, or a byte that is
// not UTF-8, of a name in it shows as '?'.
[[gnu::format(printf, 2, 3)]] Failure failureBecause(int error, const char* format, ...);
// The same, for a failure of another kind than a refusal.
[[gnu::format(printf, 3, 4)]] Failure failureOfKind(FailureKind kind, int error, const char* format, ...);
// A name that holds no ordinary file but what mode says, of kind
// notOrdinaryFile: the system's text for a directory (EISDIR), else "it is
// not an ordinary file" with the error that stands for it.
Failure notOrdinaryFailure(mode_t mode, int error);
// Passes the failure on to a record that reports one; Failure{} for none.
void passOn(Failure& to, const Failure& failure);
