// The two sides of a race between root and a stranger, for the tests and
// benchmarks that run root's programs while the stranger keeps changing
// the names on the way: the stranger (build/stranger_swapper, a process of
// the unprivileged user that exchanges two names as fast as the system
// lets it), and root's file that the stranger aims at, whose state is
// taken before the race and compared after every run.
//
//   StrangerSwapper swapper;
//   if (!swapper.start(buildPath("stranger_swapper"), strangersDirectory, "sub", "sub.swap")) ...
//   GuardedFile roots{rootsDirectory, "PX.DAT", settings, 0600};
//   roots.make();
//   ... run root's program ...
//   FileHarm harm = roots.harm();   // harm.replaced, harm.leftBeside, harm.what
//   roots.mend();                   // as made, for the next run
//   swapper.stop();
//
// or, for many runs, RaceCount count = raceAgainst(roots, 300, runOnce);
// printRace("what", roots, count); EXPECT_EQ(count.harmed(), 0) << count.first;
//
// Header only, so that every test program and benchmark may take it.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_directory.h"

// The stranger's process, exchanging name and other in directory until it
// is stopped (or the object goes out of scope).
struct StrangerSwapper {
    pid_t pid = -1;
    // When it ended without swapping: its exit code (2: the file system
    // exchanges no names) and what it said.
    int exitCode = -1;
    std::string said;

    // Started, and true once the first exchange is done.
    bool start(const std::string& program, const std::string& directory, const std::string& name,
               const std::string& other) {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        if (pipe2(err, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return false;
        }
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            execl(program.c_str(), program.c_str(), directory.c_str(), name.c_str(), other.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        std::string told;
        char buffer[64];
        ssize_t n = 0;
        while (pid > 0 && told.find('\n') == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0)
            told.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        bool swapping = told == "swapping\n";
        if (!swapping) {
            while ((n = read(err[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<size_t>(n));
            stop();
        }
        close(err[0]);
        return swapping;
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) exitCode = WEXITSTATUS(status);
        pid = -1;
    }
    StrangerSwapper() = default;
    StrangerSwapper(const StrangerSwapper&) = delete;
    StrangerSwapper& operator=(const StrangerSwapper&) = delete;
    ~StrangerSwapper() { stop(); }
};

// What a run did to the guarded file: its bytes, owner, inode or mode
// changed (replaced), or a name appeared or went beside it (leftBeside).
struct FileHarm {
    bool replaced = false;
    bool leftBeside = false;
    std::string what;
    bool any() const { return replaced || leftBeside; }
};

// Root's file, made with these bytes and this mode in its directory (which
// holds nothing else the stranger could change).
struct GuardedFile {
    std::string directory;
    std::string name;
    std::string bytes;
    mode_t mode;

    GuardedFile(std::string directory, std::string name, std::string bytes, mode_t mode)
        : directory(std::move(directory)), name(std::move(name)), bytes(std::move(bytes)), mode(mode) {}

    struct stat made {};
    std::vector<std::string> namesMade;

    std::string path() const { return directory + "/" + name; }

    // Written afresh (root's, with the mode), and its state taken.
    void make() {
        unlink(path().c_str());
        writeBytes(path(), bytes);
        (void)!chown(path().c_str(), 0, 0);
        chmod(path().c_str(), mode);
        lstat(path().c_str(), &made);
        namesMade = namesIn(directory);
    }

    FileHarm harm() const {
        FileHarm harm;
        struct stat now {};
        if (lstat(path().c_str(), &now) != 0) {
            harm.replaced = true;
            harm.what = name + " is gone";
        } else if (readBytes(path()) != bytes) {
            harm.replaced = true;
            harm.what = name + " holds other bytes";
        } else if (now.st_ino != made.st_ino || now.st_dev != made.st_dev) {
            harm.replaced = true;
            harm.what = name + " is another file (inode " + std::to_string(now.st_ino) + ", was " +
                        std::to_string(made.st_ino) + ")";
        } else if (now.st_uid != made.st_uid || now.st_gid != made.st_gid) {
            harm.replaced = true;
            harm.what = name + " has another owner (" + std::to_string(now.st_uid) + ")";
        } else if (now.st_mode != made.st_mode) {
            harm.replaced = true;
            harm.what = name + " has another mode";
        }
        std::vector<std::string> names = namesIn(directory);
        if (names != namesMade) {
            harm.leftBeside = true;
            std::string listed;
            for (const std::string& n : names) listed += " " + n;
            harm.what += (harm.what.empty() ? "" : "; ") + std::string("the directory holds") + listed;
        }
        return harm;
    }

    // As made, for the next run: whatever is new beside it removed.
    void mend() {
        std::vector<std::string> names = namesIn(directory);
        for (const std::string& n : names) {
            bool wasThere = false;
            for (const std::string& m : namesMade) wasThere = wasThere || m == n;
            std::error_code ignored;
            if (!wasThere) std::filesystem::remove_all(directory + "/" + n, ignored);
        }
        make();
    }
};

// Runs of root's program under the race, and what they did to the file.
struct RaceCount {
    int runs = 0;
    int done = 0;  // runs that ended with their work done, on whichever file
    int replaced = 0;
    int leftBeside = 0;
    std::string first;  // the first harm seen, with its run
    int harmed() const { return replaced + leftBeside; }
};

// run(round) once for every round, true when it did its work; after each
// the file is compared with what was made, and mended when harmed.
inline RaceCount raceAgainst(GuardedFile& file, int runs, const std::function<bool(int)>& run) {
    RaceCount count;
    for (int round = 0; round < runs; round++) {
        count.runs++;
        if (run(round)) count.done++;
        FileHarm harm = file.harm();
        if (!harm.any()) continue;
        if (harm.replaced) count.replaced++;
        if (harm.leftBeside) count.leftBeside++;
        if (count.first.empty()) count.first = "run " + std::to_string(round) + ": " + harm.what;
        file.mend();
    }
    return count;
}

// One line on standard output: the runs, and how often the stranger won.
inline void printRace(const std::string& what, const GuardedFile& file, const RaceCount& count) {
    std::printf("%s: %d runs, %d done; root's %s replaced in %d, something left beside it in %d\n", what.c_str(),
                count.runs, count.done, file.name.c_str(), count.replaced, count.leftBeside);
}
