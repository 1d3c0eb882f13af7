// The lock of PX.DAT's directory against a stranger's moves: anyone who
// may read a directory may lock it, so a stranger's lock must keep neither
// root nor the file's owner out, whatever the stranger does with it, and
// two editors of users whose lock counts must never edit one file at once,
// whatever the stranger did. Root's pxsetup, run as the sysop runs it,
// against processes of the test that play the stranger (user 65534). Each
// case is named by the stranger's move. Root only: the stranger is another
// user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <list>
#include <string>
#include <vector>

#include "tests/e2e/edited_settings.h"
#include "tests/e2e/pty_harness.h"
#include "tests/support/shared_with_stranger.h"
#include "tests/support/unprivileged.h"

namespace {

// Whom the process that holds the lock runs as.
enum HolderUsers : uint8_t {
    strangerAlone,        // the stranger, every user of it
    setUserIdOfStranger,  // a set-user-ID program of root's that the stranger started: real the stranger's
    rootAlone,            // root
};

// A process that takes the lock on a directory, names itself program and
// holds the lock until it is let go (or the test ends).
struct Holder {
    pid_t pid = -1;
    int release = -1;
};

// Becomes the users of the case; the lock is taken before, as root's,
// when the users are mixed (the stranger cannot make such a process; a
// set-user-ID program that the stranger started is one).
bool becomeHolder(HolderUsers users) {
    switch (users) {
        case strangerAlone: return becomeUnprivileged();
        case setUserIdOfStranger: return setresuid(unprivilegedId, 0, 0) == 0;
        case rootAlone: return true;
    }
    return false;
}

Holder holdLock(const std::string& directory, HolderUsers users, const char* program) {
    int ready[2], release[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return {};
    if (pipe2(release, O_CLOEXEC) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        prctl(PR_SET_NAME, program);
        if (users == strangerAlone && !becomeHolder(users)) _exit(126);
        int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
        if (handle < 0 || flock(handle, LOCK_EX | LOCK_NB) != 0) _exit(127);
        if (users != strangerAlone && !becomeHolder(users)) _exit(126);
        if (write(ready[1], "r", 1) != 1) _exit(127);
        char byte;
        while (read(release[0], &byte, 1) > 0) {}
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char byte = 0;
    bool held = child > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!held) {
        close(release[1]);
        if (child > 0) waitpid(child, nullptr, 0);
        return {};
    }
    return {child, release[1]};
}

// The holder lets the lock go and ends.
void letGo(Holder& holder) {
    if (holder.pid < 0) return;
    close(holder.release);
    waitpid(holder.pid, nullptr, 0);
    holder = Holder{};
}

class LockAgainstStrangers : public SharedWithStranger {
protected:
    void SetUp() override {
        // Everyone may reach and read the directory, and so lock it; the
        // file is root's.
        SharedWithStranger::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        path = at("PX.DAT");
        writeBytes(path, before);
        state = makeTempDir();
        ASSERT_FALSE(state.empty());
    }
    void TearDown() override {
        sessions.clear();
        for (Holder& holder : holders) letGo(holder);
        if (!state.empty()) removeTempDir(state);
        SharedWithStranger::TearDown();
    }

    PtyProgram pxsetup(const std::vector<std::string>& args, const std::string& workDir = "") {
        return {.program = buildPath("pxsetup"),
                .args = args,
                .workDir = workDir.empty() ? directory : workDir,
                .env = {"XDG_STATE_HOME=" + state}};
    }
    // The editor on a terminal of its own, at its menu.
    PtySession& startEditor(const std::vector<std::string>& args = {}, const std::string& workDir = "") {
        PtySession& session = sessions.emplace_back();
        EXPECT_TRUE(session.start(pxsetup(args, workDir)));
        EXPECT_TRUE(session.waitForText(menuItem6)) << session.screenText();
        return session;
    }
    // The editor on the path page, the SLMAIL path edited.
    static void editOnAPage(PtySession& session) {
        session.send("3");
        session.send(xterm::enter);
        EXPECT_TRUE(session.waitForText("Path Setup Page")) << session.screenText();
        session.send("x");
        EXPECT_TRUE(session.waitForText("C:\\SLMAILX")) << session.screenText();
    }
    // From the page to the end, saved.
    static void saveAndEnd(PtySession& session) {
        session.send(xterm::esc);
        EXPECT_TRUE(session.waitForText(menuItem6)) << session.screenText();
        session.send(xterm::esc);
        EXPECT_TRUE(session.waitForText(saveQuestion)) << session.screenText();
        session.send("S");
        EXPECT_TRUE(session.waitForExit());
        EXPECT_EQ(session.exitCode(), 0);
    }
    PlainRun setRejects(const std::string& value, const std::string& file = "") {
        return runWithoutTerminal(pxsetup({"--set", "Path for Rejects=" + value, file.empty() ? path : file}));
    }
    Holder& hold(const std::string& locked, HolderUsers users, const char* program) {
        Holder& holder = holders.emplace_back(holdLock(locked, users, program));
        EXPECT_GT(holder.pid, 0) << "the holder did not take the lock";
        return holder;
    }

    std::string path;
    std::string state;
    std::vector<Holder> holders;
    std::list<PtySession> sessions;
};

// ---- Whose lock counts: every user of the holder.

// The stranger takes the lock and leaves it to su (a set-user-ID program
// of root's), which waits for a password on a pipe the stranger holds:
// that process runs as root, but the stranger started it. Root's --set
// and root's editor go on.
TEST_F(LockAgainstStrangers, StrangerHandsTheLockToASetUserIdProgram) {
    hold(directory, setUserIdOfStranger, "su");
    PlainRun set = setRejects("R");
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.err, "");
    EXPECT_EQ(readBytes(path), pxDatBytes({{"slmailPath", "C:\\SLMAIL"}, {"rejectsPath", "R"}}, 7, 9));
    writeBytes(path, before);
    PtySession& editor = startEditor();
    editOnAPage(editor);
    saveAndEnd(editor);
    EXPECT_EQ(readBytes(path), edited);
}

// ---- Two editors never edit one file at once.

// Root's first editor starts while the stranger holds the lock (which
// keeps it out rightly not), so it runs without the lock; the stranger
// then lets go. While the first editor is on a page (the file read, its
// directory opened and closed again since it started), a second root
// editor and root's --set are refused, naming the first; once the first
// has saved and ended, the next editor is let in.
TEST_F(LockAgainstStrangers, StrangerLetsGoOfTheLockAfterTheFirstEditorStarted) {
    Holder& stranger = hold(directory, strangerAlone, "flock");
    PtySession& first = startEditor();
    letGo(stranger);
    editOnAPage(first);
    std::string named =
        "pxsetup: PX.DAT is being edited by pxsetup (process " + std::to_string(first.pid()) + ", user root)";
    PlainRun second = runWithoutTerminal(pxsetup({}));
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_EQ(second.err, named + "\n");
    PlainRun set = setRejects("R");
    EXPECT_EQ(set.exitCode, 1) << set.err;
    EXPECT_EQ(set.err,
              "pxsetup: " + path + named.substr(std::string("pxsetup: PX.DAT").size()) + "; nothing was written\n");
    EXPECT_EQ(readBytes(path), before);
    saveAndEnd(first);
    EXPECT_EQ(readBytes(path), edited);
    PtySession& next = startEditor();
    EXPECT_TRUE(next.screenContains(menuItem6)) << next.screenText();
}

// ---- What an ordinary user cannot tell.

// An ordinary user (the BBS's own) cannot see root's open files: the
// process that took the lock stands for them while it lives. The
// stranger may fork until that number, once the taker has gone, comes
// round to a process of root's, which then seems to hold a lock that no
// one holds; that cannot be told apart from a root process that holds it,
// made here. The refusal says what it rests on, and where root can see
// whether it is real.
TEST_F(LockAgainstStrangers, NumberThatComesRoundToRootIsToldAsFarAsCanBeTold) {
    ASSERT_TRUE(giveToStranger(path));
    Holder& holder = hold(directory, rootAlone, "cron");
    PtyProgram set = pxsetup({"--set", "Path for Rejects=R", path});
    set.program = copyEveryoneMayRun(set.program, directory);
    ASSERT_FALSE(set.program.empty());
    set.prepare = [] {
        if (!becomeUnprivileged()) _exit(126);
    };
    PlainRun refused = runWithoutTerminal(set);
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    std::string number = std::to_string(holder.pid);
    EXPECT_EQ(refused.err, "pxsetup: " + path + " is being edited by cron (process " + number +
                               ", user root), as far as can be told: a process of that number took the lock, and "
                               "this user cannot see whether it still holds it (root can, in /proc/" +
                               number + "/fdinfo); nothing was written\n");
    EXPECT_EQ(readBytes(path), before);
}

}  // namespace
