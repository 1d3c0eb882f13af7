// The ways to a settings file that the programs must take as the user means
// them: a link to its directory (~/px leading to the BBS directory), a loop
// of links and a chain longer than the walk follows, a directory that the
// user may search but not read, a file system without unnamed files, and
// the refusals that an ordinary user meets. pxsetup and moddesc as the
// user runs them; an ordinary user is the unprivileged user, started from
// a copy of the program that the user can reach.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/edited_settings.h"
#include "tests/e2e/pty_harness.h"
#include "tests/support/child_system.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

const char* const tooManyLinks = "Too many levels of symbolic links";

// Who runs the program, and on what system.
struct Runner {
    bool unprivileged = false;  // the unprivileged user
    int unnamedFiles = 0;       // 0, or the error of every open of an unnamed file
};

class WaysToSettings : public InFreshDirectory {
protected:
    void SetUp() override {
        InFreshDirectory::SetUp();
        ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
        state = makeTempDir();
        ASSERT_FALSE(state.empty());
    }
    void TearDown() override {
        session.reset();
        removeTempDir(state);
        openToOwner(directory);
        InFreshDirectory::TearDown();
    }
    // Every directory below gets its owner's permissions back, so that a
    // user who is not root can remove what a case closed.
    static void openToOwner(const std::string& path) {
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (const auto& entry : fs::directory_iterator(path, ignored))
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) openToOwner(entry.path().string());
    }
    std::string at(const std::string& name) const { return directory + "/" + name; }

    // The program to start: the build's, or for the unprivileged user a
    // copy in the test's directory (the build tree may be closed to it).
    std::string program(const std::string& name, const Runner& runner) {
        if (!runner.unprivileged || geteuid() != 0) return buildPath(name);
        const std::string copy = at("bin/" + name);
        std::error_code error;
        fs::create_directories(at("bin"), error);
        fs::copy_file(buildPath(name), copy, fs::copy_options::overwrite_existing, error);
        EXPECT_FALSE(error) << "cannot copy " << name << ": " << error.message();
        chmod(at("bin").c_str(), 0755);
        chmod(copy.c_str(), 0755);
        return copy;
    }
    PtyProgram started(const std::string& name, const std::vector<std::string>& args, const std::string& workDir,
                       const Runner& runner) {
        PtyProgram p{
            .program = program(name, runner), .args = args, .workDir = workDir, .env = {"XDG_STATE_HOME=" + state}};
        p.prepare = [runner] {
            if (runner.unprivileged && !becomeUnprivileged()) _exit(126);
            if (runner.unnamedFiles != 0 && !refuseUnnamedFiles(runner.unnamedFiles)) _exit(125);
        };
        return p;
    }
    PlainRun run(const std::string& name, const std::vector<std::string>& args, const std::string& workDir,
                 const Runner& runner = {}) {
        return runWithoutTerminal(started(name, args, workDir, runner));
    }
    void startEditor(const std::vector<std::string>& args, const std::string& workDir, const Runner& runner = {}) {
        session.emplace();
        ASSERT_TRUE(session->start(started("pxsetup", args, workDir, runner)));
    }
    void waitFor(const char* text) { ASSERT_TRUE(session->waitForText(text)) << text << "\n" << session->screenText(); }
    // From the menu to the menu again with the SLMAIL path edited.
    void editPath() {
        waitFor(menuItem6);
        session->send("3");
        session->send(xterm::enter);
        waitFor("Path Setup Page");
        session->send("x");
        waitFor("C:\\SLMAILX");
        session->send(xterm::esc);
        waitFor(menuItem6);
    }
    void saveAndExit(int code) {
        session->send(xterm::esc);
        waitFor(saveQuestion);
        session->send("S");
        ASSERT_TRUE(session->waitForExit()) << session->screenText();
        EXPECT_EQ(session->exitCode(), code) << session->screenText();
    }
    void hangUpAndWait() {
        session->kill(SIGHUP);
        ASSERT_TRUE(session->waitForExit());
        EXPECT_EQ(session->termSignal(), SIGHUP);
    }

    std::string state;
    std::optional<PtySession> session;
};

// The settings with the rejects path set to R, as --set gives them.
const std::string rejectsSet = pxDatBytes({{"slmailPath", "C:\\SLMAIL"}, {"rejectsPath", "R"}}, 7, 9);

// ---------------------------------------------------------------------------
// ~/px, a link to the BBS directory: the file, the lock and the rescue are
// the BBS directory's, the link stays, and messages name the file by the
// path given.

TEST_F(WaysToSettings, ALinkToTheDirectoryWorksOnTheFileOfTheDirectoryItLeadsTo) {
    ASSERT_EQ(mkdir(at("bbs").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(at("home").c_str(), 0755), 0);
    struct Case {
        const char* what;
        std::string linkText;  // home/px
        const char* given;     // pxsetup's FILE or DIRECTORY, from home
    };
    const Case cases[] = {
        {"the directory by a relative link", "../bbs", "px"},
        {"the directory by a relative link, with a slash", "../bbs", "px/"},
        {"the file through a relative link", "../bbs", "px/PX.DAT"},
        {"the directory by an absolute link", at("bbs"), "px"},
        {"the file through an absolute link", at("bbs"), "px/PX.DAT"},
    };
    const std::string bbs = at("bbs");
    const std::string file = bbs + "/PX.DAT";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(at("home/px"));
        ASSERT_EQ(symlink(c.linkText.c_str(), at("home/px").c_str()), 0);
        fs::remove(bbs + "/PX.DAT.save");
        writeBytes(file, before);
        // The editor: the BBS directory's lock keeps out an editor there;
        // a hang-up keeps the edits beside the BBS directory's file.
        startEditor({c.given}, at("home"));
        waitFor(menuItem6);
        PlainRun there = run("pxsetup", {"--set", "Path for Rejects=R"}, bbs);
        EXPECT_EQ(there.exitCode, 1) << there.err;
        EXPECT_NE(there.err.find("PX.DAT is being edited by pxsetup (process " + std::to_string(session->pid())),
                  std::string::npos)
            << there.err;
        editPath();
        hangUpAndWait();
        EXPECT_EQ(readBytes(file), before);
        EXPECT_EQ(readBytes(bbs + "/PX.DAT.save"), edited);
        EXPECT_TRUE(session->screenContains("pxsetup: the edited settings are kept in px/PX.DAT.save"))
            << session->screenText();
        EXPECT_EQ(namesIn(at("home")), std::vector<std::string>{"px"});
        ASSERT_EQ(unlink((bbs + "/PX.DAT.save").c_str()), 0);
        // Saved: the BBS directory's file, the link left as it is.
        startEditor({c.given}, at("home"));
        editPath();
        saveAndExit(0);
        EXPECT_EQ(readBytes(file), edited);
        EXPECT_TRUE(fs::is_symlink(at("home/px")));
        EXPECT_EQ(fs::read_symlink(at("home/px")).string(), c.linkText);
        EXPECT_EQ(namesIn(bbs), std::vector<std::string>{"PX.DAT"});
        // --set: refused while the BBS directory is locked (by the test,
        // the same user), then written there.
        writeBytes(file, before);
        int lock = open(bbs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
        PlainRun refused = run("pxsetup", {"--set", "Path for Rejects=R", c.given}, at("home"));
        close(lock);
        EXPECT_EQ(refused.exitCode, 1) << refused.err;
        EXPECT_NE(refused.err.find("is being edited by"), std::string::npos) << refused.err;
        EXPECT_EQ(readBytes(file), before);
        PlainRun set = run("pxsetup", {"--set", "Path for Rejects=R", c.given}, at("home"));
        EXPECT_EQ(set.exitCode, 0) << set.err;
        EXPECT_EQ(readBytes(file), rejectsSet);
        EXPECT_TRUE(fs::is_symlink(at("home/px")));
        EXPECT_EQ(namesIn(bbs), std::vector<std::string>{"PX.DAT"});
    }
}

// ---------------------------------------------------------------------------
// A loop of links (a -> b -> a) and a chain longer than 40 links: the load,
// the save and moddesc refuse them with the system's words, at once.

// A chain of count links, first the name given, each to the next, the last
// to target.
void makeChain(const std::string& first, int count, const std::string& target) {
    for (int n = 1; n <= count; n++) {
        std::string name = n == 1 ? first : first + "." + std::to_string(n);
        std::string next = n == count ? target : fs::path(first).filename().string() + "." + std::to_string(n + 1);
        ASSERT_EQ(symlink(next.c_str(), name.c_str()), 0) << name;
    }
}

TEST_F(WaysToSettings, ALoopOrAChainOfTooManyLinksIsRefusedByTheLoadAndByModdesc) {
    ASSERT_EQ(mkdir(at("real").c_str(), 0755), 0);
    writeBytes(at("real/PX.DAT"), before);
    writeBytes(at("real/song.mod"), "Title\r");
    writeBytes(at("listing.txt"), "Path for Rejects: \"R\"\n");
    ASSERT_EQ(symlink("b", at("a").c_str()), 0);
    ASSERT_EQ(symlink("a", at("b").c_str()), 0);
    makeChain(at("long"), 41, "real");
    makeChain(at("fits"), 40, "real");
    struct Case {
        const char* what;
        const char* program = "pxsetup";
        std::vector<std::string> args;
        std::string err;  // "" it works
    };
    const Case cases[] = {
        {.what = "--print of a loop", .args = {"--print", "a"}, .err = "pxsetup: cannot read a: "},
        {.what = "--print of the file of a loop",
         .args = {"--print", "a/PX.DAT"},
         .err = "pxsetup: cannot read a/PX.DAT: "},
        {.what = "--get through a loop",
         .args = {"--get", "Path to SLMAIL", "a/PX.DAT"},
         .err = "pxsetup: cannot read a/PX.DAT: "},
        {.what = "--set of a loop", .args = {"--set", "Path for Rejects=R", "a"}, .err = "pxsetup: cannot read a: "},
        {.what = "--set --create through a loop",
         .args = {"--set", "--create", "Path for Rejects=R", "a/PX.DAT"},
         .err = "pxsetup: cannot read a/PX.DAT: "},
        {.what = "--apply through a loop",
         .args = {"--apply", "listing.txt", "a/PX.DAT"},
         .err = "pxsetup: cannot read a/PX.DAT: "},
        {.what = "--print through 41 links",
         .args = {"--print", "long/PX.DAT"},
         .err = "pxsetup: cannot read long/PX.DAT: "},
        // Too long a chain for the system to tell it a directory: a FILE.
        {.what = "--set through 41 links",
         .args = {"--set", "Path for Rejects=R", "long"},
         .err = "pxsetup: cannot read long: "},
        {.what = "moddesc of a loop", .program = "moddesc", .args = {"a"}, .err = "moddesc: cannot read directory a: "},
        {.what = "moddesc through a loop",
         .program = "moddesc",
         .args = {"a/sub"},
         .err = "moddesc: cannot read directory a/sub: "},
        {.what = "moddesc through 41 links",
         .program = "moddesc",
         .args = {"long"},
         .err = "moddesc: cannot read directory long: "},
        // Forty links are as many as the system follows.
        {.what = "--set through 40 links", .args = {"--set", "Path for Rejects=R", "fits"}, .err = ""},
        {.what = "moddesc through 40 links", .program = "moddesc", .args = {"fits"}, .err = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(at("real/PX.DAT"), before);
        fs::remove(at("real/FILE_ID.DIZ"));
        // The run's bound (5 s) only guards against one that never ends.
        PlainRun r = run(c.program, c.args, directory);
        if (c.err.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << "ended by signal " << r.termSignal;
        EXPECT_EQ(r.err, c.err + tooManyLinks + "\n");
        EXPECT_EQ(readBytes(at("real/PX.DAT")), before);
        EXPECT_EQ(namesIn(at("real")), (std::vector<std::string>{"PX.DAT", "song.mod"}));
    }
    EXPECT_EQ(readBytes(at("real/FILE_ID.DIZ")), "MOD: \"Title\".\r\n");
}

// The editor through a loop of links: a loop on the way to the file's
// directory leaves nothing that could be saved, and the editor says so
// before it takes the terminal; PX.DAT made a loop while the editor ran
// is not found by the save, which says why it was not done and asks
// again. The links stay.
TEST_F(WaysToSettings, TheEditorsSaveThroughALoopOfLinksSaysSoAndAsksAgain) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool loopAtStart;
    };
    const Case cases[] = {
        {"a loop on the way from the start", {"a/PX.DAT"}, true},
        {"PX.DAT made a loop meanwhile", {}, false},
    };
    ASSERT_EQ(symlink("b", at("a").c_str()), 0);
    ASSERT_EQ(symlink("a", at("b").c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(at("PX.DAT"));
        fs::remove(at("LOOP.DAT"));
        if (c.loopAtStart) {
            startEditor(c.args, directory);
            ASSERT_TRUE(session->waitForExit());
            EXPECT_EQ(session->exitCode(), 1);
            EXPECT_NE(session->output().find(std::string("pxsetup: cannot edit a/PX.DAT: ") + tooManyLinks),
                      std::string::npos)
                << session->output();
            EXPECT_FALSE(session->screenContains("Reading PX.DAT"));
            EXPECT_TRUE(fs::is_symlink(at("a")));
            EXPECT_TRUE(fs::is_symlink(at("b")));
            continue;
        } else {
            writeBytes(at("PX.DAT"), before);
            startEditor(c.args, directory);
            editPath();
            ASSERT_EQ(unlink(at("PX.DAT").c_str()), 0);
            ASSERT_EQ(symlink("LOOP.DAT", at("PX.DAT").c_str()), 0);
            ASSERT_EQ(symlink("PX.DAT", at("LOOP.DAT").c_str()), 0);
        }
        session->send(xterm::esc);
        waitFor(saveQuestion);
        session->send("S");
        waitFor((std::string("PX.DAT was not saved: ") + tooManyLinks).c_str());
        waitFor(saveQuestion);
        session->send("A");
        ASSERT_TRUE(session->waitForExit());
        EXPECT_EQ(session->exitCode(), 1);
        EXPECT_TRUE(fs::is_symlink(at("a")));
        EXPECT_TRUE(fs::is_symlink(at("b")));
        if (!c.loopAtStart) {
            // The edits that were not saved are kept beside it.
            EXPECT_TRUE(fs::is_symlink(at("PX.DAT")));
            EXPECT_TRUE(fs::is_symlink(at("LOOP.DAT")));
            EXPECT_EQ(readBytes(at("PX.DAT.save")), edited);
            EXPECT_NE(session->output().find(std::string("PX.DAT was not saved: ") + tooManyLinks +
                                             "; the edited settings are kept in PX.DAT.save"),
                      std::string::npos);
            fs::remove(at("PX.DAT.save"));
        }
    }
}

// ---------------------------------------------------------------------------
// An ordinary user: a directory that may be searched but not read is gone
// through (held only to look names up in it), and every refusal is the
// system's own.

// A directory and a file of the given owner and modes, the file with the
// settings before the edit.
void makeOwned(const std::string& directory, mode_t directoryMode, const char* file, mode_t fileMode, uid_t owner) {
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0) << directory;
    if (file != nullptr) {
        const std::string path = directory + "/" + file;
        writeBytes(path, before);
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
        ASSERT_EQ(chmod(path.c_str(), fileMode), 0);
    }
    ASSERT_EQ(chown(directory.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(directory.c_str(), directoryMode), 0);
}

uid_t ordinaryUser() { return geteuid() == 0 ? unprivilegedId : geteuid(); }

TEST_F(WaysToSettings, AnOrdinaryUserWorksThroughADirectoryThatMayOnlyBeSearched) {
    const Runner user{.unprivileged = true};
    ASSERT_NO_FATAL_FAILURE(makeOwned(at("sealed"), 0755, "PX.DAT", 0644, ordinaryUser()));
    ASSERT_NO_FATAL_FAILURE(makeOwned(at("sealed/inner"), 0755, "PX.DAT", 0644, ordinaryUser()));
    ASSERT_EQ(chmod(at("sealed").c_str(), 0311), 0);
    handToUnprivileged(state);
    // Its names, as the test sees them where it does not run as root.
    auto namesInSealed = [this] {
        chmod(at("sealed").c_str(), 0711);
        std::vector<std::string> names = namesIn(at("sealed"));
        chmod(at("sealed").c_str(), 0311);
        return names;
    };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* workDir = "";
        const char* file;
    };
    const Case cases[] = {
        {.what = "--set of the file",
         .args = {"--set", "Path for Rejects=R", "sealed/PX.DAT"},
         .file = "sealed/PX.DAT"},
        {.what = "--set of the directory", .args = {"--set", "Path for Rejects=R", "sealed"}, .file = "sealed/PX.DAT"},
        {.what = "--set on the way",
         .args = {"--set", "Path for Rejects=R", "sealed/inner"},
         .file = "sealed/inner/PX.DAT"},
        {.what = "--set in the directory",
         .args = {"--set", "Path for Rejects=R"},
         .workDir = "sealed",
         .file = "sealed/PX.DAT"},
        {.what = "--apply of the file", .args = {"--apply", "-", "sealed/PX.DAT"}, .file = "sealed/PX.DAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(at(c.file), before);
        PtyProgram program = started("pxsetup", c.args, at(c.workDir), user);
        PlainRun set = runWithoutTerminal(program, "Path for Rejects: \"R\"\n");
        EXPECT_EQ(set.exitCode, 0) << set.err;
        EXPECT_EQ(readBytes(at(c.file)), rejectsSet);
        PlainRun got = run("pxsetup", {"--get", "Path for Rejects", c.file}, directory, user);
        EXPECT_EQ(got.out, "R\n") << got.err;
    }
    EXPECT_EQ(namesInSealed(), (std::vector<std::string>{"PX.DAT", "inner"}));
    // The editor there: a hang-up keeps the edits beside the file, a save
    // writes it.
    writeBytes(at("sealed/PX.DAT"), before);
    startEditor({}, at("sealed"), user);
    editPath();
    hangUpAndWait();
    EXPECT_EQ(readBytes(at("sealed/PX.DAT.save")), edited);
    EXPECT_EQ(readBytes(at("sealed/PX.DAT")), before);
    ASSERT_EQ(unlink(at("sealed/PX.DAT.save").c_str()), 0);
    startEditor({"sealed"}, directory, user);
    editPath();
    saveAndExit(0);
    EXPECT_EQ(readBytes(at("sealed/PX.DAT")), edited);
    EXPECT_EQ(namesInSealed(), (std::vector<std::string>{"PX.DAT", "inner"}));
}

TEST_F(WaysToSettings, AnOrdinaryUserIsRefusedWithTheSystemsOwnWords) {
    const Runner user{.unprivileged = true};
    const uid_t root = 0;
    struct Case {
        const char* what;
        bool needsRoot = false;
        const char* directory;
        mode_t directoryMode = 0755;
        const char* file = "PX.DAT";  // nullptr: none
        mode_t fileMode = 0644;
        uid_t fileOwner = ordinaryUser();  // the directory is the user's
        std::vector<std::string> args;
        int exitCode;
        std::string err;
        bool written = false;  // the file holds the rejects path set to R (else as it was)
    };
    const uid_t me = ordinaryUser();
    const Case cases[] = {
        {.what = "--print of root's file that the user may not read",
         .needsRoot = true,
         .directory = "a",
         .fileMode = 0600,
         .fileOwner = root,
         .args = {"--print", "a/PX.DAT"},
         .exitCode = 1,
         .err = "pxsetup: cannot read a/PX.DAT: Permission denied\n"},
        {.what = "--get of a file that the user may not read",
         .directory = "b",
         .fileMode = 0200,
         .args = {"--get", "Path to SLMAIL", "b"},
         .exitCode = 1,
         .err = "pxsetup: cannot read b/PX.DAT: Permission denied\n"},
        {.what = "--set of root's file that the user may not write",
         .needsRoot = true,
         .directory = "c",
         .fileOwner = root,
         .args = {"--set", "Path for Rejects=R", "c/PX.DAT"},
         .exitCode = 1,
         .err = "pxsetup: c/PX.DAT was not saved: Permission denied\n"},
        {.what = "--set of a read-only file",
         .directory = "d",
         .fileMode = 0444,
         .args = {"--set", "Path for Rejects=R", "d"},
         .exitCode = 1,
         .err = "pxsetup: d/PX.DAT was not saved: the file is read-only\n"},
        {.what = "--set --create in a directory that takes no new file",
         .directory = "e",
         .directoryMode = 0555,
         .file = nullptr,
         .args = {"--set", "--create", "Path for Rejects=R", "e"},
         .exitCode = 1,
         .err = "pxsetup: e/PX.DAT was not saved: Permission denied\n"},
        {.what = "--set in a directory that takes no new file: in place",
         .directory = "f",
         .directoryMode = 0555,
         .args = {"--set", "Path for Rejects=R", "f"},
         .exitCode = 0,
         .err = "",
         .written = true},
        {.what = "--print through a directory the user may not search",
         .directory = "g",
         .directoryMode = 0600,
         .args = {"--print", "g/PX.DAT"},
         .exitCode = 1,
         .err = "pxsetup: cannot read g/PX.DAT: Permission denied\n"},
        {.what = "--set through a directory the user may not search",
         .directory = "h",
         .directoryMode = 0600,
         .args = {"--set", "Path for Rejects=R", "h/PX.DAT"},
         .exitCode = 1,
         .err = "pxsetup: cannot read h/PX.DAT: Permission denied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) continue;
        ASSERT_NO_FATAL_FAILURE(makeOwned(at(c.directory), 0755, c.file, c.fileMode, c.fileOwner));
        ASSERT_EQ(chown(at(c.directory).c_str(), me, me), 0);
        ASSERT_EQ(chmod(at(c.directory).c_str(), c.directoryMode), 0);
        PlainRun r = run("pxsetup", c.args, directory, user);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err, c.err);
        ASSERT_EQ(chmod(at(c.directory).c_str(), 0755), 0);
        if (c.file != nullptr) {
            // Read by its owner where the tests do not run as root.
            chmod((at(c.directory) + "/" + c.file).c_str(), c.fileMode | 0400);
            EXPECT_EQ(readBytes(at(c.directory) + "/" + c.file), c.written ? rejectsSet : before);
            EXPECT_EQ(namesIn(at(c.directory)), std::vector<std::string>{c.file});
        } else {
            EXPECT_EQ(namesIn(at(c.directory)), std::vector<std::string>{});
        }
    }
}

// The editor of an ordinary user on root's file that the user may not
// write: the save says why it was not done, and given up the edits are
// kept beside the file, in the user's directory.
TEST_F(WaysToSettings, AnOrdinaryUsersRefusedSaveKeepsTheEdits) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, for a file of another user";
    ASSERT_NO_FATAL_FAILURE(makeOwned(at("node"), 0755, "PX.DAT", 0644, 0));
    ASSERT_EQ(chown(at("node").c_str(), unprivilegedId, unprivilegedId), 0);
    startEditor({}, at("node"), Runner{.unprivileged = true});
    editPath();
    session->send(xterm::esc);
    waitFor(saveQuestion);
    session->send("S");
    waitFor("PX.DAT was not saved: Permission denied");
    session->send("A");
    ASSERT_TRUE(session->waitForExit());
    EXPECT_EQ(session->exitCode(), 1);
    EXPECT_EQ(readBytes(at("node/PX.DAT")), before);
    EXPECT_EQ(readBytes(at("node/PX.DAT.save")), edited);
    EXPECT_NE(session->output().find("PX.DAT was not saved: Permission denied; the edited settings are kept in "
                                     "PX.DAT.save"),
              std::string::npos);
}

// ---------------------------------------------------------------------------
// A file system without unnamed files: the programs' saves and the rescue
// make their new files under hidden names, and leave none of them behind.

TEST_F(WaysToSettings, WithoutUnnamedFilesNothingIsLeftBehind) {
    const Runner none{.unnamedFiles = EOPNOTSUPP};
    writeBytes(at("PX.DAT"), before);
    PlainRun set = run("pxsetup", {"--set", "Path for Rejects=R"}, directory, none);
    if (set.exitCode == 125) GTEST_SKIP() << "no seccomp filter that refuses unnamed files";
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(readBytes(at("PX.DAT")), rejectsSet);
    EXPECT_EQ(namesIn(directory), std::vector<std::string>{"PX.DAT"});
    PlainRun created = run("pxsetup", {"--set", "--create", "Path for Rejects=R", "NEW.DAT"}, directory, none);
    EXPECT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(namesIn(directory), (std::vector<std::string>{"NEW.DAT", "PX.DAT"}));
    ASSERT_EQ(unlink(at("NEW.DAT").c_str()), 0);
    // The editor's rescue at a hang-up, then its save.
    writeBytes(at("PX.DAT"), before);
    startEditor({}, directory, none);
    editPath();
    hangUpAndWait();
    EXPECT_EQ(readBytes(at("PX.DAT.save")), edited);
    EXPECT_EQ(namesIn(directory), (std::vector<std::string>{"PX.DAT", "PX.DAT.save"}));
    ASSERT_EQ(unlink(at("PX.DAT.save").c_str()), 0);
    startEditor({}, directory, none);
    editPath();
    saveAndExit(0);
    EXPECT_EQ(readBytes(at("PX.DAT")), edited);
    EXPECT_EQ(namesIn(directory), std::vector<std::string>{"PX.DAT"});
    // moddesc's description.
    ASSERT_EQ(mkdir(at("mods").c_str(), 0755), 0);
    writeBytes(at("mods/song.mod"), "Title\r");
    writeBytes(at("mods/FILE_ID.DIZ"), "old\r\n");
    PlainRun described = run("moddesc", {"mods"}, directory, none);
    EXPECT_EQ(described.exitCode, 0) << described.err;
    EXPECT_EQ(readBytes(at("mods/FILE_ID.DIZ")), "MOD: \"Title\".\r\n");
    EXPECT_EQ(namesIn(at("mods")), (std::vector<std::string>{"FILE_ID.DIZ", "song.mod"}));
}

}  // namespace
