// moddesc as a user runs it: when FILE_ID.DIZ is written, how an old one
// (in any case of the name) is replaced, and that everything happens in the
// directory first opened.
#include "tests/e2e/moddesc_fixture.h"

namespace {

using namespace moddesc_e2e;

// Tests that put modules and old descriptions into the fixture's temporary directory, run the
// built program on it, and then judge the result from the file system as well as from the exit
// code and standard error. Plain tests use this class. The parameterized ones use classes of their
// own on the same Moddesc base, so the tests share root, dir and the helpers but no files. Names
// are often listed before and after a run, which shows a stray temporary file or a second
// description. The last group skips run() and starts another program, which swaps the directory
// while it works.
class ModdescDescriptions : public Moddesc {};

// ---------------------------------------------------------------------------
// FILE_ID.DIZ: when it is written, and how it is replaced.

TEST_F(ModdescDescriptions, NoModuleLeavesTheDirectoryExactlyAsItWas) {
    writeBytes(at("readme.txt"), "hello\r");
    writeBytes(at("FILE_ID.DIZ"), "Hand-written description\r\n");
    struct stat before, after;
    ASSERT_EQ(stat(at("FILE_ID.DIZ").c_str(), &before), 0);
    std::vector<std::string> namesBefore = namesIn(dir);
    RunResult r = run({dir});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(description(), "Hand-written description\r\n");
    ASSERT_EQ(stat(at("FILE_ID.DIZ").c_str(), &after), 0);
    // The same inode means that no new file was renamed over the old one. The bytes compared above
    // would show a rewrite in place that changed them.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(namesIn(dir), namesBefore);

    // Second half: with the old description gone, a directory without modules must not gain one.
    unlink(at("FILE_ID.DIZ").c_str());
    EXPECT_EQ(run({dir}).exitCode, 0);
    EXPECT_FALSE(exists(at("FILE_ID.DIZ")));
}

TEST_F(ModdescDescriptions, AnOldDescriptionIsReplacedWhole) {
    // Much longer than the new text, so that leftovers show: the new line is 13 bytes, and writing
    // it over the old file without cutting the rest would leave 487 of the x's.
    writeBytes(at("FILE_ID.DIZ"), std::string(500, 'x'));
    writeBytes(at("a.mod"), "New\r");
    ASSERT_EQ(run({dir}).exitCode, 0);
    EXPECT_EQ(description(), lineOf("MOD", "New"));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"FILE_ID.DIZ", "a.mod"}));
}

TEST_F(ModdescDescriptions, ADescriptionThatIsASymbolicLinkIsReplacedNotFollowed) {
    // The target lies in root, beside dir and not in it, so a write that followed the link would
    // change a file outside the directory given.
    writeBytes(root + "/elsewhere.txt", "must stay\r\n");
    ASSERT_EQ(symlink((root + "/elsewhere.txt").c_str(), at("FILE_ID.DIZ").c_str()), 0);
    writeBytes(at("a.mod"), "Title\r");
    ASSERT_EQ(run({dir}).exitCode, 0);
    EXPECT_EQ(readBytes(root + "/elsewhere.txt"), "must stay\r\n");
    struct stat info;
    // lstat looks at the entry itself. stat would follow a surviving link to elsewhere.txt and
    // report a regular file, and the check below would pass wrongly.
    ASSERT_EQ(lstat(at("FILE_ID.DIZ").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(description(), lineOf("MOD", "Title"));
}

// Each directory given is described by its own modules, whether the
// directories share the directory that holds them, have the same last
// name in different ones, or are given as a name alone beside a path.
TEST_F(ModdescDescriptions, EachDirectoryGivenIsDescribedByItsOwnModules) {
    // Each row is one command line. The third gives "songs" twice, so that directory is handled
    // again when it already has a description, and the result must be the same.
    const std::vector<std::string> given[] = {
        {"one/songs", "two/songs"},
        {"one/songs", "one/tunes", "two/songs"},
        {"songs", "one/songs", "songs"},
        {dir + "/one/songs", dir + "/two/songs", dir + "/one/tunes"},
    };
    for (const std::vector<std::string>& paths : given) {
        SCOPED_TRACE(paths[0] + " " + paths[1]);
        // The title of each directory's module is its path below dir, so
        // that a description of the wrong directory shows.
        auto below = [&](const std::string& path) {
            // rfind with position 0 is a prefix test. For dir + "/one/songs" this gives
            // "one/songs", while a path already relative, such as "songs", comes back unchanged.
            return path.rfind(dir + "/", 0) == 0 ? path.substr(dir.size() + 1) : path;
        };
        for (const std::string& path : paths) writeInTree(at(below(path)) + "/a.mod", below(path) + "\r");
        // The relative rows resolve only because the program starts in dir, which is also where
        // at() has put the modules.
        RunResult r = run(paths, {.workDir = dir});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (const std::string& path : paths)
            EXPECT_EQ(readBytes(at(below(path)) + "/FILE_ID.DIZ"), lineOf("MOD", below(path))) << path;
        std::error_code ignored;
        // Rows reuse directories with the same titles: a FILE_ID.DIZ left in one/songs by the
        // first row would satisfy the second even if that run wrote nothing there. The error code
        // overload keeps remove_all from throwing.
        for (const char* top : {"one", "two", "songs"}) fs::remove_all(at(top), ignored);
    }
}

struct PermissionCase {
    mode_t umask;
    int oldMode;  // -1: no old FILE_ID.DIZ
    // Compared with the permission bits together with set-user-ID, set-group-ID and sticky, so a
    // stray special bit fails the test too.
    mode_t expected;
};

// GoogleTest calls this to show the parameter; {022, 0664} prints as "umask 022, old mode 0664".
// setw holds for one value only and is given twice, whereas oct and the fill character stay on the
// stream and are put back at the end.
void PrintTo(const PermissionCase& c, std::ostream* os) {
    *os << "umask " << std::oct << std::setfill('0') << std::setw(3) << c.umask;
    if (c.oldMode < 0)
        *os << ", no old file";
    else
        *os << ", old mode " << std::setw(4) << c.oldMode;
    *os << std::dec << std::setfill(' ');
}

class Permissions : public Moddesc, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(Permissions, NewFileGetsWhatACreateGivesOrTheOldFilesBits) {
    const PermissionCase& c = GetParam();
    writeBytes(at("a.mod"), "Title\r");
    // The mode is set by chmod after the write, so the umask of the test process cannot alter it.
    // The cast sees no negative value, since -1 is kept out by the condition.
    if (c.oldMode >= 0) writeWithMode(at("FILE_ID.DIZ"), "old\r\n", static_cast<mode_t>(c.oldMode));
    RunOptions options;
    options.umask = c.umask;
    ASSERT_EQ(run({dir}, options).exitCode, 0);
    struct stat info;
    ASSERT_EQ(stat(at("FILE_ID.DIZ").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
    EXPECT_EQ(description(), lineOf("MOD", "Title"));
}

// Without an old file the result is 0666 less the umask: 022 gives 0644 and 077 gives 0600. With
// one, its bits win in both directions: 0664 under 022 is not cut to 0644, and 0600 under 022 is
// not widened to 0644.
INSTANTIATE_TEST_SUITE_P(Modes, Permissions,
                         ::testing::Values(PermissionCase{022, -1, 0644}, PermissionCase{077, -1, 0600},
                                           PermissionCase{0, -1, 0666}, PermissionCase{022, 0664, 0664},
                                           PermissionCase{077, 0644, 0644}, PermissionCase{022, 0600, 0600}),
                         nameOfCase);

TEST_F(ModdescDescriptions, RootKeepsTheOwnerAndGroupOfTheOldDescription) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    writeBytes(at("a.mod"), "Title\r");
    writeWithMode(at("FILE_ID.DIZ"), "old\r\n", 0664);
    // A file newly made by root belongs to root, so these ids are found after the run only if the
    // replacement takes them over from the old file.
    ASSERT_EQ(chown(at("FILE_ID.DIZ").c_str(), unprivilegedId, unprivilegedId), 0);
    ASSERT_EQ(run({dir}).exitCode, 0);
    struct stat info;
    ASSERT_EQ(stat(at("FILE_ID.DIZ").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, unprivilegedId);
    EXPECT_EQ(info.st_gid, unprivilegedId);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(description(), lineOf("MOD", "Title"));
}

TEST_F(ModdescDescriptions, AReadOnlyDescriptionIsRefusedAndKept) {
    writeBytes(at("a.mod"), "Title\r");
    writeWithMode(at("FILE_ID.DIZ"), "Hand-written\r\n", 0444);
    std::vector<std::string> namesBefore = namesIn(dir);
    RunResult r = run({dir});  // as root too: the file carries no write permission
    expectOneErrorLine(r, at("FILE_ID.DIZ"));
    EXPECT_EQ(description(), "Hand-written\r\n");
    EXPECT_EQ(namesIn(dir), namesBefore);
}

TEST_F(ModdescDescriptions, ADescriptionTheUserMayNotWriteIsRefusedAndKept) {
    // The directory becomes 0777, so the other user could create and rename files in it. The
    // refusal must therefore come from the mode of the description itself, 0644 and owned by the
    // user running the tests.
    openToAll();
    writeWithMode(at("a.mod"), "Title\r", 0644);
    writeWithMode(at("FILE_ID.DIZ"), "Someone else's\r\n", 0644);
    // Without root the program would run as the owner of the file, who may write it, and there
    // would be nothing to refuse.
    if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
    std::vector<std::string> namesBefore = namesIn(dir);
    RunOptions unprivileged;
    unprivileged.unprivileged = true;
    RunResult r = run({dir}, unprivileged);
    expectOneErrorLine(r, at("FILE_ID.DIZ"));
    EXPECT_EQ(description(), "Someone else's\r\n");
    EXPECT_EQ(namesIn(dir), namesBefore);
}

// ---------------------------------------------------------------------------
// A description in any case of the name is the description.

struct SpellingCase {
    const char* what;
    std::vector<std::string> present;  // old descriptions, ordinary files
    std::string written;               // the one replaced
};

void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.what; }

class Spellings : public Moddesc, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(Spellings, OneDescriptionIsReplacedUnderItsOwnNameAndTheOthersAreNamed) {
    const SpellingCase& c = GetParam();
    writeBytes(at("a.mod"), "Title\r");
    // 0640 differs from the 0644 that a new file gets under the default umask of 022, so the mode
    // check below proves that it was carried over. Each file holds its own name, which shows if
    // the wrong one was touched.
    for (const std::string& name : c.present) writeWithMode(at(name), "old " + name + "\r\n", 0640);
    RunResult r = run({dir});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(at(c.written)), lineOf("MOD", "Title"));
    struct stat info;
    ASSERT_EQ(stat(at(c.written).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the old description's mode";
    std::vector<std::string> names{"a.mod"};
    for (const std::string& name : c.present) names.push_back(name);
    if (c.present.empty()) names.push_back("FILE_ID.DIZ");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(namesIn(dir), names) << "no second description, nothing left behind";
    std::vector<std::string> others;
    for (const std::string& name : c.present)
        if (name != c.written) {
            EXPECT_EQ(readBytes(at(name)), "old " + name + "\r\n");
            others.push_back(name);
        }
    // A single old description is replaced silently. Several still give exit code 0, but with a
    // notice on standard error.
    if (others.empty()) {
        EXPECT_EQ(r.err, "");
    } else {
        // One line that names the one written and each of the others.
        EXPECT_EQ(r.err.rfind("moddesc: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(at(c.written)), std::string::npos) << r.err;
        // The blank before the name matters: in the path of the file written, a slash stands
        // before the name, so only a name listed by itself matches.
        for (const std::string& name : others) EXPECT_NE(r.err.find(" " + name), std::string::npos) << r.err;
    }
}

// The files are created in the order listed, and in the last two cases the winner is not the first
// created. In the last, "File_id.diz" wins because F (0x46) sorts before f (0x66), although it is
// made last.
INSTANTIATE_TEST_SUITE_P(
    Names, Spellings,
    ::testing::Values(
        SpellingCase{"lowercase", {"file_id.diz"}, "file_id.diz"},
        SpellingCase{"mixed case", {"File_Id.Diz"}, "File_Id.Diz"},
        SpellingCase{"exact name among others", {"file_id.diz", "FILE_ID.DIZ", "File_Id.Diz"}, "FILE_ID.DIZ"},
        // Name order is byte order: capitals before small letters.
        SpellingCase{"first in name order", {"file_id.diz", "fILE_ID.DIZ", "File_id.diz"}, "File_id.diz"}),
    nameOfCase);

TEST_F(ModdescDescriptions, ALowercaseDescriptionThatIsALinkIsReplacedNotFollowed) {
    writeBytes(root + "/elsewhere.txt", "must stay\r\n");
    ASSERT_EQ(symlink((root + "/elsewhere.txt").c_str(), at("file_id.diz").c_str()), 0);
    writeBytes(at("a.mod"), "Title\r");
    ASSERT_EQ(run({dir}).exitCode, 0);
    EXPECT_EQ(readBytes(root + "/elsewhere.txt"), "must stay\r\n");
    struct stat info;
    ASSERT_EQ(lstat(at("file_id.diz").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(readBytes(at("file_id.diz")), lineOf("MOD", "Title"));
    // The link was replaced under its own lowercase name, with no second description in capitals
    // beside it.
    EXPECT_FALSE(exists(at("FILE_ID.DIZ")));
}

TEST_F(ModdescDescriptions, ADirectoryOrFifoOfThatNameIsNoDescription) {
    ASSERT_EQ(mkdir(at("file_id.diz").c_str(), 0755), 0);
    // Opening a FIFO can block until its other end is opened. A program that tried it would be
    // killed at the time limit and fail the exit code check.
    ASSERT_EQ(mkfifo(at("File_Id.Diz").c_str(), 0644), 0);
    writeBytes(at("a.mod"), "Title\r");
    RunResult r = run({dir});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Silence shows that the two entries are not even reported as further descriptions, as
    // ordinary files of those names would be.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(description(), lineOf("MOD", "Title"));
}

TEST_F(ModdescDescriptions, AReadOnlyLowercaseDescriptionIsKeptAndNoOtherIsWritten) {
    writeBytes(at("a.mod"), "Title\r");
    writeWithMode(at("file_id.diz"), "Hand-written\r\n", 0444);
    std::vector<std::string> namesBefore = namesIn(dir);
    RunResult r = run({dir});
    expectOneErrorLine(r, at("file_id.diz"));
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(at("file_id.diz")), "Hand-written\r\n");
    // An unchanged list also rules out a FILE_ID.DIZ written as a way round the refusal.
    EXPECT_EQ(namesIn(dir), namesBefore);
}

// ---------------------------------------------------------------------------
// The directory is opened once: a stranger who renames it and puts a link in
// its place during the run (mv up up.old; ln -s other up) changes nothing.
// build/moddesc_swapping is moddesc with that stranger at one step of the run.

class SwappedDirectory : public Moddesc, public ::testing::WithParamInterface<int> {};

// Both directories hold a module and a file_id.diz, so a step that went by path after the swap
// would find what it looks for in the wrong place and leave a visible trace, not just an error.
TEST_P(SwappedDirectory, EverythingIsReadAndWrittenInTheDirectoryFirstOpened) {
    std::string up = root + "/up";
    std::string other = root + "/other";
    ASSERT_EQ(mkdir(up.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    writeBytes(up + "/song.mod", "Up here\r");
    writeBytes(up + "/tune.s3m", "Up too\r");
    writeBytes(up + "/file_id.diz", "up's old\r\n");
    writeBytes(other + "/other.mod", "Other module\r");
    writeBytes(other + "/file_id.diz", "other's own\r\n");
    std::vector<std::string> otherBefore = namesIn(other);

    PtyProgram program{.program = buildPath("moddesc_swapping"), .args = {up}};
    // The variables give the step at which to swap, the directory to move away and the directory
    // its replacement link leads to.
    program.env = {"MODDESC_SWAP_AT=" + std::to_string(GetParam()), "MODDESC_SWAP_DIRECTORY=" + up,
                   "MODDESC_SWAP_TO=" + other};
    RunResult r = runWithoutTerminal(program, "", 10000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    struct stat info;
    // Proves that the swap took place; otherwise a run that was never disturbed would pass the
    // checks on other. It must be lstat, as the link itself is in question.
    ASSERT_EQ(lstat(up.c_str(), &info), 0);
    ASSERT_TRUE(S_ISLNK(info.st_mode)) << "the swap was made";
    EXPECT_EQ(namesIn(other), otherBefore);
    EXPECT_EQ(readBytes(other + "/file_id.diz"), "other's own\r\n");
    // The directory first opened is now reached as up.old, since up leads to other. The lines
    // follow name order, song.mod before tune.s3m.
    EXPECT_EQ(readBytes(up + ".old/file_id.diz"), lineOf("MOD", "Up here") + lineOf("S3M", "Up too"));
    EXPECT_EQ(namesIn(up + ".old"), (std::vector<std::string>{"file_id.diz", "song.mod", "tune.s3m"}));
}

// 1: the directory is open, nothing read of it; 2: the modules are found.
INSTANTIATE_TEST_SUITE_P(Steps, SwappedDirectory, ::testing::Values(1, 2),
                         [](const auto& info) { return "atStep" + std::to_string(info.param); });

}  // namespace
