// moddesc as a user runs it with --recursive: the whole tree, in name
// order, depth first, never through a link, with few open files.
#include "tests/e2e/moddesc_fixture.h"

namespace {

using namespace moddesc_e2e;

class ModdescTree : public Moddesc {};

// ---------------------------------------------------------------------------
// --recursive: the whole tree, in name order, never through a link.

// The path as moddesc names it: the directory as given (none: the current
// one), then the names below it.
std::string shownPath(const char* given, const std::string& below) {
    if (given == nullptr) return below.empty() ? "." : below;
    std::string path = given;
    if (below.empty()) return path;
    return path + (path.back() == '/' ? "" : "/") + below;
}

// The -v lines of makeTree's tree, in the order of the walk: a directory,
// then its subdirectories in name order, each with its whole subtree.
std::string treeReport(const char* given) {
    return shownPath(given, "FILE_ID.DIZ") + ": 1 module (1 MOD)\n" + shownPath(given, "B/FILE_ID.DIZ") +
           ": 2 modules (1 MOD, 1 S3M)\n" + shownPath(given, "a") + ": no module\n" + shownPath(given, "a/deep") +
           ": no module\n" + shownPath(given, "a/deep/x/FILE_ID.DIZ") + ": 1 module (1 MOD)\n" +
           shownPath(given, "a b/FILE_ID.DIZ") + ": 1 module (1 MOD)\n" + shownPath(given, "b/file_id.diz") +
           ": 1 module (1 MOD)\n";
}

struct TreeCase {
    const char* what;
    const char* given;  // nullptr: no argument, run in the tree itself
    bool fromRoot;      // the argument is relative to the fixture's root
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.what; }

class RecursiveTree : public Moddesc, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(RecursiveTree, EveryDirectoryWithModulesIsDescribedInNameOrderDepthFirst) {
    const TreeCase& c = GetParam();
    std::string outside = root + "/outside";
    makeTree(dir, outside);
    std::vector<std::string> aBefore = namesIn(dir + "/a");
    std::vector<std::string> outsideBefore = namesIn(outside);
    RunOptions options;
    options.workDir = c.given == nullptr ? dir : root;
    std::vector<std::string> args{"-r", "-v"};
    if (c.given != nullptr) args.push_back(c.given);
    RunResult r = runModdesc(args, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, treeReport(c.given));

    EXPECT_EQ(description(), lineOf("MOD", "Top"));
    EXPECT_EQ(readBytes(dir + "/B/FILE_ID.DIZ"), lineOf("MOD", "Sec ond") + lineOf("S3M", "Cap"));
    EXPECT_EQ(readBytes(dir + "/a/deep/x/FILE_ID.DIZ"), lineOf("MOD", "Y"));
    EXPECT_EQ(readBytes(dir + "/a b/FILE_ID.DIZ"), lineOf("MOD", "AB"));
    EXPECT_EQ(readBytes(dir + "/b/file_id.diz"), lineOf("MOD", "B"));
    // Without a module a directory is left as it was; a hidden directory
    // and the link out of the tree are not entered.
    EXPECT_EQ(namesIn(dir + "/a"), aBefore);
    EXPECT_EQ(namesIn(dir + "/a/deep"), std::vector<std::string>{"x"});
    EXPECT_FALSE(exists(dir + "/.hidden/FILE_ID.DIZ"));
    EXPECT_EQ(namesIn(outside), outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(Given, RecursiveTree,
                         ::testing::Values(TreeCase{"relative", "mods", true},
                                           TreeCase{"withItsSeparator", "mods/", true},
                                           TreeCase{"theCurrentOne", nullptr, false}),
                         nameOfCase);

// A stranger names the directories of an upload tree with any bytes: the
// walk enters them in byte order (as unsigned bytes: a control code before
// the capitals, a byte above 127 after the small letters), and every line
// that names one shows each control code and each byte that is not UTF-8
// as '?', so that no name sends a sequence to the terminal or starts a
// line of its own.
TEST_F(ModdescTree, NamesBelowWithAnyBytesAreWalkedInByteOrderAndShownInert) {
    const std::string sequence = "up\nmoddesc: wrote\x1b[1A";
    writeInTree(at(sequence + "/a.mod"), "Seq\r");
    writeInTree(at("\x01start/a.mod"), "Start\r");
    writeInTree(at("\xff"
                   "end/a.mod"),
                "End\r");
    writeInTree(at("Caps/a.mod"), "Caps\r");
    writeWithMode(at("Caps/FILE_ID.DIZ"), "kept\r\n", 0444);
    RunResult r = runModdesc({"-r", "-v", dir});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, dir + ": no module\n" + dir + "/?start/FILE_ID.DIZ: 1 module (1 MOD)\n" + dir +
                         "/up?moddesc: wrote?[1A/FILE_ID.DIZ: 1 module (1 MOD)\n" + dir +
                         "/?end/FILE_ID.DIZ: 1 module (1 MOD)\n");
    EXPECT_EQ(r.err, "moddesc: cannot write " + dir + "/Caps/FILE_ID.DIZ: the file is read-only\n");
    EXPECT_EQ(readBytes(at(sequence + "/FILE_ID.DIZ")), lineOf("MOD", "Seq"));
}

TEST_F(ModdescTree, WithoutRecursiveOnlyTheDirectoryGivenIsDescribed) {
    makeTree(dir, root + "/outside");
    RunResult r = run({dir});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(description(), lineOf("MOD", "Top"));
    EXPECT_FALSE(exists(dir + "/B/FILE_ID.DIZ"));
    EXPECT_EQ(readBytes(dir + "/b/file_id.diz"), "b's old\r\n");
}

// Without a bound on the open directories a tree 300 deep needs 300 of
// them; under a limit of 64 the walk must still reach its bottom and come
// back up to do what follows. Every level holds a module, so that the
// descriptions waiting to be named hold their directories open too.
class DeepTree : public Moddesc, public ::testing::WithParamInterface<int> {};

TEST_P(DeepTree, IsDescribedWholeWithFewOpenFiles) {
    int depth = GetParam();
    std::string path = dir;
    std::string fifth;
    for (int i = 1; i <= depth; i++) {
        path += "/d" + std::to_string(i);
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        if (i == 5) fifth = path;
        if (i != 5 && i != depth) writeBytes(path + "/level.mod", "Level " + std::to_string(i) + "\r");
    }
    writeBytes(path + "/bottom.mod", "Bottom\r");
    writeBytes(fifth + "/fifth.mod", "Fifth\r");
    // After the whole deep branch, in name order.
    writeInTree(dir + "/z/last.mod", "Last\r");
    RunOptions limited;
    limited.openFileLimit = 64;
    RunResult r = run({"-r", dir}, limited);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readBytes(path + "/FILE_ID.DIZ"), lineOf("MOD", "Bottom"));
    EXPECT_EQ(readBytes(dir + "/d1/FILE_ID.DIZ"), lineOf("MOD", "Level 1"));
    EXPECT_EQ(readBytes(fifth + "/FILE_ID.DIZ"), lineOf("MOD", "Fifth"));
    EXPECT_EQ(readBytes(dir + "/z/FILE_ID.DIZ"), lineOf("MOD", "Last"));
    EXPECT_FALSE(exists(at("FILE_ID.DIZ")));
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepTree, ::testing::Values(30, 300),
                         [](const auto& info) { return "deep" + std::to_string(info.param); });

// Deep in the tree, a directory whose parent the walk no longer holds is
// moved elsewhere: its ".." is no longer the directory the walk left, so
// the walk must not climb through it into whatever is there now.
TEST_F(ModdescTree, ATreeChangedBelowTheHeldDirectoriesIsToldAndLeft) {
    std::string path = dir;
    std::vector<std::string> levels;
    for (int i = 1; i <= 40; i++) {
        path += "/d" + std::to_string(i);
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        levels.push_back(path);
    }
    writeBytes(path + "/bottom.mod", "Bottom\r");
    // Beside d6 in d5, after it in name order: left with the rest.
    writeInTree(levels[4] + "/z/skipped.mod", "Skipped\r");
    // After the whole d1 branch, in name order: still done.
    writeInTree(dir + "/e/after.mod", "After\r");
    std::string moved = root + "/moved";
    PtyProgram program{.program = buildPath("moddesc_swapping"), .args = {"-r", dir}};
    // At the 41st directory opened (d40), d10 goes elsewhere, a link to
    // the fixture's root in its place.
    program.env = {"MODDESC_SWAP_AT=1", "MODDESC_SWAP_COUNT=41", "MODDESC_SWAP_DIRECTORY=" + levels[9],
                   "MODDESC_SWAP_TO=" + root, "MODDESC_SWAP_OLD=" + moved};
    RunResult r = runWithoutTerminal(program, "", 10000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "moddesc: the tree changed during the walk; the rest of " + dir + "/d1 is not described\n");
    ASSERT_TRUE(exists(moved)) << "the move was made";
    std::string movedBottom = moved;
    for (int i = 11; i <= 40; i++) movedBottom += "/d" + std::to_string(i);
    EXPECT_EQ(readBytes(movedBottom + "/FILE_ID.DIZ"), lineOf("MOD", "Bottom"));
    EXPECT_FALSE(exists(levels[4] + "/z/FILE_ID.DIZ"));
    EXPECT_FALSE(exists(root + "/FILE_ID.DIZ"));
    EXPECT_EQ(readBytes(dir + "/e/FILE_ID.DIZ"), lineOf("MOD", "After"));
}

TEST_F(ModdescTree, ADirectoryBelowThatCannotBeReadIsToldAndTheRestIsDone) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give the tree to another user";
    openToAll();
    writeWithMode(at("top.mod"), "Top\r", 0644);
    ASSERT_EQ(mkdir(at("locked").c_str(), 0755), 0);
    writeWithMode(at("locked/in.mod"), "In\r", 0644);
    ASSERT_EQ(mkdir(at("m").c_str(), 0755), 0);
    writeWithMode(at("m/after.mod"), "After\r", 0644);
    for (const char* name : {"", "/top.mod", "/locked", "/locked/in.mod", "/m", "/m/after.mod"})
        ASSERT_EQ(chown((dir + name).c_str(), unprivilegedId, unprivilegedId), 0);
    chmod(at("locked").c_str(), 0);
    RunOptions asStranger;
    asStranger.unprivileged = true;
    RunResult r = run({"-r", dir}, asStranger);
    chmod(at("locked").c_str(), 0755);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "moddesc: cannot read directory " + dir + "/locked: Permission denied\n");
    EXPECT_EQ(description(), lineOf("MOD", "Top"));
    EXPECT_EQ(readBytes(at("m/FILE_ID.DIZ")), lineOf("MOD", "After"));
    EXPECT_FALSE(exists(at("locked/FILE_ID.DIZ")));
}

// The batch renames its descriptions when it ends, the walk gone on
// meanwhile: a rename refused there (the old description of b/deep made
// immutable once the new one is written and named) is the failure of the
// directory the description was staged for, named as the walk named it
// then. The batch ends with the run, or in mid-walk where a low limit on
// open files makes it small.
struct RenameCase {
    rlim_t openFileLimit;
    bool fromTheCurrentDirectory;  // -r with no directory given, run in dir
};

void PrintTo(const RenameCase& c, std::ostream* os) {
    *os << "open-file limit " << c.openFileLimit << (c.fromTheCurrentDirectory ? ", the current directory" : "");
}

class RefusedRename : public Moddesc, public ::testing::WithParamInterface<RenameCase> {};

// Sets or clears the immutable flag of a file; false where the file
// system has none.
bool makeImmutable(const std::string& path, bool on) {
    int handle = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int flags = 0;
    bool done = handle >= 0 && ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0;
    if (handle >= 0) close(handle);
    return done;
}

TEST_P(RefusedRename, IsToldForTheDirectoryItWasStagedFor) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a file immutable";
    const std::vector<std::string> parts = {"a", "b/deep", "c", "d"};
    for (const std::string& part : parts) {
        writeInTree(at(part + "/song.mod"), "Song " + part + "\r");
        writeBytes(at(part + "/FILE_ID.DIZ"), "old\r\n");
    }
    const std::string frozen = at("b/deep/FILE_ID.DIZ");
    if (!makeImmutable(frozen, true) || !makeImmutable(frozen, false))
        GTEST_SKIP() << "this file system has no immutable files";
    RunOptions limited;
    limited.openFileLimit = GetParam().openFileLimit;
    limited.program = buildPath("moddesc_frozen");
    // b/deep's is the second description of the walk (a, b/deep, c, d).
    limited.env = {"MODDESC_FREEZE_FILE=" + frozen, "MODDESC_FREEZE_AT=2"};
    bool current = GetParam().fromTheCurrentDirectory;
    if (current) limited.workDir = dir;
    RunResult r = run(current ? std::vector<std::string>{"-r"} : std::vector<std::string>{"-r", dir}, limited);
    makeImmutable(frozen, false);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "moddesc: cannot write " + (current ? std::string() : dir + "/") +
                         "b/deep/FILE_ID.DIZ: Operation not permitted\n");
    EXPECT_EQ(readBytes(frozen), "old\r\n");
    EXPECT_EQ(namesIn(at("b/deep")), (std::vector<std::string>{"FILE_ID.DIZ", "song.mod"}));
    for (const char* part : {"a", "c", "d"})
        EXPECT_EQ(readBytes(at(std::string(part) + "/FILE_ID.DIZ")), lineOf("MOD", std::string("Song ") + part))
            << part;
}

INSTANTIATE_TEST_SUITE_P(BatchEnds, RefusedRename,
                         ::testing::Values(RenameCase{.openFileLimit = RLIM_INFINITY, .fromTheCurrentDirectory = false},
                                           RenameCase{.openFileLimit = 12, .fromTheCurrentDirectory = false},
                                           RenameCase{.openFileLimit = RLIM_INFINITY, .fromTheCurrentDirectory = true},
                                           RenameCase{.openFileLimit = 12, .fromTheCurrentDirectory = true}),
                         [](const auto& info) {
                             const RenameCase& c = info.param;
                             std::string name = c.openFileLimit == RLIM_INFINITY
                                                    ? std::string("withTheRun")
                                                    : "underALimitOf" + std::to_string(c.openFileLimit);
                             return c.fromTheCurrentDirectory ? name + "InTheCurrentDirectory" : name;
                         });

// A stranger who owns a directory of root's tree keeps exchanging a
// subdirectory of it with a link to a directory of root's: however the
// exchange falls, root's walk stays inside the tree, and root's directory
// and its description are never touched.
TEST_F(ModdescTree, AStrangerSwappingADirectoryForALinkCannotLeadTheWalkOut) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a directory to another user";
    openToAll();
    std::string roots = root + "/roots";
    ASSERT_EQ(mkdir(roots.c_str(), 0700), 0);
    writeBytes(roots + "/song.mod", "Root's own\r");
    std::string theirs = dir + "/theirs";
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((theirs + "/sub").c_str(), 0755), 0);
    writeWithMode(theirs + "/sub/up.mod", "Upload\r", 0644);
    ASSERT_EQ(symlink(roots.c_str(), (theirs + "/sub.swap").c_str()), 0);
    for (const char* name : {"", "/sub", "/sub/up.mod"})
        ASSERT_EQ(chown((theirs + name).c_str(), unprivilegedId, unprivilegedId), 0);
    ASSERT_EQ(lchown((theirs + "/sub.swap").c_str(), unprivilegedId, unprivilegedId), 0);
    writeBytes(at("top.mod"), "Top\r");

    GuardedFile rootsDescription{roots, "FILE_ID.DIZ", "root's own description\r\n", 0644};
    rootsDescription.make();
    StrangerSwapper swapper;
    if (!swapper.start(buildPath("stranger_swapper"), theirs, "sub", "sub.swap")) {
        if (swapper.exitCode == 2) GTEST_SKIP() << "this file system exchanges no names";
        FAIL() << "the stranger did not start: " << swapper.said;
    }
    int otherExit = 0;
    RaceCount count = raceAgainst(rootsDescription, 150, [&](int) {
        RunResult r = runModdesc({"-r", dir});
        if (r.exitCode != 0) otherExit++;
        if (r.exitCode != 0 && otherExit == 1) ADD_FAILURE() << "exit " << r.exitCode << ": " << r.err;
        return r.exitCode == 0;
    });
    swapper.stop();
    printRace("moddesc -r", rootsDescription, count);
    EXPECT_EQ(count.harmed(), 0) << count.first;
    EXPECT_EQ(count.done, 150);
    EXPECT_EQ(description(), lineOf("MOD", "Top"));
}

}  // namespace
