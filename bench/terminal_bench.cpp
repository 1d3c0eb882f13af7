// Benchmark of the real terminal, through termprobe on a pseudo-terminal
// read by libvterm (the end-to-end harness):
//   1. processor time of a program waiting at a prompt, over 10 s;
//   2. how late after the start of a second the clock on row 24 changes;
//   3. how long a keystroke takes to reach the screen;
//   4. how many writes and bytes the first full page takes (with strace).
// Built and run by bench/terminal_bench.sh.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Nanoseconds the process has spent on a processor.
long long cpuNs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    if (in >> ns) return ns;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may hold spaces or a ')' itself, so fields are
    // counted from the last ')'. Fields 3 to 13 are skipped, which leaves 14 and 15, the user and
    // system time.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; i++) fields >> skip;
    long long user = 0, system = 0;
    fields >> user >> system;
    // At 100 ticks per second, 7 ticks give 70,000,000 ns.
    return (user + system) * 1000000000LL / sysconf(_SC_CLK_TCK);
}

// Returns only after the counter shows and the output has been quiet for 100 ms, so that drawing
// the first page does not count in a measurement.
bool startProbe(PtySession& term, const std::string& program, std::vector<std::string> args = {}) {
    PtyProgram p;
    p.program = program;
    p.args = args;
    return term.start(p) && term.waitForText("keys: 0", 10000) && term.waitForQuiet(100);
}

void idleProcessor(const std::string& probe) {
    PtySession term;
    if (!startProbe(term, probe)) {
        std::printf("idle: termprobe did not start\n");
        return;
    }
    long long before = cpuNs(term.pid());
    Clock::time_point t0 = Clock::now();
    // The condition never holds, so this waits out the full 10 s.
    term.waitUntil([] { return false; }, 10000);
    long long after = cpuNs(term.pid());
    // The time that really passed is the divisor, not the nominal 10 s: 5 ms of processor in 10 s
    // is 0.05 %.
    double seconds = msBetween(t0, Clock::now()) / 1000;
    double percent = (after - before) / 1e9 / seconds * 100;
    std::printf("idle prompt: %.3f ms of processor in %.1f s = %.4f %% of one core (target < 1 %%)\n",
                (after - before) / 1e6, seconds, percent);
}

void clockLateness(const std::string& probe) {
    PtySession term;
    if (!startProbe(term, probe)) return;
    std::vector<double> late;
    std::string last = term.rowText(24);
    for (int tick = 0; tick < 10; tick++) {
        if (!term.waitUntil([&] { return term.rowText(24) != last; }, 3000)) {
            std::printf("clock: did not change within 3 s\n");
            return;
        }
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        last = term.rowText(24);
        // The nanoseconds within the current second are the lateness itself: 12,000,000 means the
        // change was seen 12 ms after the second began.
        late.push_back(now.tv_nsec / 1e6);
    }
    std::sort(late.begin(), late.end());
    std::printf(
        "clock change after the start of the second: min %.2f ms, median %.2f ms, max %.2f ms (target < 50 ms)\n",
        late.front(), late[late.size() / 2], late.back());
}

void keystrokeLatency(const std::string& probe) {
    PtySession term;
    if (!startProbe(term, probe)) return;
    std::vector<double> took;
    for (int n = 1; n <= 200; n++) {
        std::string shown = "keys: " + std::to_string(n);
        // Taken before the send, so the way into the terminal counts as well as the way back to
        // the screen.
        Clock::time_point t0 = Clock::now();
        // Odd rounds send a plain letter, even rounds the three-byte sequence of the Down key.
        // Each must raise the counter by exactly one, since the whole row is compared.
        term.send(n % 2 ? "k" : "\x1b[B");
        if (!term.waitUntil([&] { return term.rowText(20) == shown; }, 2000)) {
            std::printf("keystroke %d did not reach the screen\n", n);
            return;
        }
        took.push_back(msBetween(t0, Clock::now()));
    }
    // Sorted, the 200 times give the median at index 100 and the 95th percentile at index 190.
    std::sort(took.begin(), took.end());
    std::printf("keystroke to screen (%zu keys): median %.3f ms, 95th %.3f ms, max %.3f ms (target < 10 ms)\n",
                took.size(), took[took.size() / 2], took[took.size() * 95 / 100], took.back());
}

void firstPage(const std::string& probe) {
    if (access("/usr/bin/strace", X_OK) != 0) {
        std::printf("first page: strace not found, skipped\n");
        return;
    }
    std::string dir = makeTempDir();
    std::string trace = dir + "/trace";
    PtySession term;
    // The trace goes to a file of its own with -o, which keeps it off the screen being measured.
    if (!startProbe(term, "/usr/bin/strace", {"-e", "trace=write", "-e", "signal=none", "-o", trace, probe})) {
        removeTempDir(dir);
        return;
    }
    size_t bytes = term.bytesWritten();
    term.kill(SIGKILL);
    // The trace is read only after strace has ended.
    term.waitForExit();
    std::ifstream in(trace);
    int writes = 0;
    std::string sizes;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("write(1,", 0) != 0) continue;
        writes++;
        // What follows the last "= " is the call's result: a line ending in "= 512" adds " 512".
        // The leading space is why the message below has none before its %s.
        sizes += " " + line.substr(line.rfind('=') + 2);
    }
    removeTempDir(dir);
    std::printf("start-up and first full page: %zu bytes in %d write calls of%s bytes\n", bytes, writes, sizes.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string probe = argc > 1 ? argv[1] : buildPath("termprobe");
    idleProcessor(probe);
    clockLateness(probe);
    keystrokeLatency(probe);
    firstPage(probe);
}
