// moddesc -r asked to end (SIGTERM from kill, SIGINT from Ctrl+C, SIGHUP
// from a dropped line) in the middle of a tree: it ends soon, by that
// signal, and leaves every description either the old one or the new one,
// whole, and no new file under its temporary name. build/moddesc_signalled
// is moddesc sent the signal at a chosen moment of its run, so the cases
// need no race: between two directories, and while a replacement holds
// every signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/case_names.h"

namespace fs = std::filesystem;

namespace {

constexpr int directoryCount = 300;
const std::string oldDescription = "old description\r\n";

std::string nameOf(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03d", i);
    return name;
}

// A line of FILE_ID.DIZ: type, ": ", the title in double quotes, ".", CR LF.
std::string newDescription(int i) { return "MOD: \"Tune " + std::to_string(i) + "\".\r\n"; }

struct SignalCase {
    const char* what;
    int signal;
    const char* at;  // the moment (moddesc_signalled)
    int count;       // its how-manieth time
    int described;   // d001 up to this one get their new description
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.what; }

class EndingSignal : public ::testing::TestWithParam<SignalCase> {
protected:
    // top holds no module, and d001 to d300 below it a module and an old
    // description each: more than one batch.
    void SetUp() override {
        root = makeTempDir(true);
        ASSERT_FALSE(root.empty());
        ASSERT_EQ(mkdir((root + "/top").c_str(), 0755), 0);
        for (int i = 1; i <= directoryCount; i++) {
            std::string path = root + "/top/" + nameOf(i);
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            writeBytes(path + "/tune.mod", "Tune " + std::to_string(i) + "\r");
            writeBytes(path + "/FILE_ID.DIZ", oldDescription);
        }
    }
    void TearDown() override { removeTempDir(root); }
    std::string root;
};

TEST_P(EndingSignal, EndsTheRunByItWithEveryDescriptionWhole) {
    const SignalCase& c = GetParam();
    PtyProgram program{.program = buildPath("moddesc_signalled"), .args = {"-r", "top"}, .workDir = root};
    program.env = {std::string("MODDESC_SIGNAL_AT=") + c.at, "MODDESC_SIGNAL=" + std::to_string(c.signal),
                   "MODDESC_SIGNAL_COUNT=" + std::to_string(c.count)};
    PlainRun r = runWithoutTerminal(program, "", 20000);
    EXPECT_EQ(r.termSignal, c.signal) << "exit " << r.exitCode << ": " << r.err;
    EXPECT_EQ(r.err, std::string("moddesc: stopped by a signal (") + strsignal(c.signal) +
                         "); the directories not yet reached are not described\n");
    // The directory being described when the signal came is done; none
    // after it is begun.
    for (int i = 1; i <= directoryCount; i++) {
        std::string description = readBytes(root + "/top/" + nameOf(i) + "/FILE_ID.DIZ");
        ASSERT_EQ(description, i <= c.described ? newDescription(i) : oldDescription) << nameOf(i);
    }
    std::vector<std::string> leftovers;
    for (const auto& entry : fs::recursive_directory_iterator(root + "/top"))
        if (entry.path().filename().string().rfind(".FILE_ID.DIZ.", 0) == 0) leftovers.push_back(entry.path());
    EXPECT_EQ(leftovers, std::vector<std::string>{});
}

// A report on standard output that meets the file-size limit ends the
// program by SIGXFSZ where it meets it, as it would without moddesc's
// care for signals: the batch holds the signals while it stages its
// descriptions, but lets them through before anything is told, so the
// directories after that line are not described.
TEST_F(EndingSignal, AReportPastTheFileSizeLimitEndsTheRunThere) {
    std::string report = root + "/report";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int out = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Some lines of the report fit, the next write does not.
        struct rlimit limit {
            1000, 1000
        };
        if (out < 0 || dup2(out, 1) != 1 || chdir(root.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(127);
        std::string moddesc = buildPath("moddesc");
        execl(moddesc.c_str(), "moddesc", "-v", "-r", "top", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    // Ended where the report met the limit, not at the end of the run.
    EXPECT_EQ(readBytes(root + "/top/" + nameOf(directoryCount) + "/FILE_ID.DIZ"), oldDescription);
}

// The first directory opened is top, so d280 is the 281st.
INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignal,
    ::testing::Values(SignalCase{"SIGTERM between two directories, a batch renamed", SIGTERM, "directory", 281, 280},
                      SignalCase{"SIGINT while a new file is written", SIGINT, "written", 270, 270},
                      SignalCase{"SIGHUP in the first batch", SIGHUP, "directory", 2, 1}),
    nameOfCase);

}  // namespace
