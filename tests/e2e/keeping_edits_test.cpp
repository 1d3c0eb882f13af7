// Nothing the sysop typed is lost, and no other file is harmed: pxsetup run
// on a pseudo-terminal against directories and files that make saving
// hard, and ended by signals at the worst moments.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/edited_settings.h"
#include "tests/e2e/pty_harness.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/px_dat.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

const char* const changedLine = "PX.DAT was changed by another program since it was read.";

// Whether another open file holds the whole-file lock on the directory.
bool directoryLocked(const std::string& directory) {
    int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool locked = handle >= 0 && flock(handle, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (handle >= 0) close(handle);
    return locked;
}

// Waits until the lock on the directory is given up: a killed holder that
// is not the test's child gives it up when its end closes its files.
void waitTillUnlocked(const std::string& directory) {
    int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(flock(handle, LOCK_EX), 0);
    close(handle);
}

// How the refusal of a lock names the running user: by the name of its
// passwd entry, else by its number.
std::string runningUser() {
    const struct passwd* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : std::to_string(geteuid());
}

class KeepingEdits : public InFreshDirectory {
protected:
    void SetUp() override {
        InFreshDirectory::SetUp();
        path = directory + "/PX.DAT";
        state = makeTempDir();
        ASSERT_FALSE(state.empty());
    }
    void TearDown() override {
        session.reset();
        removeTempDir(state);
        InFreshDirectory::TearDown();
    }

    // pxsetup with args, in the fresh directory; its state directory is
    // the test's own, never the user's.
    PtyProgram pxsetup(const std::vector<std::string>& args = {}) {
        return {
            .program = buildPath("pxsetup"), .args = args, .workDir = directory, .env = {"XDG_STATE_HOME=" + state}};
    }
    void start(const std::vector<std::string>& args = {}) {
        session.emplace();
        ASSERT_TRUE(session->start(pxsetup(args)));
    }
    void waitFor(const char* text) { ASSERT_TRUE(session->waitForText(text)) << text << "\n" << session->screenText(); }
    // From the menu to the menu again with the SLMAIL path edited; shows is
    // how the edited path looks on its page.
    void editPath(const char* shows = "C:\\SLMAILX") {
        session->send("3");
        session->send(xterm::enter);
        waitFor("Path Setup Page");
        session->send("x");
        waitFor(shows);
        session->send(xterm::esc);
        waitFor(menuItem6);
    }
    // From the start to the menu with the SLMAIL path edited.
    void startAndEdit() {
        start();
        waitFor(menuItem6);
        editPath();
    }
    void toSaveQuestion() {
        session->send(xterm::esc);
        waitFor(saveQuestion);
    }
    void expectExit(int code) {
        ASSERT_TRUE(session->waitForExit());
        EXPECT_EQ(session->exitCode(), code);
        EXPECT_FALSE(session->altScreen());
        EXPECT_TRUE(session->modesRestored());
    }
    std::vector<std::string> namesInDir() { return namesIn(directory); }
    static ino_t inodeOf(const std::string& name) {
        struct stat info {};
        return lstat(name.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    std::string path;
    std::string state;
    std::optional<PtySession> session;  // one for every start
};

// The line of what the program wrote that begins with start, up to its
// end ("" when there is none).
std::string lineStartingWith(const std::string& output, const std::string& start) {
    size_t at = output.find(start);
    if (at == std::string::npos) return "";
    return output.substr(at, output.find_first_of("\r\n", at) - at);
}

TEST_F(KeepingEdits, DirectoryThatRefusesNewFilesIsSavedInPlace) {
    writeBytes(path, before);
    ino_t inode = inodeOf(path);
    ASSERT_TRUE(refuseNewFiles(directory)) << std::strerror(errno);
    startAndEdit();
    toSaveQuestion();
    session->send("S");
    expectExit(0);
    EXPECT_EQ(readBytes(path), edited);
    EXPECT_EQ(inodeOf(path), inode);
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"PX.DAT"});
}

TEST_F(KeepingEdits, FailedSaveCanBeMendedAndSavedAgain) {
    writeBytes(path, before);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    startAndEdit();
    toSaveQuestion();
    session->send("S");
    waitFor("PX.DAT was not saved: the file is read-only");
    waitFor(saveQuestion);
    EXPECT_EQ(readBytes(path), before);
    // Mended in another shell, then saved.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    session->send("S");
    expectExit(0);
    EXPECT_EQ(readBytes(path), edited);
}

TEST_F(KeepingEdits, HangupWritesTheEditsBesidePxDatAndLeavesPxDatAlone) {
    writeBytes(path, before);
    for (const char* name : {"PX.DAT.save", "PX.DAT.save.1"}) {
        SCOPED_TRACE(name);
        startAndEdit();
        session->kill(SIGHUP);
        ASSERT_TRUE(session->waitForExit());
        EXPECT_TRUE(session->signalled());
        EXPECT_EQ(session->termSignal(), SIGHUP);
        EXPECT_EQ(readBytes(path), before);
        EXPECT_EQ(readBytes(directory + "/" + name), edited);
        EXPECT_TRUE(session->screenContains(std::string("pxsetup: the edited settings are kept in ") + name))
            << session->screenText();
        struct stat info {};
        ASSERT_EQ(stat((directory + "/" + name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    // A later session that ends names the newest of the two, and how to
    // use it.
    start();
    waitFor(menuItem6);
    toSaveQuestion();
    session->send("A");
    expectExit(0);
    EXPECT_TRUE(session->screenContains("PX.DAT.save.1 holds the settings of a session that ended without saving"))
        << session->screenText();
    EXPECT_TRUE(session->screenContains("(the newest of 2 such files)")) << session->screenText();
    EXPECT_TRUE(session->screenContains("pxsetup --print PX.DAT.save.1")) << session->screenText();
    // A link that someone else put there under such a name is not named.
    ASSERT_EQ(rename((directory + "/PX.DAT.save.1").c_str(), (directory + "/kept").c_str()), 0);
    ASSERT_EQ(unlink((directory + "/PX.DAT.save").c_str()), 0);
    ASSERT_EQ(symlink("kept", (directory + "/PX.DAT.save").c_str()), 0);
    start();
    waitFor(menuItem6);
    toSaveQuestion();
    session->send("A");
    expectExit(0);
    EXPECT_FALSE(session->screenContains("holds the settings")) << session->screenText();
}

// A hang-up while a page is open: what is typed there counts, whether the
// row is still being typed or was left for another row.
TEST_F(KeepingEdits, HangupOnAnOpenPageKeepsWhatIsTypedThere) {
    struct Case {
        const char* what;
        const char* menuDigit;
        const char* pageTitle;
        std::string keys;      // typed on the page, before the hang-up
        const char* shows;     // on the screen once the keys have arrived
        std::string expected;  // PX.DAT.save
    };
    const Case cases[] = {
        {.what = "the row being typed",
         .menuDigit = "3",
         .pageTitle = "Path Setup Page",
         .keys = "x",
         .shows = "C:\\SLMAILX",
         .expected = edited},
        {.what = "a row left for the next",
         .menuDigit = "3",
         .pageTitle = "Path Setup Page",
         .keys = std::string("x") + xterm::down + "r",
         .shows = "C:\\SLMAILX",
         .expected = pxDatBytes({{"slmailPath", "C:\\SLMAILX"}, {"rejectsPath", "R"}}, 7, 9)},
        {.what = "a list page",
         .menuDigit = "5",
         .pageTitle = "Extentions, Filename, and FileType Setup Page.",
         .keys = "",
         .shows = nullptr,
         .expected = pxDatBytes({{"slmailPath", "C:\\SLMAIL"}, {"rejectNames[1]", "ABC"}}, 7, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(directory + "/PX.DAT.save");
        writeBytes(path, before);
        start();
        waitFor(menuItem6);
        session->send(c.menuDigit);
        session->send(xterm::enter);
        waitFor(c.pageTitle);
        if (c.shows == nullptr) {
            session->send("f");
            waitFor("Filenames that will be REJECTED Setup Page");
            session->send("abc");
            waitFor("ABC");
        } else {
            session->send(c.keys);
            waitFor(c.shows);
            ASSERT_TRUE(session->waitForRest());
        }
        session->kill(SIGHUP);
        ASSERT_TRUE(session->waitForExit());
        EXPECT_EQ(session->termSignal(), SIGHUP);
        EXPECT_EQ(readBytes(path), before);
        EXPECT_EQ(readBytes(directory + "/PX.DAT.save"), c.expected);
    }
}

// Where even PX.DAT.save cannot be written (here a file-size limit of 0),
// no half file is left to pass for the settings, and the line says so.
TEST_F(KeepingEdits, EditsThatCannotBeKeptLeaveNoHalfFileAndSaySo) {
    writeBytes(path, before);
    session.emplace();
    PtyProgram limited = pxsetup({"-c", "ulimit -f 0 && exec \"$0\"", buildPath("pxsetup")});
    limited.program = "/bin/sh";
    ASSERT_TRUE(session->start(limited));
    waitFor(menuItem6);
    session->send("3");
    session->send(xterm::enter);
    waitFor("Path Setup Page");
    session->send("x");
    waitFor("C:\\SLMAILX");
    session->kill(SIGHUP);
    ASSERT_TRUE(session->waitForExit());
    EXPECT_EQ(session->termSignal(), SIGHUP);
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"PX.DAT"});
    EXPECT_EQ(readBytes(path), before);
    EXPECT_TRUE(session->screenContains("pxsetup: the edited settings could not be kept beside PX.DAT"))
        << session->screenText();
}

// Where nothing can be made beside PX.DAT, root's edits go to the state
// directory only when it is root's own and no one else may enter it: one
// of another user's, or one its group or anyone may write, gets nothing,
// and the line on standard error says the edits could not be kept.
TEST_F(KeepingEdits, StateDirectoryOfAnotherUserOrOpenToOthersGetsNoRescue) {
    if (geteuid() != 0) GTEST_SKIP() << "a directory of another user needs root to make";
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
    };
    const Case cases[] = {
        {"another user's", unprivilegedId, 0700},
        {"open to its group", 0, 0770},
        {"open to anyone", 0, 0777},
    };
    writeBytes(path, before);
    ASSERT_TRUE(refuseNewFiles(directory)) << std::strerror(errno);
    const std::string made = state + "/pxsetup";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(made);
        ASSERT_EQ(mkdir(made.c_str(), 0700), 0);
        ASSERT_EQ(chown(made.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(made.c_str(), c.mode), 0);
        startAndEdit();
        session->kill(SIGHUP);
        ASSERT_TRUE(session->waitForExit());
        EXPECT_EQ(session->termSignal(), SIGHUP);
        EXPECT_EQ(lineStartingWith(session->output(), "pxsetup: the edited settings"),
                  "pxsetup: the edited settings could not be kept beside PX.DAT");
        EXPECT_EQ(namesIn(made), std::vector<std::string>{});
        EXPECT_EQ(readBytes(path), before);
        EXPECT_EQ(namesInDir(), std::vector<std::string>{"PX.DAT"});
    }
    acceptNewFiles(directory);
}

TEST_F(KeepingEdits, SignalWithoutEditsWritesNothing) {
    writeBytes(path, before);
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signal);
        start();
        waitFor(menuItem6);
        session->kill(signal);
        ASSERT_TRUE(session->waitForExit());
        EXPECT_EQ(session->termSignal(), signal);
        EXPECT_EQ(namesInDir(), std::vector<std::string>{"PX.DAT"});
    }
}

TEST_F(KeepingEdits, TerminationKeepsTheEditsToo) {
    writeBytes(path, before);
    for (int signal : {SIGTERM, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signal);
        fs::remove(directory + "/PX.DAT.save");
        startAndEdit();
        session->kill(signal);
        ASSERT_TRUE(session->waitForExit());
        EXPECT_EQ(session->termSignal(), signal);
        EXPECT_EQ(readBytes(path), before);
        EXPECT_EQ(readBytes(directory + "/PX.DAT.save"), edited);
    }
}

TEST_F(KeepingEdits, ChangeByAnotherProgramIsShownAndKeptUnlessOverwritten) {
    const std::string theirs = pxDatWithSlmail("D:\\THEIRS");
    struct Case {
        const char* answer;
        int code;
        const std::string* result;
    };
    const Case cases[] = {{"A", 1, &theirs}, {"o", 0, &edited}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        writeBytes(path, before);
        startAndEdit();
        writeBytes(path, theirs);
        toSaveQuestion();
        session->send("S");
        waitFor(changedLine);
        waitFor("<O>verwrite or <A>bort");
        session->send("x");  // no answer: nothing happens
        ASSERT_TRUE(session->waitForRest());
        EXPECT_TRUE(session->running());
        EXPECT_EQ(readBytes(path), theirs);
        session->send(c.answer);
        expectExit(c.code);
        EXPECT_EQ(readBytes(path), *c.result);
        // Not written over the other change, the edits are kept beside it.
        EXPECT_EQ(readBytes(directory + "/PX.DAT.save"), c.code == 1 ? edited : "");
        fs::remove(directory + "/PX.DAT.save");
    }
}

// No PX.DAT at the start; another program writes px.dat meanwhile: the save
// asks first, and writes that file, never a second one beside it.
TEST_F(KeepingEdits, SettingsFileMadeMeanwhileInAnyCaseIsTheOneAskedAbout) {
    const std::string theirs = pxDatWithSlmail("D:\\THEIRS");
    for (const char* answer : {"A", "O"}) {
        SCOPED_TRACE(answer);
        for (const std::string& name : namesInDir()) fs::remove(directory + "/" + name);
        start();
        waitFor("Create <Y>es <N>o ?");
        session->send("y");
        waitFor(menuItem6);
        writeBytes(directory + "/px.dat", theirs);
        toSaveQuestion();
        session->send("S");
        waitFor(changedLine);
        session->send(answer);
        expectExit(answer[0] == 'A' ? 1 : 0);
        EXPECT_EQ(namesInDir(), std::vector<std::string>{"px.dat"});
        EXPECT_EQ(readBytes(directory + "/px.dat"), answer[0] == 'A' ? theirs : pxDatBytes({}, 0, 0));
    }
}

TEST_F(KeepingEdits, LinkPutInPlaceOfPxDatDuringTheSessionIsNotWrittenThrough) {
    writeBytes(path, before);
    const std::string other = directory + "/other.dat";
    writeBytes(other, "someone else's file");
    startAndEdit();
    fs::remove(path);
    fs::create_symlink("other.dat", path);
    toSaveQuestion();
    session->send("S");
    waitFor(changedLine);
    session->send("A");
    expectExit(1);
    EXPECT_EQ(readBytes(other), "someone else's file");
    EXPECT_TRUE(fs::is_symlink(path));
}

TEST_F(KeepingEdits, AccessControlListAndAttributesSurviveASave) {
    writeBytes(path, before);
    const char acl[] = {2,    0, 0, 0,                                   // version
                        1,    0, 6, 0, '\xff', '\xff', '\xff', '\xff',   // owner rw
                        2,    0, 6, 0, '\xfe', '\xff', 0,      0,        // user 65534 rw
                        4,    0, 4, 0, '\xff', '\xff', '\xff', '\xff',   // group r
                        0x10, 0, 6, 0, '\xff', '\xff', '\xff', '\xff',   // mask rw
                        0x20, 0, 0, 0, '\xff', '\xff', '\xff', '\xff'};  // others none
    if (setxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) != 0 ||
        setxattr(path.c_str(), "user.node", "2", 1, 0) != 0)
        GTEST_SKIP() << "the temporary directory's file system keeps no ACLs or user attributes";
    startAndEdit();
    toSaveQuestion();
    session->send("S");
    expectExit(0);
    EXPECT_EQ(readBytes(path), edited);
    char value[256];
    ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    EXPECT_EQ(std::string(value, n > 0 ? static_cast<size_t>(n) : 0), std::string(acl, sizeof acl));
    n = getxattr(path.c_str(), "user.node", value, sizeof value);
    EXPECT_EQ(std::string(value, n > 0 ? static_cast<size_t>(n) : 0), "2");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0070, 0060u);  // the group bits show the mask, as before
}

TEST_F(KeepingEdits, FifoOrDeviceNamedPxDatIsNeverReplaced) {
    struct Case {
        const char* what;
        bool device;
    };
    std::vector<Case> cases = {{"FIFO", false}};
    if (geteuid() == 0) cases.push_back({"character device", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path);
        if (c.device) {
            ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // as /dev/null
        } else {
            ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        }
        // Read as no settings file at all, without waiting on it.
        start();
        waitFor("Not Found");
        waitFor("Create <Y>es <N>o ?");
        session->send("y");
        waitFor(menuItem6);
        editPath("Path to SLMAIL    X");
        toSaveQuestion();
        session->send("S");
        waitFor("PX.DAT was not saved: it is not an ordinary file");
        session->send("A");
        expectExit(1);
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(c.device ? S_ISCHR(info.st_mode) : S_ISFIFO(info.st_mode));
        // The edits that could not be saved are kept beside it.
        EXPECT_EQ(namesInDir(), (std::vector<std::string>{"PX.DAT", "PX.DAT.save"}));
        fs::remove(directory + "/PX.DAT.save");
    }
}

TEST_F(KeepingEdits, HardLinkSeesTheNewSettings) {
    writeBytes(path, before);
    ASSERT_EQ(link(path.c_str(), (directory + "/NODE2.DAT").c_str()), 0);
    startAndEdit();
    toSaveQuestion();
    session->send("S");
    expectExit(0);
    EXPECT_EQ(readBytes(path), edited);
    EXPECT_EQ(readBytes(directory + "/NODE2.DAT"), edited);
}

TEST_F(KeepingEdits, SecondEditorOfTheSameDirectoryIsRefused) {
    writeBytes(path, before);
    start();
    waitFor(menuItem6);
    PlainRun second = runWithoutTerminal({.program = buildPath("pxsetup"), .workDir = directory});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "pxsetup: PX.DAT is being edited by pxsetup (process " + std::to_string(session->pid()) +
                              ", user " + runningUser() + ")\n");
    PlainRun listing = runWithoutTerminal({.program = buildPath("pxsetup"), .args = {"--print"}, .workDir = directory});
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    // Killed outright, the first one takes its lock along; nothing is left.
    session->kill(SIGKILL);
    ASSERT_TRUE(session->waitForExit());
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"PX.DAT"});
    PtySession next;
    ASSERT_TRUE(next.start({.program = buildPath("pxsetup"), .workDir = directory}));
    EXPECT_TRUE(next.waitForText(menuItem6)) << next.screenText();
}

// pxsetup FILE and pxsetup DIRECTORY work on that file exactly as if
// started in its directory: the file found in any case, its directory's
// lock, the edits kept beside it and named by the path given, the save
// written back to it; the directory it was started in gets nothing.
TEST_F(KeepingEdits, EditorGivenAFileOrADirectoryWorksThere) {
    const std::string node = directory + "/node1";
    ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
    const std::string file = node + "/px.dat";
    for (const char* given : {"node1", "node1/px.dat"}) {
        SCOPED_TRACE(given);
        writeBytes(file, before);
        start({given});
        waitFor(menuItem6);
        // Its lock is node1's: an editor started there is kept out.
        PlainRun there = runWithoutTerminal({.program = buildPath("pxsetup"), .workDir = node});
        EXPECT_EQ(there.exitCode, 1);
        EXPECT_NE(there.err.find("px.dat is being edited by pxsetup (process "), std::string::npos) << there.err;
        editPath();
        session->kill(SIGHUP);
        ASSERT_TRUE(session->waitForExit());
        EXPECT_EQ(readBytes(file), before);
        EXPECT_EQ(readBytes(node + "/px.dat.save"), edited);
        EXPECT_TRUE(session->screenContains("pxsetup: the edited settings are kept in node1/px.dat.save"))
            << session->screenText();
        ASSERT_EQ(unlink((node + "/px.dat.save").c_str()), 0);
        // Edited again and saved: the save goes to the same file.
        start({given});
        waitFor(menuItem6);
        editPath();
        toSaveQuestion();
        session->send("S");
        expectExit(0);
        EXPECT_EQ(readBytes(file), edited);
        EXPECT_EQ(namesIn(node), std::vector<std::string>{"px.dat"});
        EXPECT_EQ(namesInDir(), std::vector<std::string>{"node1"});
    }
}

// The lock belongs to people, not to a program: one that the running user
// holds keeps the editor out whatever program holds it (the program may
// have been upgraded meanwhile: another file than this one), a stranger's
// lock on a directory that anyone may read keeps no one out. Who holds it
// is the process that has it open: the one that took it may have left it
// to a child and gone, and then the child is named, and a stranger's
// child keeps no one out either.
TEST_F(KeepingEdits, LockCountsWhenItsHolderIsTheUserAndNotWhenAStranger) {
    writeBytes(path, before);
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    const std::string otherProgram = directory + "/pxsetup-old";
    ASSERT_TRUE(fs::copy_file("/bin/sleep", otherProgram));
    struct Case {
        const char* who;
        bool stranger;
        bool leftToAChild;  // the taker forks the holder and ends
    };
    std::vector<Case> cases = {{"the user", false, false}, {"the user's child", false, true}};
    if (geteuid() == 0) {
        cases.push_back({"a stranger", true, false});
        cases.push_back({"a stranger's child", true, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        int ready[2], told[2];
        ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
        pid_t taker = fork();
        ASSERT_GE(taker, 0);
        if (taker == 0) {
            if (c.stranger && !becomeUnprivileged()) _exit(126);
            int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
            if (handle < 0 || flock(handle, LOCK_EX | LOCK_NB) != 0) _exit(127);
            pid_t holder = c.leftToAChild ? fork() : 0;
            if (holder > 0) {
                // The taker tells who holds the lock now, and ends.
                (void)!write(told[1], &holder, sizeof holder);
                _exit(0);
            }
            close(ready[0]);
            execl(otherProgram.c_str(), "pxsetup", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        close(told[1]);
        pid_t holder = taker;
        if (c.leftToAChild) {
            ASSERT_EQ(read(told[0], &holder, sizeof holder), static_cast<ssize_t>(sizeof holder));
            ASSERT_EQ(waitpid(taker, nullptr, 0), taker);  // the taker is gone
        }
        close(told[0]);
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 0);  // the other ends closed at the exec: the lock is held
        close(ready[0]);
        ASSERT_TRUE(directoryLocked(directory));
        PlainRun set =
            runWithoutTerminal({.program = buildPath("pxsetup"), .args = {"--set", "Path for Rejects=R", path}});
        kill(holder, SIGKILL);
        if (!c.leftToAChild) waitpid(taker, nullptr, 0);
        waitTillUnlocked(directory);
        if (c.stranger) {
            EXPECT_EQ(set.exitCode, 0) << set.err;
            EXPECT_EQ(readBytes(path), pxDatBytes({{"slmailPath", "C:\\SLMAIL"}, {"rejectsPath", "R"}}, 7, 9));
            writeBytes(path, before);
        } else {
            EXPECT_EQ(set.exitCode, 1);
            EXPECT_EQ(set.err, "pxsetup: " + path + " is being edited by pxsetup-old (process " +
                                   std::to_string(holder) + ", user " + runningUser() + "); nothing was written\n");
            EXPECT_EQ(readBytes(path), before);
        }
    }
}

// The same file through a link in another directory: an editor of either
// name keeps out every other.
TEST_F(KeepingEdits, EditorOfTheFileKeepsOutThoseWhoComeByALink) {
    const std::string real = directory + "/real";
    const std::string viaLink = directory + "/link";
    ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(viaLink.c_str(), 0755), 0);
    writeBytes(real + "/PX.DAT", before);
    ASSERT_EQ(symlink("../real/PX.DAT", (viaLink + "/PX.DAT").c_str()), 0);
    session.emplace();
    ASSERT_TRUE(session->start({.program = buildPath("pxsetup"), .workDir = real}));
    waitFor(menuItem6);
    PlainRun set = runWithoutTerminal(
        {.program = buildPath("pxsetup"), .args = {"--set", "Path for Rejects=VIA LINK", viaLink + "/PX.DAT"}});
    EXPECT_EQ(set.exitCode, 1) << set.err;
    EXPECT_NE(set.err.find("is being edited by pxsetup (process " + std::to_string(session->pid()) + ", user " +
                           runningUser() + ")"),
              std::string::npos)
        << set.err;
    PlainRun editor = runWithoutTerminal({.program = buildPath("pxsetup"), .workDir = viaLink});
    EXPECT_EQ(editor.exitCode, 1) << editor.err;
    EXPECT_NE(
        editor.err.find("PX.DAT is being edited by pxsetup (process " + std::to_string(session->pid()) + ", user "),
        std::string::npos)
        << editor.err;
    EXPECT_EQ(readBytes(real + "/PX.DAT"), before);
}

// Either name of the file keeps out every other while an editor holds it,
// whichever name it came by: one that came by the link holds the locks of
// both directories for its whole session; once it has ended, an editor of
// the other name is let in.
TEST_F(KeepingEdits, EditorOfEitherNameKeepsOutTheOtherUntilItEnds) {
    const std::string real = directory + "/real";
    const std::string viaLink = directory + "/link";
    ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(viaLink.c_str(), 0755), 0);
    ASSERT_EQ(symlink("../real/PX.DAT", (viaLink + "/PX.DAT").c_str()), 0);
    struct Case {
        const char* what;
        std::string first, other;  // the directories the two editors start in
    };
    const Case cases[] = {
        {"the first by the link", viaLink, real},
        {"the first by the file", real, viaLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(real + "/PX.DAT", before);
        session.emplace();
        ASSERT_TRUE(session->start({.program = buildPath("pxsetup"), .workDir = c.first}));
        waitFor(menuItem6);
        // On a page: the file read, its directories opened and closed again.
        session->send("3");
        session->send(xterm::enter);
        waitFor("Path Setup Page");
        std::string named =
            "is being edited by pxsetup (process " + std::to_string(session->pid()) + ", user " + runningUser() + ")";
        PlainRun editor = runWithoutTerminal({.program = buildPath("pxsetup"), .workDir = c.other});
        EXPECT_EQ(editor.exitCode, 1) << editor.err;
        EXPECT_EQ(editor.err, "pxsetup: PX.DAT " + named + "\n");
        PlainRun set = runWithoutTerminal(
            {.program = buildPath("pxsetup"), .args = {"--set", "Path for Rejects=R", c.other + "/PX.DAT"}});
        EXPECT_EQ(set.exitCode, 1) << set.err;
        EXPECT_EQ(set.err, "pxsetup: " + c.other + "/PX.DAT " + named + "; nothing was written\n");
        EXPECT_EQ(readBytes(real + "/PX.DAT"), before);
        session->send(xterm::esc);
        waitFor(menuItem6);
        toSaveQuestion();
        session->send("A");
        expectExit(0);
        PtySession next;
        ASSERT_TRUE(next.start({.program = buildPath("pxsetup"), .workDir = c.other}));
        EXPECT_TRUE(next.waitForText(menuItem6)) << next.screenText();
    }
}

// A termination just after "S": the save is either done whole or not begun
// (and the edits then kept in PX.DAT.save); never half a file, never a
// temporary file left.
TEST_F(KeepingEdits, TerminationDuringTheSaveLeavesNoTemporaryFile) {
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE(round);
        for (auto& entry : fs::directory_iterator(directory)) fs::remove(entry.path());
        writeBytes(path, before);
        startAndEdit();
        toSaveQuestion();
        session->send("S");
        if (round > 0) usleep(static_cast<useconds_t>(round * 300));
        session->kill(SIGTERM);
        ASSERT_TRUE(session->waitForExit());
        std::string now = readBytes(path);
        EXPECT_TRUE(now == before || now == edited);
        std::vector<std::string> expected = {"PX.DAT"};
        if (now == before) {
            expected.push_back("PX.DAT.save");
            EXPECT_EQ(readBytes(directory + "/PX.DAT.save"), edited);
        }
        EXPECT_EQ(namesInDir(), expected);
    }
}

// A directory whose name holds control codes (an escape sequence, a bell,
// a new line): every line on standard error that names a file in it shows
// each as '?' and stays one line, whether written by the handler of a
// signal, at a save given up or refused, or by the next session.
TEST_F(KeepingEdits, NamesOnStandardErrorShowControlCodesAsQuestionMarks) {
    const std::string folder = "node\x1b[31m\a\nX";
    const std::string shown = "node?[31m??X";
    const std::string node = directory + "/" + folder;
    const std::string linkName = "PX\x1b[2J\a.DAT";
    ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
    enum class Ending { hangup, nextSession, hangupWithoutRoom, givenUp, refusedLink };
    struct Case {
        const char* what;
        Ending ending;
        std::string line;
    };
    const Case cases[] = {
        {"kept at a hang-up", Ending::hangup, "pxsetup: the edited settings are kept in " + shown + "/PX.DAT.save"},
        {"told by the next session", Ending::nextSession,
         "pxsetup: " + shown +
             "/PX.DAT.save holds the settings of a session that ended without saving; see them "
             "with 'pxsetup --print " +
             shown + "/PX.DAT.save', or rename it over " + shown + "/PX.DAT to use them."},
        {"not kept at a hang-up", Ending::hangupWithoutRoom,
         "pxsetup: the edited settings could not be kept beside " + shown + "/PX.DAT"},
        {"a save given up", Ending::givenUp,
         "pxsetup: " + shown +
             "/PX.DAT was not saved: it was changed by another program since it was read; the edited settings are "
             "kept in " +
             shown + "/PX.DAT.save"},
        // The reason names the link, whose name a stranger may have chosen.
        {"a save refused by a link", Ending::refusedLink,
         "pxsetup: " + shown +
             "/PX?[2J?.DAT was not saved: PX?[2J?.DAT is a symbolic link in a directory that "
             "others may write, not followed; the edited settings are kept in " +
             shown + "/PX?[2J?.DAT.save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(node + "/PX.DAT", before);
        if (c.ending != Ending::nextSession) fs::remove(node + "/PX.DAT.save");
        PtyProgram program = pxsetup({folder});
        if (c.ending == Ending::refusedLink) {
            writeBytes(node + "/" + linkName, before);
            program = pxsetup({folder + "/" + linkName});
        }
        if (c.ending == Ending::hangupWithoutRoom) {
            program.args = {"-c", "ulimit -f 0 && exec \"$0\" \"$1\"", buildPath("pxsetup"), folder};
            program.program = "/bin/sh";
        }
        session.emplace();
        ASSERT_TRUE(session->start(program));
        waitFor(menuItem6);
        if (c.ending == Ending::nextSession) {
            toSaveQuestion();
            session->send("A");
        } else {
            editPath();
        }
        if (c.ending == Ending::givenUp) {
            writeBytes(node + "/PX.DAT", pxDatWithSlmail("D:\\THEIRS"));
            toSaveQuestion();
            session->send("S");
            waitFor(changedLine);
            session->send("A");
        }
        if (c.ending == Ending::refusedLink) {
            // Anyone may write the folder now, and the file has become a
            // link there: whose ever it is, anyone may have put it there.
            ASSERT_EQ(chmod(node.c_str(), 0777), 0);
            writeBytes(node + "/elsewhere.dat", before);
            fs::remove(node + "/" + linkName);
            ASSERT_EQ(symlink("elsewhere.dat", (node + "/" + linkName).c_str()), 0);
            toSaveQuestion();
            session->send("S");
            waitFor("was not saved");
            session->send("A");
        }
        if (c.ending == Ending::hangup || c.ending == Ending::hangupWithoutRoom) session->kill(SIGHUP);
        ASSERT_TRUE(session->waitForExit());
        const std::string start = c.line.substr(0, 40);
        EXPECT_EQ(lineStartingWith(session->output(), start), c.line);
        EXPECT_EQ(session->output().find(folder), std::string::npos);
        if (c.ending == Ending::refusedLink) {
            EXPECT_EQ(readBytes(node + "/elsewhere.dat"), before);
            fs::remove(node + "/" + linkName);
            fs::remove(node + "/" + linkName + ".save");
            fs::remove(node + "/elsewhere.dat");
            ASSERT_EQ(chmod(node.c_str(), 0755), 0);
        }
    }
}

}  // namespace
