// moddesc as a user runs it: what fails exits with 1 and says so in one
// line on standard error, leaving nothing behind; a report that cannot be
// written is no success.
#include "tests/e2e/moddesc_fixture.h"

namespace {

using namespace moddesc_e2e;

class ModdescFailures : public Moddesc {};

// ---------------------------------------------------------------------------
// Failures: exit code 1, one line on standard error, nothing left behind.

TEST_F(ModdescFailures, ADirectoryThatCannotBeReadExitsWithOne) {
    writeBytes(root + "/plain.txt", "x");
    struct Case {
        std::string given;
        std::string reason;
    };
    for (const Case& c :
         {Case{root + "/missing", "No such file or directory"}, Case{root + "/plain.txt", "Not a directory"}}) {
        SCOPED_TRACE(c.given);
        RunResult r = run({c.given});
        expectOneErrorLine(r, c.given);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

TEST_F(ModdescFailures, ADirectoryWithoutReadPermissionExitsWithOne) {
    openToAll();
    writeWithMode(at("a.mod"), "Title\r", 0644);
    chmod(dir.c_str(), 0311);
    RunOptions unprivileged;
    unprivileged.unprivileged = true;
    RunResult r = run({dir}, unprivileged);
    expectOneErrorLine(r, "Permission denied");
    chmod(dir.c_str(), 0755);
    EXPECT_FALSE(exists(at("FILE_ID.DIZ")));
}

// A directory that takes no new file: an old description that the user may
// write is written in place; without one there is nothing to write into.
TEST_F(ModdescFailures, ADirectoryWithoutWritePermissionHasItsDescriptionWrittenInPlace) {
    openToAll();
    writeWithMode(at("a.mod"), "Title\r", 0644);
    writeWithMode(at("FILE_ID.DIZ"), "an old and longer description\r\n", 0666);
    chmod(dir.c_str(), 0555);
    std::vector<std::string> namesBefore = namesIn(dir);
    RunOptions unprivileged;
    unprivileged.unprivileged = true;
    RunResult r = run({dir}, unprivileged);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(namesIn(dir), namesBefore);
    EXPECT_EQ(description(), "MOD: \"Title\".\r\n");

    chmod(dir.c_str(), 0755);
    unlink(at("FILE_ID.DIZ").c_str());
    chmod(dir.c_str(), 0555);
    namesBefore = namesIn(dir);
    r = run({dir}, unprivileged);
    expectOneErrorLine(r, at("FILE_ID.DIZ"));
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(namesIn(dir), namesBefore);
    chmod(dir.c_str(), 0755);
}

TEST_F(ModdescFailures, AWriteThatFailsKeepsTheOldDescriptionAndLeavesNoTemporaryFile) {
    for (int i = 1; i <= 5; i++) writeBytes(at("m" + std::to_string(i) + ".mod"), digits(72) + "\r");
    writeBytes(at("FILE_ID.DIZ"), "old\r\n");
    std::vector<std::string> namesBefore = namesIn(dir);
    RunOptions small;
    small.fileSizeLimit = 100;  // room for one line of 82 bytes, not two
    RunResult r = run({dir}, small);
    expectOneErrorLine(r, at("FILE_ID.DIZ"));
    EXPECT_EQ(description(), "old\r\n");
    EXPECT_EQ(namesIn(dir), namesBefore);
}

// ---------------------------------------------------------------------------
// The report reaches its reader, or the exit says it did not.

struct LostReportCase {
    const char* what;
    std::vector<std::string> options;
    bool written;  // the descriptions are still written
};

void PrintTo(const LostReportCase& c, std::ostream* os) { *os << c.what; }

class LostReport : public Moddesc, public ::testing::WithParamInterface<LostReportCase> {};

TEST_P(LostReport, AReportThatCannotBeWrittenExitsWithOne) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a device";
    const LostReportCase& c = GetParam();
    const std::string full = root + "/full.dev";
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    writeBytes(at("song.mod"), "Song\r");
    writeInTree(at("sub/tune.mod"), "Tune\r");
    RunOptions toFull;
    toFull.output = full;
    std::vector<std::string> args = c.options;
    args.push_back(dir);
    RunResult r = runModdesc(args, toFull);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "moddesc: the report could not be written: No space left on device\n");
    EXPECT_EQ(exists(at("sub/FILE_ID.DIZ")), c.written);
}

INSTANTIATE_TEST_SUITE_P(Reports, LostReport,
                         ::testing::Values(LostReportCase{"verbose", {"-v", "-r"}, true},
                                           LostReportCase{"dryRun", {"-n", "-r"}, false}),
                         nameOfCase);

TEST_F(ModdescFailures, NoReportAskedNeedsNoOutput) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a device";
    const std::string full = root + "/full.dev";
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    writeBytes(at("song.mod"), "Song\r");
    RunOptions toFull;
    toFull.output = full;
    RunResult r = runModdesc({"-r", dir}, toFull);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(description(), lineOf("MOD", "Song"));
}

}  // namespace
