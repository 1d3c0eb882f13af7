// Why a step failed, in one record for every module: the system's error
// number and the reason that messages give. Every result that can fail is
// a Failure too (it derives from this record), so the reason is made once,
// where the failure is found, and passed on whole from record to record
// until a message says it: never worded again on the way.
#pragma once

struct Failure {
    int error;         // the system's error number behind it (0 for none, as after a step that went well)
    char reason[256];  // why, as messages say it: the system's text, or one of the program's own
};

// The system's error number with the system's text for it.
Failure failureOf(int error);
// A reason of the program's own ("the file is read-only"), made as printf
// makes its text, and the system's error number that stands for it. The
// reason is made as messages show names: a control code, or a byte that is
// not UTF-8, of a name in it shows as '?'.
[[gnu::format(printf, 2, 3)]] Failure failureBecause(int error, const char* format, ...);
// Passes the failure on to a record that reports one; Failure{} for none.
void passOn(Failure& to, const Failure& failure);
