// Permission bits bind only users other than root: a test of what a user
// may not do runs its case in a child process that is such a user (nobody,
// when the tests run as root; the test's own user otherwise).
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>

constexpr uid_t unprivilegedId = 65534;  // nobody

// In a child process: becomes the unprivileged user, every user and group
// of it (no supplementary group of root's stays), when the tests run as
// root; nothing to do otherwise. False when the system refused: the child
// should end at once.
bool becomeUnprivileged();
// Gives the directory to the unprivileged user when the tests run as root,
// so that the child can work in it.
void handToUnprivileged(const std::string& directory);
// Runs the case in a child as the unprivileged user; its result is the
// child's exit code (-1 when it did not exit normally).
int runUnprivileged(const std::function<int()>& testCase);
// A copy of the program at path in directory, that everyone may run: the
// unprivileged user may have no way into the build tree (a checkout or a
// package build under /root is mode 0700). "" when it cannot be made.
std::string copyEveryoneMayRun(const std::string& path, const std::string& directory);
