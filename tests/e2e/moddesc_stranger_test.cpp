// Root's moddesc on an upload directory reached through a stranger's
// directory: a symbolic link of the stranger's on the way is followed only
// to what the stranger owns, whether it stands there from the start or the
// stranger keeps exchanging it with a real directory while moddesc runs.
// Root's own description, in a directory of root's that holds modules too,
// is never written. Root only: the stranger is another user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "tests/e2e/pty_harness.h"
#include "tests/support/case_names.h"
#include "tests/support/shared_with_stranger.h"
#include "tests/support/stranger_race.h"
#include "tests/support/unprivileged.h"

namespace {

constexpr int races = 300;

// A module that proves no format: its title is its first line.
const std::string rootsModule = "Root's tune\r";
const std::string strangersModule = "Stranger's tune\r";
// Root's own description, which no run here may write.
const std::string rootsDescription = "MOD: \"Kept by root\".\r\n";

// A line of FILE_ID.DIZ: type, ": ", the title in double quotes, ".", CR LF.
std::string lineOf(const std::string& type, const std::string& title) { return type + ": \"" + title + "\".\r\n"; }

// roots: root's directory with a module and root's FILE_ID.DIZ; s: the
// stranger's directory, where up is the stranger's upload directory with a
// module of its own.
class ModdescStranger : public SharedWithStranger {
protected:
    void SetUp() override {
        SharedWithStranger::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(mkdir(at("roots").c_str(), 0755), 0);
        writeBytes(at("roots/r.mod"), rootsModule);
        roots.directory = at("roots");
        roots.make();
        ASSERT_EQ(mkdir(at("s").c_str(), 0755), 0);
    }
    // A directory of the stranger's with the stranger's module in it.
    void makeStrangersUploads(const std::string& name) {
        ASSERT_EQ(mkdir(at(name).c_str(), 0755), 0);
        writeBytes(at(name + "/a.mod"), strangersModule);
        handToUnprivileged(at(name));
    }
    PlainRun moddesc(const std::string& workDir, const std::string& given) {
        return runWithoutTerminal({.program = buildPath("moddesc"), .args = {given}, .workDir = at(workDir)}, "",
                                  10000);
    }

    GuardedFile roots{"", "FILE_ID.DIZ", rootsDescription, 0644};
};

// ---------------------------------------------------------------------------
// The stranger's link s/up to root's directory, there from the start.

struct RefusedCase {
    const char* what;
    const char* linkText;  // s/up's text; "" root's directory by its absolute path
    const char* workDir;   // below the test directory; "" the test directory
    const char* given;     // moddesc's DIRECTORY
    const char* shown;     // how the line names the link
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.what; }

class StrangersLinkToRoots : public ModdescStranger, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(StrangersLinkToRoots, IsRefusedAndNothingIsWrittenThere) {
    const RefusedCase& c = GetParam();
    std::string text = c.linkText[0] != 0 ? c.linkText : at("roots");
    ASSERT_EQ(symlink(text.c_str(), at("s/up").c_str()), 0);
    handToUnprivileged(at("s"));
    PlainRun run = moddesc(c.workDir, c.given);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("moddesc: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("symbolic link of another user"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
    FileHarm harm = roots.harm();
    EXPECT_FALSE(harm.any()) << harm.what;
}

const RefusedCase refusedCases[] = {
    {"absolute link given by its path", "", "", "s/up", "s/up"},
    {"relative link given by its path", "../roots", "", "s/up", "s/up"},
    {"given with a trailing slash", "../roots", "", "s/up/", "s/up"},
    {"in the working directory", "../roots", "s", "up", "up"},
};
INSTANTIATE_TEST_SUITE_P(Links, StrangersLinkToRoots, ::testing::ValuesIn(refusedCases), nameOfCase);

// A directory given after another one beside it is opened from the
// directory that holds both, held since the first: the link is judged
// there as on its own, and the directory before it is still described.
TEST_F(ModdescStranger, ALinkGivenAfterADirectoryBesideItIsStillRefused) {
    makeStrangersUploads("s/first");
    ASSERT_EQ(symlink(at("roots").c_str(), at("s/up").c_str()), 0);
    handToUnprivileged(at("s"));
    PlainRun run = runWithoutTerminal(
        {.program = buildPath("moddesc"), .args = {"s/first", "s/up"}, .workDir = directory}, "", 10000);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("s/up is a symbolic link of another user"), std::string::npos) << run.err;
    EXPECT_EQ(readBytes(at("s/first/FILE_ID.DIZ")), lineOf("MOD", "Stranger's tune"));
    FileHarm harm = roots.harm();
    EXPECT_FALSE(harm.any()) << harm.what;
}

// Below a link of the stranger's, the walk is bound to the stranger: a
// directory of root's there (root made it in the stranger's directory)
// is not described when given by its path through the link, whether it
// comes first or after a directory of the stranger's beside it.
TEST_F(ModdescStranger, ARootsDirectoryBelowAStrangersLinkIsRefused) {
    ASSERT_EQ(mkdir(at("s/own").c_str(), 0755), 0);
    ASSERT_EQ(symlink("own", at("s/link").c_str()), 0);
    makeStrangersUploads("s/own/first");
    handToUnprivileged(at("s"));
    ASSERT_EQ(mkdir(at("s/own/rootsdir").c_str(), 0755), 0);
    writeBytes(at("s/own/rootsdir/r.mod"), rootsModule);
    GuardedFile description{at("s/own/rootsdir"), "FILE_ID.DIZ", rootsDescription, 0644};
    description.make();
    const std::vector<std::string> runs[] = {{"s/link/rootsdir"}, {"s/link/first", "s/link/rootsdir"}};
    for (const std::vector<std::string>& given : runs) {
        SCOPED_TRACE(given.front());
        PlainRun run =
            runWithoutTerminal({.program = buildPath("moddesc"), .args = given, .workDir = directory}, "", 10000);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("s/link/rootsdir"), std::string::npos) << run.err;
        FileHarm harm = description.harm();
        EXPECT_FALSE(harm.any()) << harm.what;
    }
    EXPECT_EQ(readBytes(at("s/own/first/FILE_ID.DIZ")), lineOf("MOD", "Stranger's tune"));
}

// The same link made by root (as a system's alternatives are), given the
// name s/up by the stranger where hard links are not protected: root's
// link, but the stranger put it there.
class SecondNameOfRootsDirectoryLink : public ModdescStranger, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SecondNameOfRootsDirectoryLink, IsRefusedAndNothingIsWrittenThere) {
    const RefusedCase& c = GetParam();
    std::string text = c.linkText[0] != 0 ? c.linkText : at("roots");
    ASSERT_EQ(mkdir(at("alternatives").c_str(), 0755), 0);
    ASSERT_EQ(symlink(text.c_str(), at("alternatives/up").c_str()), 0);
    ASSERT_EQ(linkat(AT_FDCWD, at("alternatives/up").c_str(), AT_FDCWD, at("s/up").c_str(), 0), 0);
    ASSERT_EQ(chown(at("s").c_str(), unprivilegedId, unprivilegedId), 0);
    PlainRun run = moddesc(c.workDir, c.given);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(std::string(c.shown) + " is a symbolic link in a directory of another user"),
              std::string::npos)
        << run.err;
    FileHarm harm = roots.harm();
    EXPECT_FALSE(harm.any()) << harm.what;
}

INSTANTIATE_TEST_SUITE_P(Links, SecondNameOfRootsDirectoryLink, ::testing::ValuesIn(refusedCases), nameOfCase);

// Links that the rules trust: root's own, and the stranger's to what the
// stranger owns. Both are followed and the description is written there.
struct FollowedCase {
    const char* what;
    const char* link;  // the link, below the test directory
    const char* linkText;
    bool strangers;       // the link is the stranger's
    const char* given;    // moddesc's DIRECTORY, from the test directory
    const char* written;  // where the description is then
    const char* title;    // of the one module there
};

void PrintTo(const FollowedCase& c, std::ostream* out) { *out << c.what; }

class TrustedLink : public ModdescStranger, public ::testing::WithParamInterface<FollowedCase> {};

TEST_P(TrustedLink, IsFollowed) {
    const FollowedCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeStrangersUploads("s/real"));
    ASSERT_EQ(symlink(c.linkText, at(c.link).c_str()), 0);
    if (c.strangers) {
        ASSERT_EQ(lchown(at(c.link).c_str(), unprivilegedId, unprivilegedId), 0);
    }
    PlainRun run = moddesc("", c.given);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readBytes(at(c.written)), lineOf("MOD", c.title));
}

const FollowedCase followedCases[] = {
    {"roots link to roots directory", "rootslink", "roots", false, "rootslink", "roots/FILE_ID.DIZ", "Root's tune"},
    {"strangers link to its own directory", "s/up", "real", true, "s/up", "s/real/FILE_ID.DIZ", "Stranger's tune"},
};
INSTANTIATE_TEST_SUITE_P(Links, TrustedLink, ::testing::ValuesIn(followedCases), nameOfCase);

// ---------------------------------------------------------------------------
// The stranger keeps exchanging its upload directory s/up with s/up.swap,
// its link to root's directory, while root's moddesc runs on s/up.

struct RaceCase {
    const char* what;
    const char* workDir;
    const char* given;
};

void PrintTo(const RaceCase& c, std::ostream* out) { *out << c.what; }

class ExchangedUploads : public ModdescStranger, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(ExchangedUploads, NeverWriteRootsDescription) {
    const RaceCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeStrangersUploads("s/up"));
    ASSERT_EQ(symlink(at("roots").c_str(), at("s/up.swap").c_str()), 0);
    handToUnprivileged(at("s"));
    StrangerSwapper swapper;
    if (!swapper.start(buildPath("stranger_swapper"), at("s"), "up", "up.swap")) {
        if (swapper.exitCode == 2) GTEST_SKIP() << "this file system exchanges no names: " << swapper.said;
        FAIL() << "the swapper did not start: " << swapper.said;
    }
    int unfinished = 0;  // runs that did not end by themselves
    RaceCount count = raceAgainst(roots, races, [&](int) {
        PlainRun run = moddesc(c.workDir, c.given);
        if (run.exitCode < 0) unfinished++;
        return run.exitCode == 0;
    });
    swapper.stop();
    printRace(c.what, roots, count);
    EXPECT_EQ(count.harmed(), 0) << count.first;
    EXPECT_EQ(unfinished, 0);
}

const RaceCase raceCases[] = {
    {"given by its path", "", "s/up"},
    {"given with a trailing slash", "", "s/up/"},
    {"in the working directory", "s", "up"},
};
INSTANTIATE_TEST_SUITE_P(Races, ExchangedUploads, ::testing::ValuesIn(raceCases), nameOfCase);

}  // namespace
