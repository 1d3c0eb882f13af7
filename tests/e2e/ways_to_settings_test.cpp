// The ways to a settings file that the programs must take as the user means
// them: a link to its directory (~/px leading to the BBS directory), a loop
// of links and a chain longer than the walk follows, a directory that the
// user may search but not read, a file system without unnamed files, and
// the refusals that an ordinary user meets. pxsetup and moddesc as the
// user runs them; an ordinary user is the unprivileged user, started from
// a copy of the program that the user can reach.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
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
        InFreshDirectory::TearDown();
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
        PtyProgram p{.program = program(name, runner), .args = args, .workDir = workDir,
                     .env = {"XDG_STATE_HOME=" + state}};
        p.prepare = [runner] {
            if (runner.unprivileged && geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(unprivilegedId) != 0 || setuid(unprivilegedId) != 0))
                _exit(126);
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
        const char* program;
        std::vector<std::string> args;
        std::string err;  // "" it works
    };
    const Case cases[] = {
        {"--print of a loop", "pxsetup", {"--print", "a"}, "pxsetup: cannot read a: "},
        {"--print of the file of a loop", "pxsetup", {"--print", "a/PX.DAT"}, "pxsetup: cannot read a/PX.DAT: "},
        {"--get through a loop", "pxsetup", {"--get", "Path to SLMAIL", "a/PX.DAT"},
         "pxsetup: cannot read a/PX.DAT: "},
        {"--set of a loop", "pxsetup", {"--set", "Path for Rejects=R", "a"}, "pxsetup: cannot read a: "},
        {"--set --create through a loop", "pxsetup", {"--set", "--create", "Path for Rejects=R", "a/PX.DAT"},
         "pxsetup: cannot read a/PX.DAT: "},
        {"--apply through a loop", "pxsetup", {"--apply", "listing.txt", "a/PX.DAT"},
         "pxsetup: cannot read a/PX.DAT: "},
        {"--print through 41 links", "pxsetup", {"--print", "long/PX.DAT"}, "pxsetup: cannot read long/PX.DAT: "},
        // Too long a chain for the system to tell it a directory: a FILE.
        {"--set through 41 links", "pxsetup", {"--set", "Path for Rejects=R", "long"},
         "pxsetup: cannot read long: "},
        {"moddesc of a loop", "moddesc", {"a"}, "moddesc: cannot read directory a: "},
        {"moddesc through a loop", "moddesc", {"a/sub"}, "moddesc: cannot read directory a/sub: "},
        {"moddesc through 41 links", "moddesc", {"long"}, "moddesc: cannot read directory long: "},
        // Forty links are as many as the system follows.
        {"--set through 40 links", "pxsetup", {"--set", "Path for Rejects=R", "fits"}, ""},
        {"moddesc through 40 links", "moddesc", {"fits"}, ""},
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

// The editor through a loop of links: the file is not found, and the save
// says why it was not done and asks again, whether the loop was there at
// the start or PX.DAT was made one while the editor ran; the links stay.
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
            waitFor("Reading PX.DAT ... Not Found");
            waitFor("Create <Y>es <N>o ?");
            session->send("y");
            waitFor(menuItem6);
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
            EXPECT_TRUE(fs::is_symlink(at("PX.DAT")));
            EXPECT_TRUE(fs::is_symlink(at("LOOP.DAT")));
        }
    }
}

}  // namespace
