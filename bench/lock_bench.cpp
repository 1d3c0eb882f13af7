// Benchmark of pxsetup --set under a stranger's lock: the stranger (user
// 65534) holds the lock on the directory of a root's PX.DAT, which keeps
// no one out, and beside it runs processes that hold many open files
// each. Every --set looks for a holder of the lock whose lock would
// count; the figures show what the stranger's open files cost it. The
// same runs without those processes, and without any lock, are the
// yardsticks. Runs as root (the stranger's processes are made by
// changing user). Built with the tests; run by
//   build/lock_bench build/pxsetup [PROCESSES [FILES [RUNS]]]
// (default 40 processes of 20,000 open files each, 20 runs).
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uid_t stranger = 65534;

using Clock = std::chrono::steady_clock;

[[noreturn]] void waitForRelease(int release) {
    char byte;
    while (read(release, &byte, 1) > 0) {}
    _exit(0);
}

void becomeStranger() {
    if (setgroups(0, nullptr) != 0 || setgid(stranger) != 0 || setuid(stranger) != 0) _exit(126);
}

// A child that is the stranger, does its work and tells that it is done;
// it waits until release is closed. -1 when it could not.
pid_t startStranger(int release[2], int (*work)(const std::string&, int), const std::string& directory, int count) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        becomeStranger();
        if (work(directory, count) != 0) _exit(127);
        if (write(ready[1], "r", 1) != 1) _exit(127);
        close(ready[1]);
        waitForRelease(release[0]);
    }
    close(ready[1]);
    char byte = 0;
    bool started = child > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    return started ? child : -1;
}

int takeLock(const std::string& directory, int) {
    int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    return handle >= 0 && flock(handle, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
}

// count open files: one file of the directory, opened again and again.
int holdFiles(const std::string& directory, int count) {
    int first = open((directory + "/open").c_str(), O_RDONLY);
    if (first < 0) return 1;
    for (int i = 1; i < count; i++)
        if (dup(first) < 0) return 1;
    return 0;
}

// Runs the program with the arguments, its output to a file of the
// directory; its exit status.
int run(const std::string& program, const std::vector<std::string>& args, const std::string& directory) {
    pid_t child = fork();
    if (child == 0) {
        int out = open((directory + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0) _exit(127);
        dup2(out, 1);
        dup2(out, 2);
        close(out);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Times runs of --set; false when one of them did not save.
bool timeSet(const char* what, const std::string& program, const std::string& directory, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; i++) {
        std::string value = "Path for Rejects=R" + std::to_string(i);
        Clock::time_point start = Clock::now();
        int code = run(program, {"--set", value, directory + "/PX.DAT"}, directory);
        times.push_back(msSince(start));
        if (code != 0) {
            std::printf("%s: --set ended with %d (see %s/out)\n", what, code, directory.c_str());
            return false;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("%-52s least %8.2f ms  median %8.2f ms  slowest %8.2f ms\n", what, times.front(),
                times[times.size() / 2], times.back());
    return true;
}

void endChildren(int release[2], std::vector<pid_t>& children) {
    close(release[1]);
    for (pid_t child : children) waitpid(child, nullptr, 0);
    children.clear();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PXSETUP [PROCESSES [FILES [RUNS]]]\n", argv[0]);
        return 2;
    }
    std::string program = argv[1];
    if (program.find('/') == std::string::npos || program[0] != '/') {
        char here[4096];
        if (getcwd(here, sizeof here) != nullptr) program = std::string(here) + "/" + program;
    }
    int processes = argc > 2 ? std::atoi(argv[2]) : 40;
    int files = argc > 3 ? std::atoi(argv[3]) : 20000;
    int runs = argc > 4 ? std::atoi(argv[4]) : 20;
    if (geteuid() != 0) {
        std::fprintf(stderr, "lock_bench: the stranger's processes need root\n");
        return 1;
    }
    // Room for the stranger's open files: each of its processes keeps
    // files of them, beside the few of its own. Without the right to raise
    // the hard limit, as many as it allows.
    struct rlimit limit {
        static_cast<rlim_t>(files) + 64, static_cast<rlim_t>(files) + 64
    };
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < 128) return 1;
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
        int room = static_cast<int>(std::min<rlim_t>(limit.rlim_max - 64, 1 << 30));
        if (room < files) {
            std::printf("the hard limit of open files (%llu) leaves %d files per process, not %d\n",
                        static_cast<unsigned long long>(limit.rlim_max), room, files);
            files = room;
        }
    }
    char pattern[] = "/tmp/lock_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    std::string directory = pattern;
    chmod(directory.c_str(), 0755);
    int made = open((directory + "/open").c_str(), O_WRONLY | O_CREAT, 0644);
    if (made >= 0) close(made);
    if (run(program, {"--set", "--create", "Path for Rejects=R", directory + "/PX.DAT"}, directory) != 0) {
        std::fprintf(stderr, "lock_bench: %s did not make PX.DAT\n", program.c_str());
        return 1;
    }
    std::printf("pxsetup --set, %d runs each:\n", runs);
    bool done = timeSet("no lock", program, directory, runs);

    int release[2];
    if (pipe(release) != 0) return 1;
    std::vector<pid_t> children;
    pid_t holder = startStranger(release, takeLock, directory, 0);
    if (holder > 0) children.push_back(holder);
    done = done && holder > 0 && timeSet("a stranger's lock", program, directory, runs);
    for (int i = 0; done && i < processes; i++) {
        pid_t child = startStranger(release, holdFiles, directory, files);
        if (child < 0) {
            std::printf("the stranger's process %d could not open its files\n", i + 1);
            done = false;
        } else {
            children.push_back(child);
        }
    }
    std::string what =
        "a stranger's lock, " + std::to_string(processes) + " processes x " + std::to_string(files) + " open files";
    done = done && timeSet(what.c_str(), program, directory, runs);
    endChildren(release, children);

    for (const char* name : {"/PX.DAT", "/open", "/out"}) unlink((directory + name).c_str());
    rmdir(directory.c_str());
    return done ? 0 : 1;
}
