// moddesc over many directories at once: the syncs it makes (a few for the
// whole run, never two per description), what a kill in the middle of a
// run leaves (each description old or new and whole, and the next run
// leaves nothing else), and the new files that a killed run left under
// ".NAME.PID.RANDOM.tmp", which the next replacement of that file removes
// when their process is gone, of the same user, and nothing else: no
// name one character off, no link, FIFO or device under the pattern,
// none opened through or waited on, none left open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/replace_file.h"
#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_directory.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory of "d0001", "d0002"... each with ten modules whose
// titles (their first line) are "TAG N".
class ManyDirectories : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempDir();
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override {
        if (!root.empty()) removeTempDir(root);
    }
    std::string dir(int i) const {
        char name[16];
        std::snprintf(name, sizeof name, "/d%04d", i);
        return root + name;
    }
    void fill(int count, const std::string& tag) {
        for (int i = 1; i <= count; i++) {
            mkdir(dir(i).c_str(), 0755);
            for (int m = 0; m < 10; m++)
                writeBytes(dir(i) + "/m" + std::to_string(m) + ".mod", tag + " " + std::to_string(m) + "\r");
        }
    }
    // The description that ten modules of that tag must get: the modules
    // in directory order, so any order of the same ten lines.
    static std::vector<std::string> linesOf(const std::string& tag) {
        std::vector<std::string> lines;
        for (int m = 0; m < 10; m++) lines.push_back("MOD: \"" + tag + " " + std::to_string(m) + "\".\r\n");
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    static std::vector<std::string> linesIn(const std::string& description) {
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < description.size()) {
            size_t end = description.find("\r\n", at);
            if (end == std::string::npos) {
                lines.push_back(description.substr(at));  // a line cut short
                break;
            }
            lines.push_back(description.substr(at, end + 2 - at));
            at = end + 2;
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    std::vector<std::string> arguments(int count) const {
        std::vector<std::string> args;
        for (int i = 1; i <= count; i++) args.push_back(dir(i));
        return args;
    }
    // Starts moddesc on the directories, output to nowhere of the
    // machine's: a file in the scratch directory.
    pid_t start(const std::vector<std::string>& args, const char* tool = nullptr, const std::string& toolOut = "") {
        std::string program = buildPath("moddesc");
        std::string log = root + "/log";
        pid_t child = fork();
        if (child == 0) {
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            std::vector<std::string> all;
            if (tool != nullptr)
                all = {tool, "-f", "-c", "-o", toolOut, program};
            else
                all = {program};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            // A leak checker cannot work under a tracer, and would fail the
            // traced run of a sanitized build at its end.
            if (tool != nullptr) setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            if (tool != nullptr)
                execvp(tool, argv.data());
            else
                execv(program.c_str(), argv.data());
            _exit(127);
        }
        return child;
    }
    static int waitFor(pid_t child) {
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string root;
};

// The calls of one name in the summary that strace -c writes: "... calls
// errors syscall" rows, the count in the fourth column.
long callsOf(const std::string& summary, const std::string& name) {
    std::istringstream in(summary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::vector<std::string> words;
        for (std::string w; row >> w;) words.push_back(w);
        if (words.size() >= 5 && words.back() == name) return std::atol(words[3].c_str());
    }
    return 0;
}

// 300 directories: two batches (256 and 44) on one file system, each
// synced before its renames and after them: four syncfs for the run, and
// no sync of any single file or directory.
TEST_F(ManyDirectories, ARunSyncsEachFileSystemTwicePerBatchNotEachDescription) {
    if (system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    fill(300, "song");
    std::string summary = root + "/strace";
    int code = waitFor(start(arguments(300), "strace", summary));
    std::string counts = readBytes(summary);
    if (code == 127 || counts.find("syscall") == std::string::npos)
        GTEST_SKIP() << "strace cannot trace here (" << readBytes(root + "/log") << ")";
    ASSERT_EQ(code, 0) << readBytes(root + "/log");
    EXPECT_EQ(callsOf(counts, "fsync") + callsOf(counts, "fdatasync"), 0) << counts;
    EXPECT_EQ(callsOf(counts, "syncfs"), 4) << counts;
    for (int i = 1; i <= 300; i++) ASSERT_EQ(linesIn(readBytes(dir(i) + "/FILE_ID.DIZ")), linesOf("song")) << dir(i);
}

// Killed at random moments, again and again, while the new titles are
// written over the old descriptions: every description is the old one or
// the new one, whole; one more run makes them all new, and no other file
// is left in any directory.
TEST_F(ManyDirectories, KilledRunsLeaveEveryDescriptionOldOrNewAndTheNextRunCleansUp) {
    fill(200, "old");
    ASSERT_EQ(waitFor(start(arguments(200))), 0) << readBytes(root + "/log");
    fill(200, "new");
    std::mt19937 random(20261226);
    int killedEarly = 0;
    for (int round = 0; round < 12; round++) {
        pid_t child = start(arguments(200));
        usleep(std::uniform_int_distribution<int>(0, 40000)(random));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        killedEarly += WIFSIGNALED(status) ? 1 : 0;
        for (int i = 1; i <= 200; i++) {
            std::vector<std::string> lines = linesIn(readBytes(dir(i) + "/FILE_ID.DIZ"));
            ASSERT_TRUE(lines == linesOf("old") || lines == linesOf("new")) << dir(i) << " after round " << round;
        }
    }
    EXPECT_GT(killedEarly, 0) << "no run was killed before it ended";
    ASSERT_EQ(waitFor(start(arguments(200))), 0) << readBytes(root + "/log");
    std::vector<std::string> expected{"FILE_ID.DIZ"};
    for (int m = 0; m < 10; m++) expected.push_back("m" + std::to_string(m) + ".mod");
    for (int i = 1; i <= 200; i++) {
        EXPECT_EQ(linesIn(readBytes(dir(i) + "/FILE_ID.DIZ")), linesOf("new")) << dir(i);
        EXPECT_EQ(namesIn(dir(i)), expected) << dir(i);
    }
}

// A process number that is surely gone: a child's, once it is reaped.
pid_t gonePid() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

std::string leftover(const std::string& name, pid_t pid, const char* random = "0123456789abcdef") {
    return "." + name + "." + std::to_string(pid) + "." + random + ".tmp";
}
std::string leftoverOf(const std::string& name, const std::string& pid, const std::string& random,
                       const std::string& end = ".tmp") {
    return "." + name + "." + pid + "." + random + end;
}

struct LeftoverCase {
    const char* what;
    std::string name;  // beside the file replaced
    bool removed;
    enum Kind { plain, strangers, twoLinks, link, fifo, linkToFifo, device } kind = plain;
};

// The leftovers that may and may not go, beside the file that is replaced:
// only the program's own pattern, ".NAME.PID.RANDOM.tmp" with a process
// number as the system writes it and 16 small hexadecimal digits, of an
// ordinary file of the user's own with no other name, whose process is
// gone. A name one character off is not the program's; a link, a FIFO
// or a device under the pattern is none of its files and is left as it
// is, never opened through, never waited on.
std::vector<LeftoverCase> leftoverCases(const std::string& file) {
    pid_t gone = gonePid();
    const std::string pid = std::to_string(gone);
    const std::string random = "0123456789abcdef";
    std::vector<LeftoverCase> cases = {
        {"gone process, own file", leftover(file, gone), true},
        {"gone process, own file, digits 0 to f", leftover(file, gone, "09af09af09af09af"), true},
        {"gone process, own file, the last digits", leftover(file, gone, "ffffffffffffffff"), true},
        // Numbers past any the system gives out: no such process lives.
        {"a number that begins with 1", leftoverOf(file, "1999999999", random), true},
        {"a number that begins with 9", leftoverOf(file, "999999999", random), true},
        {"gone process, one of another user", leftover(file, gonePid()), false, LeftoverCase::strangers},
        {"live process (this test)", leftover(file, getpid()), false},
        {"gone process, with another hard link", leftover(file, gonePid()), false, LeftoverCase::twoLinks},
        {"gone process, a symbolic link", leftover(file, gonePid()), false, LeftoverCase::link},
        {"gone process, a symbolic link to a FIFO", leftover(file, gonePid()), false, LeftoverCase::linkToFifo},
        {"gone process, a FIFO", leftover(file, gonePid()), false, LeftoverCase::fifo},
        {"gone process, a character device", leftover(file, gonePid()), false, LeftoverCase::device},
        {"fifteen random digits", leftover(file, gone, "0123456789abcde"), false},
        {"seventeen random digits", leftover(file, gone, "0123456789abcdef0"), false},
        {"capital random digits", leftover(file, gone, "0123456789ABCDEF"), false},
        {"a letter past f", leftover(file, gone, "0123456789abcdeg"), false},
        {"a character past 9", leftover(file, gone, "0123456789abcde:"), false},
        {"a character before a", leftover(file, gone, "0123456789abcde`"), false},
        {"another file's name", leftover("OTHER.TXT", gone), false},
        {"the name with a letter more", leftover(file + "X", gone), false},
        {"the name with a letter less", leftover(file.substr(0, file.size() - 1), gone), false},
        {"the name with its last letter another", leftover(file.substr(0, file.size() - 1) + "_", gone), false},
        {"no dot before the name", leftover(file, gone).substr(1), false},
        {"another character before the name", "_" + leftover(file, gone).substr(1), false},
        {"another character after the name", "." + file + "_" + pid + "." + random + ".tmp", false},
        {"another character after the process number", "." + file + "." + pid + "_" + random + ".tmp", false},
        {"something after .tmp", leftover(file, gone) + "x", false},
        {"no .tmp", leftoverOf(file, pid, random, ""), false},
        {"tmp without its dot", leftoverOf(file, pid, random, "tmp"), false},
        {"another ending", leftoverOf(file, pid, random, ".tmq"), false},
        {"process number 0", leftoverOf(file, "0", random), false},
        {"a leading zero", leftoverOf(file, "0" + pid, random), false},
        {"a plus sign", leftoverOf(file, "+" + pid, random), false},
        {"a minus sign", leftoverOf(file, "-" + pid, random), false},
        {"no process number", leftoverOf(file, "", random), false},
        {"a process number past the largest", leftoverOf(file, "4294967296" + pid, random), false},
        {"a letter in the process number", leftoverOf(file, pid + "a", random), false},
    };
    // A file of another user and a device need root to make.
    if (geteuid() != 0)
        std::erase_if(cases, [](const LeftoverCase& c) {
            return c.kind == LeftoverCase::strangers || c.kind == LeftoverCase::device;
        });
    return cases;
}

// Makes the cases in directory; false when one cannot be made. The links
// lead into aims, a directory of the test's own: a file and a FIFO.
bool makeLeftovers(const std::string& directory, const std::vector<LeftoverCase>& cases, const std::string& aims) {
    if (mkdir(aims.c_str(), 0755) != 0 || mkfifo((aims + "/fifo").c_str(), 0600) != 0) return false;
    writeBytes(aims + "/aim", "aim");
    for (const LeftoverCase& c : cases) {
        std::string path = directory + "/" + c.name;
        switch (c.kind) {
            case LeftoverCase::link:
                if (symlink((aims + "/aim").c_str(), path.c_str()) != 0) return false;
                continue;
            case LeftoverCase::linkToFifo:
                if (symlink((aims + "/fifo").c_str(), path.c_str()) != 0) return false;
                continue;
            case LeftoverCase::fifo:
                if (mkfifo(path.c_str(), 0600) != 0) return false;
                continue;
            case LeftoverCase::device:
                // Made as the null device is, in the test's own directory.
                if (mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) return false;
                continue;
            default: break;
        }
        writeBytes(path, "half");
        if (c.kind == LeftoverCase::strangers && chown(path.c_str(), unprivilegedId, unprivilegedId) != 0) return false;
        if (c.kind == LeftoverCase::twoLinks && link(path.c_str(), (directory + "/second").c_str()) != 0) return false;
    }
    return true;
}

// Many more leftovers of gone runs of the user's own, all to be removed.
std::vector<std::string> manyLeftovers(const std::string& directory, const std::string& file, int count) {
    std::vector<std::string> names;
    pid_t gone = gonePid();
    for (int i = 0; i < count; i++) {
        char random[17];
        std::snprintf(random, sizeof random, "%016x", i);
        names.push_back(leftover(file, gone, random));
        writeBytes(directory + "/" + names.back(), "half");
    }
    return names;
}

// Watches what is in aims being opened, from now on.
int watchOpens(const std::string& aims) {
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0 && inotify_add_watch(watch, aims.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY) < 0) {
        close(watch);
        return -1;
    }
    return watch;
}

// The names in aims that were opened since watchOpens, one a line.
std::string openedSince(int watch) {
    std::string opened;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            opened += std::string(event->len > 0 ? event->name : "(the directory)") + "\n";
            at += sizeof(inotify_event) + event->len;
        }
    close(watch);
    return opened;
}

void expectLeftovers(const std::string& directory, const std::vector<LeftoverCase>& cases, const std::string& aims) {
    for (const LeftoverCase& c : cases) {
        struct stat info;
        bool present = lstat((directory + "/" + c.name).c_str(), &info) == 0;
        EXPECT_EQ(present, !c.removed) << c.what << ": " << c.name;
        if (!present) continue;
        switch (c.kind) {
            case LeftoverCase::link:
            case LeftoverCase::linkToFifo: EXPECT_TRUE(S_ISLNK(info.st_mode)) << c.what; break;
            case LeftoverCase::fifo: EXPECT_TRUE(S_ISFIFO(info.st_mode)) << c.what; break;
            case LeftoverCase::device: EXPECT_TRUE(S_ISCHR(info.st_mode)) << c.what; break;
            default: EXPECT_TRUE(S_ISREG(info.st_mode)) << c.what; break;
        }
    }
    EXPECT_EQ(readBytes(aims + "/aim"), "aim");
}

// Waits for the child at most the seconds given (a run that waits on
// something for ever is killed then): its exit code, -1 when it ended
// otherwise, -2 when it did not end.
int waitWithin(pid_t child, int seconds) {
    int status = 0;
    for (int tick = 0; tick < seconds * 100; tick++) {
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -2;
}

// Far more than a run takes; only a run that waits for ever meets it.
constexpr int runDeadline = 30;

// moddesc describing a directory removes its own leftovers there.
TEST_F(ManyDirectories, DescribingRemovesOnlyTheLeftoversOfAGoneRunOfTheSameUser) {
    fill(1, "song");
    std::vector<LeftoverCase> cases = leftoverCases("FILE_ID.DIZ");
    const std::string aims = root + "/aims";
    ASSERT_TRUE(makeLeftovers(dir(1), cases, aims));
    std::vector<std::string> many = manyLeftovers(dir(1), "FILE_ID.DIZ", 50);
    int watch = watchOpens(aims);
    ASSERT_GE(watch, 0);
    EXPECT_EQ(waitWithin(start(arguments(1)), runDeadline), 0) << readBytes(root + "/log");
    EXPECT_EQ(openedSince(watch), "");
    expectLeftovers(dir(1), cases, aims);
    for (const std::string& name : many) EXPECT_FALSE(fs::exists(dir(1) + "/" + name)) << name;
    EXPECT_EQ(linesIn(readBytes(dir(1) + "/FILE_ID.DIZ")), linesOf("song"));
}

// The number of descriptors the process has open.
int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) count++;
    return count;
}

// The same through the shared file engine as pxsetup's save calls it, in
// a child: the save ends, and keeps no descriptor of any leftover open.
TEST_F(ManyDirectories, SavingRemovesOnlyTheLeftoversOfAGoneSaveOfTheSameUser) {
    writeBytes(root + "/PX.DAT", "old settings");
    std::vector<LeftoverCase> cases = leftoverCases("PX.DAT");
    const std::string aims = root + "/aims";
    ASSERT_TRUE(makeLeftovers(root, cases, aims));
    std::vector<std::string> many = manyLeftovers(root, "PX.DAT", 50);
    int watch = watchOpens(aims);
    ASSERT_GE(watch, 0);
    const std::string told = root + "/told";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const char bytes[] = "new settings";
        std::string path = root + "/PX.DAT";
        Replacement save{AT_FDCWD,         path.c_str(),       reinterpret_cast<const unsigned char*>(bytes),
                         sizeof bytes - 1, followTrustedLinks, nullptr};
        int before = openDescriptors();
        ReplaceResult saved = replaceFile(save);
        int after = openDescriptors();
        writeBytes(told, std::string(saved.outcome == replacedWhole ? "replaced whole" : saved.reason) +
                             ", descriptors kept open: " + std::to_string(after - before));
        _exit(0);
    }
    EXPECT_EQ(waitWithin(child, runDeadline), 0) << "the save did not end";
    EXPECT_EQ(readBytes(told), "replaced whole, descriptors kept open: 0");
    EXPECT_EQ(openedSince(watch), "");
    expectLeftovers(root, cases, aims);
    for (const std::string& name : many) EXPECT_FALSE(fs::exists(root + "/" + name)) << name;
    EXPECT_EQ(readBytes(root + "/PX.DAT"), "new settings");
}

}  // namespace
