// moddesc replaces an old description through the same engine as the
// editor's save: what the old FILE_ID.DIZ had besides its bytes stays.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_directory.h"

namespace {

const std::string module = "Harbour Lights\r";
const std::string described = "MOD: \"Harbour Lights\".\r\n";

class ModdescKeeping : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        writeBytes(dir + "/harbour.mod", module);
        writeBytes(description(), "old description\r\n");
    }
    void TearDown() override { removeTempDir(dir); }
    std::string description() const { return dir + "/FILE_ID.DIZ"; }
    void runModdesc() {
        PlainRun r = runWithoutTerminal({.program = buildPath("moddesc"), .args = {dir}});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readBytes(description()), described);
    }
    std::string dir;
};

TEST_F(ModdescKeeping, AccessControlListAndAttributesOfTheOldDescriptionStay) {
    // The owner rw, user 65534 rw, the group r, the mask rw, others nothing.
    const char acl[] = {2,      0,      0,      0,      1,    0, 6, 0, '\xff', '\xff', '\xff', '\xff', 2,    0, 6, 0,
                        '\xfe', '\xff', 0,      0,      4,    0, 4, 0, '\xff', '\xff', '\xff', '\xff', 0x10, 0, 6, 0,
                        '\xff', '\xff', '\xff', '\xff', 0x20, 0, 0, 0, '\xff', '\xff', '\xff', '\xff'};
    if (setxattr(description().c_str(), "system.posix_acl_access", acl, sizeof acl, 0) != 0 ||
        setxattr(description().c_str(), "user.area", "music", 5, 0) != 0)
        GTEST_SKIP() << "the temporary directory's file system keeps no ACLs or user attributes: "
                     << std::strerror(errno);
    runModdesc();
    char value[256];
    ssize_t n = getxattr(description().c_str(), "system.posix_acl_access", value, sizeof value);
    EXPECT_EQ(std::string(value, n > 0 ? static_cast<size_t>(n) : 0), std::string(acl, sizeof acl));
    n = getxattr(description().c_str(), "user.area", value, sizeof value);
    EXPECT_EQ(std::string(value, n > 0 ? static_cast<size_t>(n) : 0), "music");
}

// An upload directory's names are made by strangers: a FILE_ID.DIZ that is
// another name of some other file gets a file of its own, and that other
// file keeps its bytes.
TEST_F(ModdescKeeping, AHardLinkedDescriptionGetsAFileOfItsOwn) {
    const std::string elsewhere = dir + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    writeBytes(elsewhere + "/keep.txt", "precious\n");
    ASSERT_EQ(unlink(description().c_str()), 0);
    ASSERT_EQ(link((elsewhere + "/keep.txt").c_str(), description().c_str()), 0);
    runModdesc();
    EXPECT_EQ(readBytes(elsewhere + "/keep.txt"), "precious\n");
}

TEST_F(ModdescKeeping, ADirectoryThatRefusesNewFilesHasItsDescriptionWrittenInPlace) {
    struct stat before {};
    ASSERT_EQ(stat(description().c_str(), &before), 0);
    ASSERT_TRUE(refuseNewFiles(dir));
    PlainRun r = runWithoutTerminal({.program = buildPath("moddesc"), .args = {dir}});
    acceptNewFiles(dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(description()), described);
    struct stat after {};
    ASSERT_EQ(stat(description().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"FILE_ID.DIZ", "harbour.mod"}));
}

// An append-only upload directory lets no name go: every run writes the
// old description in place, and nothing else is ever named there.
TEST_F(ModdescKeeping, AnAppendOnlyDirectoryGetsNoOtherFileRunAfterRun) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a directory append-only";
    struct stat before {};
    ASSERT_EQ(stat(description().c_str(), &before), 0);
    if (!keepEveryName(dir)) GTEST_SKIP() << "the temporary directory's file system has no append-only directories";
    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE(run);
        writeBytes(description(), "old description\r\n");
        PlainRun r = runWithoutTerminal({.program = buildPath("moddesc"), .args = {dir}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readBytes(description()), described);
        EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"FILE_ID.DIZ", "harbour.mod"}));
    }
    acceptNewFiles(dir);
    struct stat after {};
    ASSERT_EQ(stat(description().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// A process that is gone: a child that has ended and been waited for.
pid_t goneProcess() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// A killed run leaves its new description under a temporary name; the
// next run removes those of processes that are gone, for the name it
// writes whatever its spelling, and leaves a living process's and other
// files' alone.
TEST(ModdescLeftovers, OnlyAGoneProcesssLeftoverForTheDescriptionGoes) {
    struct Case {
        const char* what;
        const char* description;  // the old description's name
        const char* pattern;      // the leftover: %d the process
        bool gone;                // the leftover's process is gone
        bool removed;
    };
    const Case cases[] = {
        {"a gone process's", "FILE_ID.DIZ", ".FILE_ID.DIZ.%d.0123456789abcdef.tmp", true, true},
        {"under the old description's own spelling", "file_id.diz", ".file_id.diz.%d.0123456789abcdef.tmp", true, true},
        {"a living process's", "FILE_ID.DIZ", ".FILE_ID.DIZ.%d.0123456789abcdef.tmp", false, false},
        {"for another spelling than the one written", "FILE_ID.DIZ", ".file_id.diz.%d.0123456789abcdef.tmp", true,
         false},
        {"not of the pattern", "FILE_ID.DIZ", ".FILE_ID.DIZ.%d.not-random.tmp", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        writeBytes(dir + "/harbour.mod", module);
        writeBytes(dir + "/" + c.description, "old description\r\n");
        char leftover[128];
        std::snprintf(leftover, sizeof leftover, c.pattern, static_cast<int>(c.gone ? goneProcess() : getpid()));
        writeBytes(dir + "/" + leftover, "MOD: \"half\r\n");
        PlainRun r = runWithoutTerminal({.program = buildPath("moddesc"), .args = {dir}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readBytes(dir + "/" + c.description), described);
        struct stat info {};
        EXPECT_EQ(lstat((dir + "/" + leftover).c_str(), &info) != 0, c.removed);
        removeTempDir(dir);
    }
}

}  // namespace
