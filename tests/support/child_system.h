// A case run in a child process whose system is not this machine's: a file
// system without unnamed files (every open with O_TMPFILE fails, as on a
// file system or kernel that has none), another program that takes the
// names a save or a rescue asks for just before it gets them, the
// unprivileged user, a system without /proc, a file system without record
// locks. The changes of the system are
// seccomp filters of the child's own (prctl(PR_SET_SECCOMP)) and a mount
// namespace of its own: the machine and the test program itself are
// untouched, and a filter cannot be taken back, so the child ends with its
// case.
//
//   ChildAnswer answer = runInChild({.unnamedFiles = EOPNOTSUPP, .takenCreates = 2}, [] {
//       ReplaceResult r = replaceFile(...);
//       return std::string(r.reason);  // what the parent checks
//   });
//   if (answer.skipped) GTEST_SKIP() << answer.trouble;
//   EXPECT_EQ(answer.text, "...");
#pragma once
#include <functional>
#include <string>

struct ChildSystem {
    bool unprivileged = false;  // the child is the unprivileged user (when the tests run as root)
    // 0: unnamed files as the file system makes them; else the error that
    // every open with O_TMPFILE fails with: EOPNOTSUPP as a file system
    // without them answers, EISDIR as a kernel that has none.
    int unnamedFiles = 0;
    // Another program takes the name that each of the first takenCreates
    // new files made under a name of their own (O_CREAT | O_EXCL) asks for,
    // and the new name of each of the first takenLinks links (linkat),
    // just before the child's own call: the call then meets a file that is
    // there, as with a name taken beforehand. Each taken name is an
    // ordinary file that holds takenContents.
    int takenCreates = 0;
    int takenLinks = 0;
    // The child sees an empty /proc (a memory file system mounted over it
    // in a mount namespace of the child's own; root only): no table of
    // processes, no /proc/self/fd.
    bool noProc = false;
    // Every record lock that the child asks for (fcntl F_SETLK, F_SETLKW
    // and their open-file kinds) fails with ENOLCK, as on a file system
    // without record locks; whole-file locks (flock) are as they are.
    bool noRecordLocks = false;
};

extern const char* const takenContents;

struct ChildAnswer {
    bool finished;        // the case ran to its end
    bool skipped;         // this system cannot play the child's (no seccomp filters, no root): trouble says why
    std::string text;     // what the case returned
    std::string trouble;  // why it did not finish
};

// Runs the case in a forked child with that system; the parent waits for
// it. Whatever the case's checks need is in the text it returns.
ChildAnswer runInChild(const ChildSystem& system, const std::function<std::string()>& testCase);

// For a program started by a test (PtyProgram::prepare): makes every open
// with O_TMPFILE of the calling process, and of what it executes, fail with
// error. False when the system has no seccomp filters, or the filter did
// not take.
bool refuseUnnamedFiles(int error);
