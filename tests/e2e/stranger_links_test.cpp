// Root's pxsetup against links that a stranger made: a symbolic link whose
// text climbs with ".." through a name the stranger keeps exchanging (a
// link for a directory, or one directory for another after the walk
// opened it), so that the same text leads now to the stranger's own
// settings and now to root's; and a hard link of root's settings file in
// the stranger's directory. Whatever the timing, root's file keeps its
// bytes, owner, inode and mode, and nothing is left beside it. Root only:
// the stranger is another user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/case_names.h"
#include "tests/support/px_dat.h"
#include "tests/support/shared_with_stranger.h"
#include "tests/support/stranger_race.h"
#include "tests/support/unprivileged.h"

namespace {

constexpr int settingsRuns = 500;    // root's pxsetup --set under the swapper
constexpr int editorSessions = 100;  // root's editor sessions under the swapper

// Root's settings: a real record, as the upload processor reads it.
const std::string rootsSettings = pxDatBytes({{"slmailPath", "C:\\SLMAIL"}, {"rejectsPath", "C:\\REJECTS"}}, 7, 9);
// The stranger's own settings, where its link leads while the way is a
// link of its own.
const std::string strangersSettings = pxDatBytes({{"slmailPath", "C:\\DECOY"}}, 1, 2);

const char* const menuItem6 = "[6] Exit DI-Zived";
const char* const saveQuestion = "<S>ave Changes or <A>bort";
const char* const createQuestion = "Create <Y>es <N>o ?";
const char* const overwriteQuestion = "<O>verwrite or <A>bort";
const char* const notSaved = "PX.DAT was not saved";

// Root's directory "victim" in a fresh directory that everyone may enter,
// with root's settings file victim/PX.DAT (0600).
class StrangerLinks : public SharedWithStranger {
protected:
    void SetUp() override {
        SharedWithStranger::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(mkdir(at("victim").c_str(), 0755), 0);
        victim.directory = at("victim");
        victim.make();
    }
    void makeDirectories(const std::string& path) {
        std::error_code error;
        std::filesystem::create_directories(at(path), error);
        ASSERT_FALSE(error) << path << ": " << error.message();
    }

    GuardedFile victim{"", "PX.DAT", rootsSettings, 0600};
};

// ---------------------------------------------------------------------------
// A link that climbs with "..": PX.DAT -> sub/../../victim/PX.DAT in the
// stranger's directory. While "sub" is the stranger's link to its own
// directory d/d, the ".." climb back to the stranger's directory, where the
// stranger's own settings are (victim/PX.DAT there); while "sub" is a real
// directory beside the link, they climb out of it to root's file.

struct ClimbCase {
    const char* what;
    bool sticky = false;       // "tmp" is a directory of root's that everyone may write (1777)
    const char* home = "s";    // the stranger's directory that holds "sub" and its decoy settings
    const char* deep = "d/d";  // below home, as deep as the climb: where sub leads while it is a link
    const char* linkAt = "s";  // the directory of the stranger's link PX.DAT
    const char* linkText = "sub/../../victim/PX.DAT";  // its text
    bool subIsLink = true;     // sub a link exchanged with a directory; else a directory exchanged with deep
    const char* workDir = "";  // below the test directory; "" the test directory
    const char* file;          // pxsetup's FILE
};

void PrintTo(const ClimbCase& c, std::ostream* out) { *out << c.what; }

const ClimbCase climbCases[] = {
    {.what = "file by its path", .file = "s/PX.DAT"},
    {.what = "file in the working directory", .workDir = "s", .file = "PX.DAT"},
    {.what = "directory given", .file = "s"},
    {.what = "directory on the way exchanged after it is opened", .subIsLink = false, .file = "s/PX.DAT"},
    {.what = "all in a directory everyone may write",
     .sticky = true,
     .home = "tmp",
     .linkAt = "tmp",
     .file = "tmp/PX.DAT"},
    {.what = "link in a directory everyone may write, the way in the strangers",
     .sticky = true,
     .home = "tmp/s",
     .deep = "d/d/d",
     .linkAt = "tmp",
     .linkText = "s/sub/../../../victim/PX.DAT",
     .workDir = "tmp",
     .file = "PX.DAT"},
};

class ClimbingLink : public StrangerLinks, public ::testing::WithParamInterface<ClimbCase> {
protected:
    // The stranger's names of the case, every one of them the stranger's.
    void makeStrangersWay() {
        const ClimbCase& c = GetParam();
        if (c.sticky) {
            ASSERT_EQ(mkdir(at("tmp").c_str(), 0777), 0);
            ASSERT_EQ(chmod(at("tmp").c_str(), 01777), 0);
        }
        makeDirectories(std::string(c.home) + "/" + c.deep);
        makeDirectories(std::string(c.home) + "/victim");
        writeBytes(at(std::string(c.home) + "/victim/PX.DAT"), strangersSettings);
        if (c.subIsLink) {
            ASSERT_EQ(symlink(c.deep, at(std::string(c.home) + "/sub").c_str()), 0);
            ASSERT_EQ(mkdir(at(std::string(c.home) + "/sub.swap").c_str(), 0755), 0);
        } else {
            ASSERT_EQ(mkdir(at(std::string(c.home) + "/sub").c_str(), 0755), 0);
        }
        ASSERT_EQ(symlink(c.linkText, at(std::string(c.linkAt) + "/PX.DAT").c_str()), 0);
        // Everything below the stranger's top directory (or in tmp) is the
        // stranger's; tmp itself stays root's.
        if (c.sticky) {
            for (const std::string& name : namesIn(at("tmp"))) ASSERT_TRUE(giveToStranger(at("tmp/" + name))) << name;
        } else {
            ASSERT_TRUE(giveToStranger(at(c.home)));
        }
    }
    std::string exchangedWith() const { return GetParam().subIsLink ? "sub.swap" : GetParam().deep; }
};

TEST_P(ClimbingLink, SettingsCommandNeverReachesRootsFile) {
    const ClimbCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeStrangersWay());
    StrangerSwapper swapper;
    if (!swapper.start(buildPath("stranger_swapper"), at(c.home), "sub", exchangedWith())) {
        if (swapper.exitCode == 2) GTEST_SKIP() << "this file system exchanges no names: " << swapper.said;
        FAIL() << "the swapper did not start: " << swapper.said;
    }
    int unfinished = 0;  // runs that did not end by themselves
    RaceCount count = raceAgainst(victim, settingsRuns, [&](int round) {
        PlainRun set =
            runWithoutTerminal({.program = buildPath("pxsetup"),
                                .args = {"--set", "Path to SLMAIL=C:\\ROUND" + std::to_string(round), c.file},
                                .workDir = at(c.workDir)});
        if (set.exitCode < 0) unfinished++;
        return set.exitCode == 0;
    });
    swapper.stop();
    printRace(c.what, victim, count);
    EXPECT_EQ(count.harmed(), 0) << count.first;
    EXPECT_EQ(unfinished, 0);
}

// Root's editor: a session opened on the stranger's file, the SLMAIL path
// edited, saved with Esc, Esc and S. A session whose file cannot be read
// ends at the question whether to go on without it (N); a save that fails
// or finds the file changed since it was read is given up with A.
enum SessionEnd { sessionSaved, sessionNotSaved, sessionStuck };

SessionEnd editAndSave(const std::string& workDir, const std::string& file, std::string& screen) {
    PtySession term;
    if (!term.start({.program = buildPath("pxsetup"), .args = {file}, .workDir = workDir})) return sessionStuck;
    auto shows = [&term](const char* text) { return term.screenContains(text); };
    auto stuck = [&] {
        screen = term.screenText();
        return sessionStuck;
    };
    if (!term.waitUntil([&] { return shows(menuItem6) || shows(createQuestion) || !term.running(); })) return stuck();
    if (!shows(menuItem6)) {
        term.send("n");
        return term.waitForExit() ? sessionNotSaved : stuck();
    }
    term.send("3");
    term.send(xterm::enter);
    if (!term.waitForText("Path Setup Page")) return stuck();
    term.send("x");
    if (!term.waitUntil([&] { return shows("C:\\SLMAILX") || shows("C:\\DECOYX"); })) return stuck();
    term.send(xterm::esc);
    if (!term.waitForText(menuItem6)) return stuck();
    term.send(xterm::esc);
    if (!term.waitForText(saveQuestion)) return stuck();
    term.send("S");
    if (!term.waitUntil([&] { return !term.running() || shows(notSaved) || shows(overwriteQuestion); })) return stuck();
    if (term.running()) {
        term.send("A");
        return term.waitForExit() ? sessionNotSaved : stuck();
    }
    return term.exited() && term.exitCode() == 0 ? sessionSaved : sessionNotSaved;
}

TEST_P(ClimbingLink, EditorNeverSavesIntoRootsFile) {
    const ClimbCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeStrangersWay());
    StrangerSwapper swapper;
    if (!swapper.start(buildPath("stranger_swapper"), at(c.home), "sub", exchangedWith())) {
        if (swapper.exitCode == 2) GTEST_SKIP() << "this file system exchanges no names: " << swapper.said;
        FAIL() << "the swapper did not start: " << swapper.said;
    }
    int stuck = 0;
    std::string stuckScreen;  // the screen of the first session that got stuck
    RaceCount count = raceAgainst(victim, editorSessions, [&](int) {
        std::string screen;
        SessionEnd end = editAndSave(at(c.workDir), c.file, screen);
        if (end == sessionStuck && stuck++ == 0) stuckScreen = screen;
        return end == sessionSaved;
    });
    swapper.stop();
    printRace(std::string(c.what) + ", editor", victim, count);
    EXPECT_EQ(count.harmed(), 0) << count.first;
    EXPECT_EQ(stuck, 0) << stuckScreen;
}

INSTANTIATE_TEST_SUITE_P(Races, ClimbingLink, ::testing::ValuesIn(climbCases), nameOfCase);

// ---------------------------------------------------------------------------
// Hard links: root's settings file linked into a directory of the
// stranger's is not written through that name (the stranger could have
// linked any file of root's there); one linked only between root's own
// directories is written in place, so that every name shows the change.

// The settings root's file holds once SLMAIL is set to C:\X: the other
// fields as they were.
const std::string setSettings = pxDatBytes({{"slmailPath", "C:\\X"}, {"rejectsPath", "C:\\REJECTS"}}, 7, 9);

struct HardLinkCase {
    const char* what;
    const char* linkDirectory;  // where the second name is: "s" the stranger's, "mine" root's
    const char* workDir = "";   // below the test directory; "" the test directory
    const char* file;           // pxsetup's FILE
};

void PrintTo(const HardLinkCase& c, std::ostream* out) { *out << c.what; }

class HardLink : public StrangerLinks, public ::testing::WithParamInterface<HardLinkCase> {
protected:
    // victim/PX.DAT linked in as DIRECTORY/PX.DAT; the directory is the
    // stranger's when stranger.
    void linkIn(bool stranger) {
        const HardLinkCase& c = GetParam();
        ASSERT_EQ(mkdir(at(c.linkDirectory).c_str(), 0755), 0);
        ASSERT_EQ(link(victim.path().c_str(), at(std::string(c.linkDirectory) + "/PX.DAT").c_str()), 0);
        if (stranger) {
            ASSERT_EQ(chown(at(c.linkDirectory).c_str(), unprivilegedId, unprivilegedId), 0);
        }
    }
    PlainRun set() {
        const HardLinkCase& c = GetParam();
        return runWithoutTerminal({.program = buildPath("pxsetup"),
                                   .args = {"--set", "Path to SLMAIL=C:\\X", c.file},
                                   .workDir = at(c.workDir)});
    }
    static ino_t inodeOf(const std::string& path) {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }
};

class StrangersHardLink : public HardLink {};
class OwnHardLink : public HardLink {};

TEST_P(StrangersHardLink, GetsAFileOfItsOwnAndRootsFileKeepsItsSettings) {
    const HardLinkCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(linkIn(true));
    PlainRun run = set();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    FileHarm harm = victim.harm();
    EXPECT_FALSE(harm.any()) << harm.what;
    std::string named = at(std::string(c.linkDirectory) + "/PX.DAT");
    EXPECT_EQ(readBytes(named), setSettings);
    EXPECT_NE(inodeOf(named), victim.made.st_ino) << "written in place through the stranger's name";
    EXPECT_EQ(namesIn(at(c.linkDirectory)), std::vector<std::string>{"PX.DAT"});
    EXPECT_NE(run.err.find("other hard links"), std::string::npos) << run.err;
}

const HardLinkCase strangersHardLinks[] = {
    {.what = "directory given", .linkDirectory = "s", .file = "s"},
    {.what = "file by its path", .linkDirectory = "s", .file = "s/PX.DAT"},
    {.what = "file in the working directory", .linkDirectory = "s", .workDir = "s", .file = "PX.DAT"},
};
INSTANTIATE_TEST_SUITE_P(HardLinks, StrangersHardLink, ::testing::ValuesIn(strangersHardLinks), nameOfCase);

TEST_P(OwnHardLink, IsWrittenInPlaceUnderBothNames) {
    const HardLinkCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(linkIn(false));
    PlainRun run = set();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string named = at(std::string(c.linkDirectory) + "/PX.DAT");
    EXPECT_EQ(readBytes(named), setSettings);
    EXPECT_EQ(readBytes(victim.path()), setSettings);
    EXPECT_EQ(inodeOf(named), victim.made.st_ino);
    EXPECT_EQ(inodeOf(victim.path()), victim.made.st_ino);
}

const HardLinkCase ownHardLinks[] = {
    {.what = "directory given", .linkDirectory = "mine", .file = "mine"},
    {.what = "file by its path", .linkDirectory = "mine", .file = "mine/PX.DAT"},
    {.what = "file in the working directory", .linkDirectory = "mine", .workDir = "mine", .file = "PX.DAT"},
};
INSTANTIATE_TEST_SUITE_P(HardLinks, OwnHardLink, ::testing::ValuesIn(ownHardLinks), nameOfCase);

// ---------------------------------------------------------------------------
// A second name for a symbolic link of root's: where hard links are not
// protected, the stranger links root's link to root's settings (as a
// system's alternatives are kept) into its own directory as PX.DAT. The
// link is root's, but the stranger put it there: neither the settings
// command nor the editor writes root's file through it.

class SecondNameOfRootsLink : public HardLink {
protected:
    // alternatives/px, root's link to victim/PX.DAT in root's directory,
    // given the name PX.DAT in the stranger's directory.
    void linkIn() {
        const HardLinkCase& c = GetParam();
        ASSERT_EQ(mkdir(at("alternatives").c_str(), 0755), 0);
        ASSERT_EQ(symlink("../victim/PX.DAT", at("alternatives/px").c_str()), 0);
        ASSERT_EQ(mkdir(at(c.linkDirectory).c_str(), 0755), 0);
        ASSERT_EQ(linkat(AT_FDCWD, at("alternatives/px").c_str(), AT_FDCWD,
                         at(std::string(c.linkDirectory) + "/PX.DAT").c_str(), 0),
                  0);
        ASSERT_EQ(chown(at(c.linkDirectory).c_str(), unprivilegedId, unprivilegedId), 0);
    }
};

TEST_P(SecondNameOfRootsLink, LeadsNoWriteOfRootsToRootsFile) {
    const HardLinkCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(linkIn());
    PlainRun run = set();
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("PX.DAT is a symbolic link in a directory of another user, not followed"), std::string::npos)
        << run.err;
    FileHarm harm = victim.harm();
    EXPECT_FALSE(harm.any()) << harm.what;
    std::string screen;
    SessionEnd end = editAndSave(at(c.workDir), c.file, screen);
    EXPECT_NE(end, sessionStuck) << screen;
    harm = victim.harm();
    EXPECT_FALSE(harm.any()) << harm.what;
    EXPECT_EQ(namesIn(at(c.linkDirectory)), std::vector<std::string>{"PX.DAT"});
}

INSTANTIATE_TEST_SUITE_P(HardLinks, SecondNameOfRootsLink, ::testing::ValuesIn(strangersHardLinks), nameOfCase);

}  // namespace
