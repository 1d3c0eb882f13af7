// moddesc over many directories at once: the syncs it makes (a few for the
// whole run, never two per description), what a kill in the middle of a
// run leaves (each description old or new and whole, and the next run
// leaves nothing else), and the new files that a killed run left under
// ".NAME.PID.RANDOM.tmp", which the next replacement of that file removes
// when their process is gone, of the same user, and nothing else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/replace_file.h"
#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_directory.h"
#include "tests/support/unprivileged.h"

namespace {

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

struct LeftoverCase {
    const char* what;
    std::string name;  // beside the file replaced
    bool removed;
    enum Kind { plain, strangers, twoLinks, link } kind = plain;
};

// The leftovers that may and may not go, beside the file that is replaced.
std::vector<LeftoverCase> leftoverCases(const std::string& file) {
    pid_t gone = gonePid();
    return {
        {"gone process, own file", leftover(file, gone), true},
        {"gone process, one of another user", leftover(file, gonePid()), false, LeftoverCase::strangers},
        {"live process (this test)", leftover(file, getpid()), false},
        {"gone process, with another hard link", leftover(file, gonePid()), false, LeftoverCase::twoLinks},
        {"gone process, a symbolic link", leftover(file, gonePid()), false, LeftoverCase::link},
        {"fifteen random digits", leftover(file, gone, "0123456789abcde"), false},
        {"capital random digits", leftover(file, gone, "0123456789ABCDEF"), false},
        {"another file's name", leftover("OTHER.TXT", gone), false},
        {"no dot before the name", leftover(file, gone).substr(1), false},
        {"something after .tmp", leftover(file, gone) + "x", false},
    };
}

// Makes the cases in directory; false when one cannot be made.
bool makeLeftovers(const std::string& directory, const std::vector<LeftoverCase>& cases) {
    for (const LeftoverCase& c : cases) {
        std::string path = directory + "/" + c.name;
        if (c.kind == LeftoverCase::link) {
            writeBytes(directory + "/aim", "aim");
            if (symlink("aim", path.c_str()) != 0) return false;
            continue;
        }
        writeBytes(path, "half");
        if (c.kind == LeftoverCase::strangers && chown(path.c_str(), unprivilegedId, unprivilegedId) != 0) return false;
        if (c.kind == LeftoverCase::twoLinks && link(path.c_str(), (directory + "/second").c_str()) != 0) return false;
    }
    return true;
}

void expectLeftovers(const std::string& directory, const std::vector<LeftoverCase>& cases) {
    for (const LeftoverCase& c : cases) {
        struct stat info;
        bool present = lstat((directory + "/" + c.name).c_str(), &info) == 0;
        EXPECT_EQ(present, !c.removed) << c.what << ": " << c.name;
    }
}

// moddesc describing a directory removes its own leftovers there.
TEST_F(ManyDirectories, DescribingRemovesOnlyTheLeftoversOfAGoneRunOfTheSameUser) {
    if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
    fill(1, "song");
    std::vector<LeftoverCase> cases = leftoverCases("FILE_ID.DIZ");
    ASSERT_TRUE(makeLeftovers(dir(1), cases));
    ASSERT_EQ(waitFor(start(arguments(1))), 0) << readBytes(root + "/log");
    expectLeftovers(dir(1), cases);
    EXPECT_EQ(linesIn(readBytes(dir(1) + "/FILE_ID.DIZ")), linesOf("song"));
}

// The same through the shared file engine as pxsetup's save calls it.
TEST_F(ManyDirectories, SavingRemovesOnlyTheLeftoversOfAGoneSaveOfTheSameUser) {
    if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
    writeBytes(root + "/PX.DAT", "old settings");
    std::vector<LeftoverCase> cases = leftoverCases("PX.DAT");
    ASSERT_TRUE(makeLeftovers(root, cases));
    const char bytes[] = "new settings";
    std::string path = root + "/PX.DAT";
    Replacement save{AT_FDCWD,         path.c_str(),       reinterpret_cast<const unsigned char*>(bytes),
                     sizeof bytes - 1, followTrustedLinks, nullptr};
    ReplaceResult saved = replaceFile(save);
    ASSERT_EQ(saved.outcome, replacedWhole) << saved.reason;
    expectLeftovers(root, cases);
    EXPECT_EQ(readBytes(root + "/PX.DAT"), "new settings");
}

}  // namespace
