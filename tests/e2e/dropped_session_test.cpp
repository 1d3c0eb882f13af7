// A dropped connection under an interactive shell, as a multiplexer's end
// or a lost SSH session brings it: pxsetup, started from bash in a tmux
// session of the test's own, has unsaved edits when the whole server is
// killed. It then sees the hang-up on its input and the shell's SIGHUP
// besides; every time, the edits are kept whole in PX.DAT.save (a record
// that loads) and no empty or partial file is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/edited_settings.h"
#include "tests/e2e/pty_harness.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/px_dat.h"

namespace {

constexpr int rounds = 10;
const char* const tmux = "/usr/bin/tmux";

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// One tmux server on a socket of its own, never the user's.
class DroppedSession : public InFreshDirectory {
protected:
    void SetUp() override {
        if (access(tmux, X_OK) != 0) GTEST_SKIP() << "needs tmux";
        InFreshDirectory::SetUp();
        socket = "pxsetup-test-" + std::to_string(getpid());
        // tmux reads no configuration but this empty one of the test's own.
        configuration = directory + "/tmux.conf";
        writeBytes(configuration, "");
    }
    void TearDown() override {
        if (!socket.empty()) run({"kill-server"});
        InFreshDirectory::TearDown();
    }

    PlainRun run(std::vector<std::string> args) {
        args.insert(args.begin(), {"-L", socket, "-f", configuration});
        return runWithoutTerminal({.program = tmux, .args = args, .env = {"TMUX"}});
    }
    std::string pane() { return run({"capture-pane", "-p", "-t", "px"}).out; }
    // Until the pane shows the text (and, with gone, no longer shows it).
    bool paneShows(const std::string& text, const std::string& gone = "") {
        for (int i = 0; i < 500; i++) {
            std::string now = pane();
            if (now.find(text) != std::string::npos && (gone.empty() || now.find(gone) == std::string::npos))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> args = {"send-keys", "-t", "px"};
        args.insert(args.end(), names.begin(), names.end());
        run(args);
    }
    void typed(const std::string& text) { run({"send-keys", "-t", "px", "-l", text}); }

    // The pxsetup that the pane's shell runs.
    pid_t editorOfThePane() {
        std::string shell = run({"display-message", "-p", "-t", "px", "#{pane_pid}"}).out;
        std::ifstream children("/proc/" + std::to_string(std::atoi(shell.c_str())) + "/task/" +
                               std::to_string(std::atoi(shell.c_str())) + "/children");
        pid_t child = 0;
        children >> child;
        return child;
    }
    static bool gone(pid_t pid) {
        if (kill(pid, 0) != 0) return errno == ESRCH;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t end = text.rfind(')');
        return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'Z';
    }

    std::string socket;
    std::string configuration;
};

TEST_F(DroppedSession, EveryDropKeepsTheEditsWhole) {
    int kept = 0;
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int round = 0; round < rounds; round++) {
        int partsBefore = result->total_part_count();
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string here = directory + "/round" + std::to_string(round);
        ASSERT_EQ(mkdir(here.c_str(), 0755), 0);
        writeBytes(here + "/PX.DAT", before);

        ASSERT_EQ(
            run({"new-session", "-d", "-s", "px", "-x", "100", "-y", "40", "bash --norc --noprofile -i"}).exitCode, 0);
        ASSERT_TRUE(paneShows("bash")) << pane();
        typed("cd " + quoted(here) + " && " + quoted(buildPath("pxsetup")));
        keys({"Enter"});
        ASSERT_TRUE(paneShows(menuItem6)) << pane();
        keys({"3", "Enter"});
        ASSERT_TRUE(paneShows("Path Setup Page")) << pane();
        typed("x");
        ASSERT_TRUE(paneShows("C:\\SLMAILX")) << pane();
        keys({"Escape"});
        ASSERT_TRUE(paneShows(menuItem6, "Path Setup Page")) << pane();
        pid_t editor = editorOfThePane();
        ASSERT_GT(editor, 0);

        run({"kill-server"});
        // A guard against an editor that never ends, not a measure.
        for (int i = 0; i < 1000 && !gone(editor); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(gone(editor)) << "pxsetup still runs after its session was dropped";

        EXPECT_EQ(readBytes(here + "/PX.DAT"), before);
        EXPECT_EQ(namesIn(here), (std::vector<std::string>{"PX.DAT", "PX.DAT.save"}))
            << "one rescue file, and nothing empty or partial beside it";
        EXPECT_EQ(readBytes(here + "/PX.DAT.save"), edited);
        PlainRun shown =
            runWithoutTerminal({.program = buildPath("pxsetup"), .args = {"--print", "PX.DAT.save"}, .workDir = here});
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_NE(shown.out.find("C:\\SLMAILX"), std::string::npos) << shown.out;
        if (result->total_part_count() == partsBefore) kept++;
    }
    std::printf("%d of %d dropped sessions kept the edits whole\n", kept, rounds);
}

}  // namespace
