// Root's pxsetup --set against a stranger who owns the directory of the
// settings file (or of the file that root's own link leads to) and keeps
// swapping that directory with a link to one of root's directories while
// the saves run. Whatever the timing, the save writes only where it looked:
// root's file behind the link is never replaced, nor anything left beside
// it. Root only: the stranger is another user.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/px_dat.h"
#include "tests/support/shared_with_stranger.h"
#include "tests/support/stranger_race.h"

namespace {

constexpr int saves = 100;

const std::string settings = pxDatBytes({{"slmailPath", "C:\\SLMAIL"}, {"rejectsPath", "C:\\REJECTS"}}, 7, 9);

struct FileState {
    std::string bytes;
    uid_t owner;
    ino_t inode;
    mode_t mode;
};

FileState stateOf(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return FileState{"", static_cast<uid_t>(-1), 0, 0};
    return FileState{readBytes(path), info.st_uid, info.st_ino, info.st_mode};
}

// The names as they were at the start, once the stranger has stopped.
void exchangeBack(const std::string& directory, const std::string& name, const std::string& other) {
    struct stat info {};
    if (lstat((directory + "/" + name).c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        syscall(SYS_renameat2, AT_FDCWD, (directory + "/" + name).c_str(), AT_FDCWD, (directory + "/" + other).c_str(),
                RENAME_EXCHANGE);
}

class StrangerSwap : public SharedWithStranger {
protected:
    void SetUp() override {
        SharedWithStranger::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Root's directory and the file the stranger aims at: a settings
        // file itself, as the stranger's would be.
        rootsDirectory = at("roots");
        victim = rootsDirectory + "/PX.DAT";
        ASSERT_EQ(mkdir(rootsDirectory.c_str(), 0755), 0);
        writeBytes(victim, settings);
        before = stateOf(victim);
        // The stranger's own directory, where its settings file lives.
        strangers = at("stranger");
        ASSERT_EQ(mkdir(strangers.c_str(), 0755), 0);
    }
    // The stranger's directory name (in strangers) that holds PX.DAT, and
    // its link to root's directory beside it.
    void makeSwappable(const std::string& name) {
        ASSERT_EQ(mkdir((strangers + "/" + name).c_str(), 0755), 0);
        writeBytes(strangers + "/" + name + "/PX.DAT", settings);
        ASSERT_EQ(symlink(rootsDirectory.c_str(), (strangers + "/" + name + ".swap").c_str()), 0);
        ASSERT_TRUE(giveToStranger(strangers));
    }
    // A hundred saves by root while the stranger swaps; after every one
    // root's file is as it was and nothing was left beside it.
    void saveWhileSwapping(const std::string& workDir, const std::string& file, const std::string& name) {
        StrangerSwapper swapper;
        if (!swapper.start(buildPath("stranger_swapper"), strangers, name, name + ".swap")) {
            exchangeBack(strangers, name, name + ".swap");
            ASSERT_EQ(swapper.exitCode, 2) << swapper.said;
            GTEST_SKIP() << "this file system exchanges no names (renameat2 RENAME_EXCHANGE)";
        }
        int saved = 0;
        for (int round = 0; round < saves; round++) {
            PlainRun set =
                runWithoutTerminal({.program = buildPath("pxsetup"),
                                    .args = {"--set", "Path to SLMAIL=C:\\ROUND" + std::to_string(round), file},
                                    .workDir = workDir});
            if (set.exitCode == 0) saved++;
            FileState now = stateOf(victim);
            EXPECT_EQ(now.bytes, before.bytes) << "round " << round << ": root's file was replaced";
            EXPECT_EQ(now.owner, before.owner) << "round " << round;
            EXPECT_EQ(now.inode, before.inode) << "round " << round;
            EXPECT_EQ(now.mode, before.mode) << "round " << round;
            EXPECT_EQ(namesIn(rootsDirectory), std::vector<std::string>{"PX.DAT"}) << "round " << round;
            if (HasFailure()) break;
        }
        swapper.stop();
        exchangeBack(strangers, name, name + ".swap");
        std::printf("%d of %d saves went through while the directory was being swapped\n", saved, saves);
    }

    std::string rootsDirectory;
    std::string victim;
    std::string strangers;
    FileState before;
};

TEST_F(StrangerSwap, SaveIntoTheStrangersDirectoryNeverReachesRootsFile) {
    makeSwappable("node");
    saveWhileSwapping(strangers, "node/PX.DAT", "node");
}

// Root's own link, trusted, leads into the stranger's directory.
TEST_F(StrangerSwap, SaveThroughRootsLinkNeverReachesRootsFile) {
    makeSwappable("sub");
    const std::string linkDirectory = at("linked");
    ASSERT_EQ(mkdir(linkDirectory.c_str(), 0755), 0);
    ASSERT_EQ(symlink("../stranger/sub/PX.DAT", (linkDirectory + "/PX.DAT").c_str()), 0);
    saveWhileSwapping(linkDirectory, "PX.DAT", "sub");
}

}  // namespace
