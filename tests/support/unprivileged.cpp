/*
 * Runs a test case in a forked child that has given up root for good, and prepares the files that
 * child needs. The parent keeps its rights and learns the outcome from the exit code alone.
 */
#include "tests/support/unprivileged.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

void handToUnprivileged(const std::string& directory) {
    if (geteuid() != 0) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        (void)!lchown(entry.path().c_str(), unprivilegedId, unprivilegedId);
    (void)!lchown(directory.c_str(), unprivilegedId, unprivilegedId);
}

bool becomeUnprivileged() {
    if (geteuid() != 0) return true;
    // The order matters: after setuid the process may no longer change its groups.
    return setgroups(0, nullptr) == 0 && setgid(unprivilegedId) == 0 && setuid(unprivilegedId) == 0;
}

int runUnprivileged(const std::function<int()>& testCase) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (!becomeUnprivileged()) _exit(127);
        // _exit skips the exit handlers and stream buffers copied from the parent. Only the low 8
        // bits arrive: a case returning -1 reads as 255.
        _exit(testCase());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string copyEveryoneMayRun(const std::string& path, const std::string& directory) {
    std::string copy = directory + "/" + std::filesystem::path(path).filename().string();
    std::error_code error;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error || chmod(copy.c_str(), 0755) != 0) return "";
    return copy;
}
