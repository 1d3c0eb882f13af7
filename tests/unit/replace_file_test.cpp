// Replacing a file: what the old file had survives, a failure or a signal
// never leaves half a file or a stray new file, and a file that another
// program changed since it was read, or that is no ordinary file, is not
// touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/replace_file.h"
#include "tests/support/child_system.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/temp_directory.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

const std::string oldBytes = "old contents\r\n";
const std::string newBytes = "the new contents, longer than the old\r\n";

FileSnapshot snapshot;
// What the last replace of a test returned.
ReplaceResult last;

// The last replace found the file not what was read, wrote nothing, and
// said so.
bool refusedAsChanged(ReplaceOutcome outcome) {
    return outcome == notReplaced && last.kind == FailureKind::changedSinceRead &&
           std::string(last.reason) == "it was changed by another program since it was read";
}

class ReplaceFile : public InFreshDirectory {
protected:
    static ReplaceOutcome replace(const char* name, const std::string& bytes, LinkRule links = followTrustedLinks,
                                  const FileSnapshot* loaded = nullptr, int directory = AT_FDCWD) {
        Replacement r{directory,    name,  reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), links, loaded};
        last = replaceFile(r);
        return last.outcome;
    }

    static void snapshotOf(const char* name) {
        int handle = open(name, O_RDONLY | O_NONBLOCK);
        takeSnapshot(handle, snapshot);
        if (handle >= 0) close(handle);
    }

    static std::vector<std::string> namesHere() { return namesIn("."); }

    static ino_t inodeOf(const char* name) {
        struct stat info {};
        EXPECT_EQ(lstat(name, &info), 0) << name;
        return info.st_ino;
    }
};

TEST_F(ReplaceFile, NewFileGetsWhatAPlainCreateGives) {
    mode_t before = umask(027);
    EXPECT_EQ(replace("NEW.DAT", newBytes), replacedWhole);
    umask(before);
    struct stat info {};
    ASSERT_EQ(stat("NEW.DAT", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(readBytes("NEW.DAT"), newBytes);
    EXPECT_EQ(namesHere(), std::vector<std::string>{"NEW.DAT"});
}

TEST_F(ReplaceFile, ModeOwnerAndGroupOfTheOldFileAreKept) {
    const mode_t modes[] = {0600, 0640, 0604, 0666, 0660, 01644};
    for (mode_t mode : modes) {
        SCOPED_TRACE(mode);
        writeBytes("PX.DAT", oldBytes);
        ASSERT_EQ(chmod("PX.DAT", mode), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown("PX.DAT", unprivilegedId, unprivilegedId), 0);
        }
        struct stat before {};
        ASSERT_EQ(stat("PX.DAT", &before), 0);
        EXPECT_NE(replace("PX.DAT", newBytes), notReplaced) << last.reason;
        struct stat after {};
        ASSERT_EQ(stat("PX.DAT", &after), 0);
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(readBytes("PX.DAT"), newBytes);
        EXPECT_EQ(namesHere(), std::vector<std::string>{"PX.DAT"});
    }
}

// An access control list in the system's stored form: the owner rw, the
// user nobody rw, the group r, the mask rw, others nothing.
std::string aclGivingNobodyReadWrite() {
    std::string acl;
    auto put32 = [&acl](uint32_t v) {
        for (int i = 0; i < 4; i++) acl.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto entry = [&](uint16_t tag, uint16_t permissions, uint32_t id) {
        acl.push_back(static_cast<char>(tag & 0xFF));
        acl.push_back(static_cast<char>(tag >> 8));
        acl.push_back(static_cast<char>(permissions & 0xFF));
        acl.push_back(static_cast<char>(permissions >> 8));
        put32(id);
    };
    put32(2);                        // the format's version
    entry(0x01, 6, 0xFFFFFFFF);      // owner
    entry(0x02, 6, unprivilegedId);  // user nobody
    entry(0x04, 4, 0xFFFFFFFF);      // group
    entry(0x10, 6, 0xFFFFFFFF);      // mask
    entry(0x20, 0, 0xFFFFFFFF);      // others
    return acl;
}

std::string attribute(const char* path, const char* name) {
    char value[1024];
    ssize_t n = getxattr(path, name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, static_cast<size_t>(n));
}

TEST_F(ReplaceFile, AccessControlListAndExtendedAttributesAreKept) {
    writeBytes("PX.DAT", oldBytes);
    const std::string acl = aclGivingNobodyReadWrite();
    if (setxattr("PX.DAT", "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        setxattr("PX.DAT", "user.origin", "node 2", 6, 0) != 0)
        GTEST_SKIP() << "the file system of the temporary directory keeps no ACLs or user attributes: "
                     << std::strerror(errno);
    struct stat before {};
    ASSERT_EQ(stat("PX.DAT", &before), 0);
    EXPECT_EQ(replace("PX.DAT", newBytes), replacedWhole) << last.reason;
    EXPECT_EQ(attribute("PX.DAT", "system.posix_acl_access"), acl);
    EXPECT_EQ(attribute("PX.DAT", "user.origin"), "node 2");
    struct stat after {};
    ASSERT_EQ(stat("PX.DAT", &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(readBytes("PX.DAT"), newBytes);
}

TEST_F(ReplaceFile, HardLinkedFileIsWrittenInPlaceForEveryName) {
    writeBytes("PX.DAT", oldBytes);
    ASSERT_EQ(link("PX.DAT", "OTHER.DAT"), 0);
    ino_t inode = inodeOf("PX.DAT");
    EXPECT_EQ(replace("PX.DAT", newBytes), writtenInPlace) << last.reason;
    EXPECT_EQ(inodeOf("PX.DAT"), inode);
    EXPECT_EQ(readBytes("OTHER.DAT"), newBytes);
    EXPECT_EQ(namesHere(), (std::vector<std::string>{"OTHER.DAT", "PX.DAT"}));
}

// Where strangers make the names, another name of the file may be any file
// of theirs choosing: it keeps its bytes, and the name gets a file of its own.
TEST_F(ReplaceFile, HardLinkedFileGetsAFileOfItsOwnWhereLinksAreNotFollowed) {
    writeBytes("FILE_ID.DIZ", oldBytes);
    ASSERT_EQ(chmod("FILE_ID.DIZ", 0640), 0);
    ASSERT_EQ(link("FILE_ID.DIZ", "precious.txt"), 0);
    ino_t inode = inodeOf("FILE_ID.DIZ");
    EXPECT_EQ(replace("FILE_ID.DIZ", newBytes, replaceLinks), replacedApart) << last.reason;
    EXPECT_NE(inodeOf("FILE_ID.DIZ"), inode);
    EXPECT_EQ(readBytes("FILE_ID.DIZ"), newBytes);
    EXPECT_EQ(readBytes("precious.txt"), oldBytes);
    struct stat info {};
    ASSERT_EQ(stat("FILE_ID.DIZ", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // A directory that takes no new file: nothing can be written at all.
    writeBytes("precious.txt", oldBytes);
    ASSERT_EQ(link("precious.txt", "again.diz"), 0);
    ASSERT_TRUE(refuseNewFiles(directory)) << std::strerror(errno);
    EXPECT_EQ(replace("again.diz", newBytes, replaceLinks), notReplaced);
    EXPECT_STREQ(last.reason, "it has other hard links, and the directory takes no new file");
    acceptNewFiles(directory);
    EXPECT_EQ(readBytes("precious.txt"), oldBytes);
}

// Through other hard links the file is written in place only where they
// are its owner's doing: the directory that holds the name is the owner's,
// or root's and closed to everyone else. Where another user could have
// linked the file in (their own directory, a directory anyone may write),
// the name gets a file of its own and the other names keep the old bytes.
TEST_F(ReplaceFile, HardLinkedFileIsWrittenInPlaceOnlyInTheOwnersDirectory) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files and directories to another user";
    struct Case {
        const char* what;
        uid_t fileOwner;
        uid_t directoryOwner;
        mode_t directoryMode;
        bool inPlace;
    };
    const Case cases[] = {
        {.what = "root's file in root's closed directory",
         .fileOwner = 0,
         .directoryOwner = 0,
         .directoryMode = 0755,
         .inPlace = true},
        {.what = "a user's file in that user's directory",
         .fileOwner = unprivilegedId,
         .directoryOwner = unprivilegedId,
         .directoryMode = 0755,
         .inPlace = true},
        {.what = "a user's file in root's closed directory",
         .fileOwner = unprivilegedId,
         .directoryOwner = 0,
         .directoryMode = 0755,
         .inPlace = true},
        {.what = "root's file in a stranger's directory",
         .fileOwner = 0,
         .directoryOwner = unprivilegedId,
         .directoryMode = 0755,
         .inPlace = false},
        {.what = "root's file in root's directory that anyone may write",
         .fileOwner = 0,
         .directoryOwner = 0,
         .directoryMode = 01777,
         .inPlace = false},
        {.what = "a user's file in root's directory that its group may write",
         .fileOwner = unprivilegedId,
         .directoryOwner = 0,
         .directoryMode = 0775,
         .inPlace = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string names = directory + "/names";
        ASSERT_EQ(mkdir(names.c_str(), 0755), 0);
        writeBytes("elsewhere.dat", oldBytes);
        ASSERT_EQ(chmod("elsewhere.dat", 0600), 0);
        ASSERT_EQ(chown("elsewhere.dat", c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(link("elsewhere.dat", (names + "/PX.DAT").c_str()), 0);
        ASSERT_EQ(chown(names.c_str(), c.directoryOwner, c.directoryOwner), 0);
        ASSERT_EQ(chmod(names.c_str(), c.directoryMode), 0);
        ino_t inode = inodeOf("elsewhere.dat");
        EXPECT_EQ(replace((names + "/PX.DAT").c_str(), newBytes), c.inPlace ? writtenInPlace : replacedApart)
            << last.reason;
        EXPECT_EQ(readBytes(names + "/PX.DAT"), newBytes);
        EXPECT_EQ(readBytes("elsewhere.dat"), c.inPlace ? newBytes : oldBytes);
        EXPECT_EQ(inodeOf("elsewhere.dat"), inode);
        EXPECT_EQ(inodeOf((names + "/PX.DAT").c_str()) == inode, c.inPlace);
        // The file of its own is the old file's in all but its bytes.
        struct stat info {};
        ASSERT_EQ(stat((names + "/PX.DAT").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.fileOwner);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        fs::remove_all(names);
        fs::remove("elsewhere.dat");
    }
}

// A stranger who shares the directory cannot take beforehand the names the
// save gives its new file.
TEST_F(ReplaceFile, NamesTakenBeforehandDoNotStopTheSave) {
    writeBytes("PX.DAT", oldBytes);
    for (int i = 0; i < 100; i++)
        writeBytes(".PX.DAT." + std::to_string(getpid()) + "." + std::to_string(i) + ".tmp", "a stranger's");
    EXPECT_EQ(replace("PX.DAT", newBytes), replacedWhole) << last.reason;
    EXPECT_EQ(readBytes("PX.DAT"), newBytes);
    EXPECT_EQ(namesHere().size(), 101u);
    EXPECT_EQ(readBytes(".PX.DAT." + std::to_string(getpid()) + ".0.tmp"), "a stranger's");
}

// A run of replacements names its new files from one random start and a
// count: a stranger who saw one name can guess what follows and take every
// name a save would try in that order, which only costs it an attempt
// more: the attempts after the first are drawn at random.
TEST_F(ReplaceFile, NamesGuessedFromAnEarlierOneDoNotStopTheSave) {
    auto stage = [](const char* name) {
        Replacement r{AT_FDCWD,        name,         reinterpret_cast<const unsigned char*>(newBytes.data()),
                      newBytes.size(), replaceLinks, nullptr};
        r.deferSync = true;
        last = replaceFile(r);
        EXPECT_TRUE(last.renamePending) << last.reason;
        return last.staged;
    };
    writeBytes("A.DIZ", oldBytes);
    writeBytes("B.DIZ", oldBytes);
    StagedFile first = stage("A.DIZ");
    // ".A.DIZ.PID.DIGITS.tmp": the names that follow in order.
    std::string seen = first.temporaryName;
    std::string prefix = ".A.DIZ." + std::to_string(getpid()) + ".";
    ASSERT_EQ(seen.rfind(prefix, 0), 0u) << seen;
    unsigned long long digits = std::stoull(seen.substr(prefix.size(), 16), nullptr, 16);
    std::vector<std::string> guessed;
    for (unsigned long long next = digits + 1; next <= digits + 200; next++) {
        char name[64];
        std::snprintf(name, sizeof name, ".B.DIZ.%d.%016llx.tmp", static_cast<int>(getpid()), next);
        guessed.emplace_back(name);
        writeBytes(name, "a stranger's");
    }
    StagedFile second = stage("B.DIZ");
    StagedFile both[2] = {first, second};
    ReplaceResult results[2];
    finishReplacements(both, 2, results);
    EXPECT_EQ(results[0].outcome, replacedWhole) << results[0].reason;
    EXPECT_EQ(results[1].outcome, replacedWhole) << results[1].reason;
    EXPECT_EQ(readBytes("A.DIZ"), newBytes);
    EXPECT_EQ(readBytes("B.DIZ"), newBytes);
    for (const std::string& name : guessed) EXPECT_EQ(readBytes(name), "a stranger's") << name;
    EXPECT_EQ(namesHere().size(), guessed.size() + 2);
}

TEST_F(ReplaceFile, DirectoryThatRefusesNewFilesGetsItsFileWrittenInPlace) {
    const std::string longer = oldBytes + oldBytes + oldBytes;
    writeBytes("PX.DAT", longer);
    ASSERT_TRUE(refuseNewFiles(directory)) << std::strerror(errno);
    EXPECT_EQ(replace("PX.DAT", newBytes), writtenInPlace) << last.reason;
    EXPECT_EQ(readBytes("PX.DAT"), newBytes);  // cut to the new length
    EXPECT_EQ(namesHere(), std::vector<std::string>{"PX.DAT"});
    // No file there yet: nothing can be written, and the reason says so.
    EXPECT_EQ(replace("NEW.DAT", newBytes), notReplaced);
    EXPECT_NE(last.error, 0);
    EXPECT_FALSE(fs::exists("NEW.DAT"));
}

// A full file system, out of room or out of inodes, still takes a save that
// fits where the old file was: written in place.
TEST_F(ReplaceFile, FullFileSystemGetsTheFileWrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may mount a small file system";
    const std::string longer = oldBytes + oldBytes + oldBytes;
    const struct {
        const char* what;
        const char* options;
    } cases[] = {{"no room", "size=16k"}, {"no inode", "size=1m,nr_inodes=3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkdir("full", 0755), 0);
        if (mount("tmpfs", "full", "tmpfs", 0, c.options) != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
        writeBytes("full/PX.DAT", longer);
        // Fill what is left: bytes, or the inodes one file at a time.
        int filler = open("full/filler", O_WRONLY | O_CREAT, 0600);
        std::string block(1024, 'x');
        while (filler >= 0 && write(filler, block.data(), block.size()) > 0) {}
        if (filler >= 0) close(filler);
        for (int n = 0; n < 10; n++) writeBytes("full/f" + std::to_string(n), "");
        EXPECT_EQ(replace("full/PX.DAT", newBytes), writtenInPlace) << last.reason;
        EXPECT_EQ(readBytes("full/PX.DAT"), newBytes);
        ASSERT_EQ(umount("full"), 0);
        ASSERT_EQ(rmdir("full"), 0);
    }
}

TEST_F(ReplaceFile, FailedWriteInPlacePutsTheOldBytesBack) {
    const std::string bigger(3000, 'n');
    writeBytes("PX.DAT", oldBytes);
    ASSERT_EQ(link("PX.DAT", "OTHER.DAT"), 0);
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ReplaceOutcome outcome = replace("PX.DAT", bigger);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(outcome, notReplaced);
    EXPECT_EQ(last.error, EFBIG);
    EXPECT_EQ(readBytes("PX.DAT"), oldBytes);
    EXPECT_EQ(readBytes("OTHER.DAT"), oldBytes);
}

// A FIFO, a directory, a character device (made in the test's own
// directory as the null device is, where the tests run as root) and a link
// to one of them: each is refused and stays what it is.
TEST_F(ReplaceFile, WhatIsNoOrdinaryFileIsNeverReplaced) {
    ASSERT_EQ(mkfifo("FIFO.DAT", 0644), 0);
    ASSERT_EQ(symlink("FIFO.DAT", "TO-FIFO.DAT"), 0);
    ASSERT_EQ(mkdir("DIR.DAT", 0755), 0);
    struct Case {
        const char* name;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"FIFO.DAT", "it is not an ordinary file"},
        {"TO-FIFO.DAT", "it is not an ordinary file"},
        {"DIR.DAT", "Is a directory"},
    };
    std::vector<std::string> names = {"DIR.DAT", "FIFO.DAT", "TO-FIFO.DAT"};
    const bool devices = geteuid() == 0;
    if (devices) {
        ASSERT_EQ(mknod("NULL.DEV", S_IFCHR | 0666, makedev(1, 3)), 0);
        ASSERT_EQ(symlink("NULL.DEV", "NULL.DAT"), 0);
        cases.push_back({"NULL.DEV", "it is not an ordinary file"});
        cases.push_back({"NULL.DAT", "it is not an ordinary file"});
        names = {"DIR.DAT", "FIFO.DAT", "NULL.DAT", "NULL.DEV", "TO-FIFO.DAT"};
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replace(c.name, newBytes), notReplaced);
        EXPECT_STREQ(last.reason, c.reason);
    }
    struct stat info {};
    ASSERT_EQ(lstat("FIFO.DAT", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(fs::is_symlink("TO-FIFO.DAT"));
    if (devices) {
        ASSERT_EQ(lstat("NULL.DEV", &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
        EXPECT_EQ(info.st_rdev, makedev(1, 3));
        EXPECT_TRUE(fs::is_symlink("NULL.DAT"));
    }
    EXPECT_EQ(namesHere(), names);
}

TEST_F(ReplaceFile, ReadOnlyFileIsRefused) {
    writeBytes("PX.DAT", oldBytes);
    ASSERT_EQ(chmod("PX.DAT", 0444), 0);
    EXPECT_EQ(replace("PX.DAT", newBytes), notReplaced);
    EXPECT_STREQ(last.reason, "the file is read-only");
    EXPECT_EQ(readBytes("PX.DAT"), oldBytes);
}

TEST_F(ReplaceFile, OwnLinkIsFollowedAndKept) {
    writeBytes("real.dat", oldBytes);
    ASSERT_EQ(symlink("real.dat", "PX.DAT"), 0);
    EXPECT_EQ(replace("PX.DAT", newBytes), replacedWhole) << last.reason;
    EXPECT_TRUE(fs::is_symlink("PX.DAT"));
    EXPECT_EQ(readBytes("real.dat"), newBytes);
}

TEST_F(ReplaceFile, LinkReplacedWhereLinksAreNotFollowed) {
    writeBytes("real.dat", oldBytes);
    ASSERT_EQ(symlink("real.dat", "FILE_ID.DIZ"), 0);
    EXPECT_EQ(replace("FILE_ID.DIZ", newBytes, replaceLinks), replacedWhole) << last.reason;
    EXPECT_FALSE(fs::is_symlink("FILE_ID.DIZ"));
    EXPECT_EQ(readBytes("FILE_ID.DIZ"), newBytes);
    EXPECT_EQ(readBytes("real.dat"), oldBytes);
}

// A link that someone else made, to a file of a third user, is not
// followed: that needs two users other than the link's, so root.
TEST_F(ReplaceFile, LinkOfAnotherUserToAFileOfAThirdIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a link that belongs to another user";
    writeBytes("victim.dat", oldBytes);  // root's
    ASSERT_EQ(symlink("victim.dat", "PX.DAT"), 0);
    ASSERT_EQ(lchown("PX.DAT", unprivilegedId, unprivilegedId), 0);
    EXPECT_EQ(replace("PX.DAT", newBytes), notReplaced);
    EXPECT_NE(std::strstr(last.reason, "symbolic link of another user"), nullptr) << last.reason;
    EXPECT_EQ(readBytes("victim.dat"), oldBytes);
    // The same link leading to a file of its own owner is followed.
    ASSERT_EQ(chown("victim.dat", unprivilegedId, unprivilegedId), 0);
    EXPECT_EQ(replace("PX.DAT", newBytes), replacedWhole) << last.reason;
    EXPECT_EQ(readBytes("victim.dat"), newBytes);
}

// What another program may have done between the read and the save.
struct Change {
    const char* what;
    void (*make)();
};

const Change changes[] = {
    {"same size, other bytes", [] { writeBytes("PX.DAT", "OLD CONTENTS\r\n"); }},
    {"longer", [] { writeBytes("PX.DAT", oldBytes + "x"); }},
    {"replaced by another file with the same bytes",
     [] {
         writeBytes("other", oldBytes);
         rename("other", "PX.DAT");
     }},
    {"removed", [] { unlink("PX.DAT"); }},
    {"replaced by a link to another file",
     [] {
         writeBytes("elsewhere", oldBytes);
         unlink("PX.DAT");
         if (symlink("elsewhere", "PX.DAT") != 0) abort();
     }},
};

TEST_F(ReplaceFile, FileChangedSinceItWasReadIsNotWritten) {
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        for (const auto& entry : fs::directory_iterator(".")) fs::remove(entry.path());
        writeBytes("PX.DAT", oldBytes);
        snapshotOf("PX.DAT");
        change.make();
        std::string before = readBytes("PX.DAT");
        EXPECT_TRUE(refusedAsChanged(replace("PX.DAT", newBytes, followTrustedLinks, &snapshot))) << last.reason;
        EXPECT_EQ(readBytes("PX.DAT"), before);
        if (fs::exists("elsewhere")) {
            EXPECT_EQ(readBytes("elsewhere"), oldBytes);
        }
        // Told to go ahead, the save writes.
        EXPECT_NE(replace("PX.DAT", newBytes), notReplaced) << last.reason;
        EXPECT_EQ(readBytes("PX.DAT"), newBytes);
    }
}

TEST_F(ReplaceFile, UnchangedFileAndStillMissingFileAreWritten) {
    writeBytes("PX.DAT", oldBytes);
    snapshotOf("PX.DAT");
    EXPECT_EQ(replace("PX.DAT", newBytes, followTrustedLinks, &snapshot), replacedWhole);
    EXPECT_EQ(readBytes("PX.DAT"), newBytes);
    snapshotOf("NEW.DAT");  // there is none
    EXPECT_FALSE(snapshot.present);
    EXPECT_EQ(replace("NEW.DAT", newBytes, followTrustedLinks, &snapshot), replacedWhole);
    // Made meanwhile by another program: not what was read.
    snapshotOf("THIRD.DAT");
    writeBytes("THIRD.DAT", oldBytes);
    EXPECT_TRUE(refusedAsChanged(replace("THIRD.DAT", newBytes, followTrustedLinks, &snapshot))) << last.reason;
    EXPECT_EQ(readBytes("THIRD.DAT"), oldBytes);
}

// The file that was read is looked at again through a descriptor of its
// own: a FIFO put at its name after the save judged it never holds the save
// up, and a look that found the file unchanged leaves no descriptor open.
void putFifoAtTheName(int step) {
    if (step != 1) return;  // the name judged, the file not yet opened again
    if (unlink("PX.DAT") != 0 || mkfifo("PX.DAT", 0644) != 0) abort();
}

void putOtherFileAtTheName(int step) {
    if (step == 1 && rename("OTHER.DAT", "PX.DAT") != 0) abort();
}

TEST_F(ReplaceFile, TheFileReadIsLookedAtAgainWithoutWaitingOrLeavingItOpen) {
    writeBytes("PX.DAT", oldBytes);
    snapshotOf("PX.DAT");
    ChildAnswer answer = runInChild({}, [] {
        // Signals are held while a replacement runs: a watchdog of its own
        // ends a child that would wait for ever.
        pid_t child = getpid();
        pid_t watchdog = fork();
        if (watchdog == 0) {
            sleep(10);
            kill(child, SIGKILL);
            _exit(0);
        }
        replaceStepHook = putFifoAtTheName;
        ReplaceOutcome outcome = replace("PX.DAT", newBytes, followTrustedLinks, &snapshot);
        replaceStepHook = nullptr;
        kill(watchdog, SIGKILL);
        waitpid(watchdog, nullptr, 0);
        return std::string(refusedAsChanged(outcome) ? "changed since read" : "another outcome");
    });
    ASSERT_TRUE(answer.finished) << answer.trouble;
    EXPECT_EQ(answer.text, "changed since read");
    struct stat info {};
    ASSERT_EQ(lstat("PX.DAT", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    unlink("PX.DAT");
    writeBytes("PX.DAT", oldBytes);
    snapshotOf("PX.DAT");
    int before = static_cast<int>(namesIn("/proc/self/fd").size());
    for (int round = 0; round < 5; round++) {
        SCOPED_TRACE(round);
        EXPECT_NE(replace("PX.DAT", newBytes, followTrustedLinks, &snapshot), notReplaced) << last.reason;
        snapshotOf("PX.DAT");
        // Another file put at the name after the save judged it.
        writeBytes("OTHER.DAT", newBytes);
        replaceStepHook = putOtherFileAtTheName;
        EXPECT_TRUE(refusedAsChanged(replace("PX.DAT", newBytes, followTrustedLinks, &snapshot))) << last.reason;
        replaceStepHook = nullptr;
        snapshotOf("PX.DAT");
    }
    EXPECT_EQ(static_cast<int>(namesIn("/proc/self/fd").size()), before);
}

TEST_F(ReplaceFile, NamesAreTakenInTheDirectoryGiven) {
    ASSERT_EQ(mkdir("up", 0755), 0);
    int directory = open("up", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    // The directory is swapped after it was opened: the write still goes
    // into the one opened.
    ASSERT_EQ(rename("up", "up.old"), 0);
    ASSERT_EQ(mkdir("up", 0755), 0);
    EXPECT_EQ(replace("FILE_ID.DIZ", newBytes, replaceLinks, nullptr, directory), replacedWhole);
    close(directory);
    EXPECT_EQ(readBytes("up.old/FILE_ID.DIZ"), newBytes);
    EXPECT_FALSE(fs::exists("up/FILE_ID.DIZ"));
}

// A signal at any step of the save: the program dies of it only once the
// save is complete, and no new file is left behind.
int signalAtStep = 0;
int signalToRaise = SIGTERM;
void raiseAtStep(int step) {
    if (step == signalAtStep) raise(signalToRaise);
}

TEST_F(ReplaceFile, SignalAtAnyStepWaitsUntilTheSaveIsDone) {
    struct Layout {
        const char* what;
        bool hardLinked;
    };
    const Layout layouts[] = {{"a new file renamed over the old", false}, {"written in place", true}};
    for (const Layout& layout : layouts) {
        for (int step = 1; step <= 7; step++) {
            SCOPED_TRACE(std::string(layout.what) + ", step " + std::to_string(step));
            for (const auto& entry : fs::directory_iterator(".")) fs::remove(entry.path());
            writeBytes("PX.DAT", oldBytes);
            if (layout.hardLinked) {
                ASSERT_EQ(link("PX.DAT", "OTHER.DAT"), 0);
            }
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                signal(SIGTERM, SIG_DFL);
                signalAtStep = step;
                replaceStepHook = raiseAtStep;
                replace("PX.DAT", newBytes);
                _exit(0);  // the step never came: the save ended unsignalled
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_EQ(readBytes("PX.DAT"), newBytes);
            std::vector<std::string> expected = {"PX.DAT"};
            if (layout.hardLinked) expected = {"OTHER.DAT", "PX.DAT"};
            EXPECT_EQ(namesHere(), expected);
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), SIGTERM);
            }
        }
    }
}

// SIGKILL cannot be held back. Killed before the new file is renamed over
// the old one, the save leaves no new file behind: until its last moment
// the new file has no name.
TEST_F(ReplaceFile, KillBeforeTheRenameLeavesNoNewFile) {
    for (int step = 1; step <= 5; step++) {
        SCOPED_TRACE("step " + std::to_string(step));
        for (const auto& entry : fs::directory_iterator(".")) fs::remove(entry.path());
        writeBytes("PX.DAT", oldBytes);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signalAtStep = step;
            signalToRaise = SIGKILL;
            replaceStepHook = raiseAtStep;
            replace("PX.DAT", newBytes);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(readBytes("PX.DAT"), oldBytes);
        EXPECT_EQ(namesHere(), std::vector<std::string>{"PX.DAT"});
    }
}

// ---- saves in a child: an ordinary user, a file system without unnamed
// files, another program that takes the names first ----

// The ordinary user that a child of unprivileged cases is: nobody when the
// tests run as root, else the test's own user.
uid_t ordinaryUser() { return geteuid() == 0 ? unprivilegedId : geteuid(); }

void makeDirectory(const char* name, mode_t mode, uid_t owner) {
    ASSERT_EQ(mkdir(name, 0700), 0) << name;
    ASSERT_EQ(chown(name, owner, owner), 0) << name;
    ASSERT_EQ(chmod(name, mode), 0) << name;
}

void makeFile(const char* name, const std::string& bytes, mode_t mode, uid_t owner) {
    writeBytes(name, bytes);
    ASSERT_EQ(chown(name, owner, owner), 0) << name;
    ASSERT_EQ(chmod(name, mode), 0) << name;
}

// A mode as chmod takes it: "06755".
std::string octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(mode));
    return text;
}

// How a save ended, as a case's child tells it.
std::string toldOutcome(ReplaceOutcome outcome) {
    switch (outcome) {
        case replacedWhole: return "replaced whole";
        case replacedApart: return "replaced whole, apart from its links";
        case writtenInPlace: return "written in place";
        case notReplaced:
            if (last.kind == FailureKind::changedSinceRead) return "changed since it was read";
            return std::string("not replaced: ") + last.reason;
    }
    return "?";
}

// Sets or clears the immutable flag of a file (root only).
bool setImmutable(const char* path, bool on) {
    int handle = open(path, O_RDONLY | O_NONBLOCK);
    if (handle < 0) return false;
    int flags = 0;
    bool done = ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0;
    close(handle);
    return done;
}

// The step after the new file is whole and synced, before its rename.
constexpr int stepBeforeTheRename = 5;
void makePxDatImmutable(int step) {
    if (step == stepBeforeTheRename && !setImmutable("PX.DAT", true)) abort();
}

// The system refuses the rename of the whole new file over the old one
// (here the old file was made immutable meanwhile, which no rename may
// replace and no write change): the save is not reported as done, says
// why, and leaves the old file as it was and no new file, whether the
// rename comes at once or at the end of deferred saves.
TEST_F(ReplaceFile, RenameTheSystemRefusesIsNoSave) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a file immutable";
    writeBytes("probe", "");
    bool immutable = setImmutable("probe", true);
    setImmutable("probe", false);
    std::remove("probe");
    if (!immutable) GTEST_SKIP() << "the temporary directory's file system has no immutable files";
    for (bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "renamed at the end of deferred saves" : "renamed at once");
        writeBytes("PX.DAT", oldBytes);
        ino_t inode = inodeOf("PX.DAT");
        Replacement r{AT_FDCWD,        "PX.DAT",           reinterpret_cast<const unsigned char*>(newBytes.data()),
                      newBytes.size(), followTrustedLinks, nullptr};
        r.deferSync = deferred;
        if (!deferred) replaceStepHook = makePxDatImmutable;
        last = replaceFile(r);
        replaceStepHook = nullptr;
        if (deferred) {
            ASSERT_TRUE(last.renamePending) << last.reason;
            ASSERT_TRUE(setImmutable("PX.DAT", true));
            StagedFile staged = last.staged;
            finishReplacements(&staged, 1, &last);
        }
        setImmutable("PX.DAT", false);
        EXPECT_EQ(toldOutcome(last.outcome), "not replaced: Operation not permitted");
        EXPECT_EQ(last.error, EPERM);
        EXPECT_EQ(readBytes("PX.DAT"), oldBytes);
        EXPECT_EQ(inodeOf("PX.DAT"), inode);
        EXPECT_EQ(namesHere(), std::vector<std::string>{"PX.DAT"});
    }
}

struct ChildSave {
    const char* what;
    bool needsRoot = false;  // the layout has files of other users
    ChildSystem system = {};
    void (*make)();                 // the directory d (and what is in it) before the save
    const char* name = "d/PX.DAT";  // the name saved, in the fresh directory
    LinkRule links = followTrustedLinks;
    rlim_t sizeLimit = RLIM_INFINITY;  // the child's file-size limit; RLIM_INFINITY none
    std::string outcome;               // as toldOutcome gives it
    // The names in d afterwards, each that another program took as
    // "(taken)" (holding what it wrote there).
    std::vector<std::string> names;
    const char* file = nullptr;  // a name in d whose bytes are checked; nullptr: there is none
    bool saved = false;          // it holds the new bytes (else the old)
    bool sameInode = false;      // it is the old file (else a new one)
    mode_t mode = 0;             // its mode afterwards (07777); 0: not checked
    long owner = -1;             // its owner afterwards; -1: not checked
};

const ChildSystem noUnnamedFiles{.unnamedFiles = EOPNOTSUPP};
const ChildSystem asOrdinaryUser{.unprivileged = true};

class ChildSaves : public ReplaceFile {
protected:
    void expectSave(const ChildSave& c) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) return;
        ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
        std::error_code ignored;
        acceptNewFiles("d");
        fs::remove_all("d", ignored);
        c.make();
        const std::string file = std::string("d/") + (c.file != nullptr ? c.file : "");
        // Where the tests do not run as root, a directory the user may not
        // search hides the file from the test too: its inode is not known.
        struct stat made {};
        ino_t before = c.file != nullptr && lstat(file.c_str(), &made) == 0 ? made.st_ino : 0;
        ChildAnswer answer = runInChild(c.system, [&c] {
            if (c.sizeLimit != RLIM_INFINITY) {
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{c.sizeLimit, c.sizeLimit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no file-size limit");
            }
            return toldOutcome(replace(c.name, newBytes, c.links));
        });
        acceptNewFiles("d");
        if (answer.skipped) GTEST_SKIP() << answer.trouble;
        ASSERT_TRUE(answer.finished) << answer.trouble;
        EXPECT_EQ(answer.text, c.outcome);
        std::vector<std::string> names;
        for (const std::string& name : namesIn("d"))
            names.push_back(readBytes("d/" + name) == takenContents ? "(taken)" : name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        if (c.file == nullptr) return;
        if (before != 0) {
            EXPECT_EQ(inodeOf(file.c_str()) == before, c.sameInode);
        }
        if (c.mode != 0) {
            struct stat info {};
            ASSERT_EQ(stat(file.c_str(), &info), 0);
            EXPECT_EQ(octal(info.st_mode & 07777), octal(c.mode));
        }
        if (c.owner >= 0) {
            struct stat info {};
            ASSERT_EQ(stat(file.c_str(), &info), 0);
            EXPECT_EQ(static_cast<long>(info.st_uid), c.owner);
        }
        // Read by its owner where the tests do not run as root.
        fs::permissions(file, fs::perms::owner_read, fs::perm_options::add, ignored);
        EXPECT_EQ(readBytes(file), c.saved ? newBytes : oldBytes);
    }
};

// A file system without unnamed files (or a kernel without them): the new
// file is made under a hidden name of its own, which is never left behind,
// passes over names that another program holds, and never writes into
// them; what could not carry over goes in place as with unnamed files.
// Unnamed files that meet taken names when they are named pass them over
// too.
TEST_F(ChildSaves, WithoutUnnamedFilesTheNewFileHasANameThatIsNeverLeftBehind) {
    const ChildSave cases[] = {
        {.what = "a new file",
         .system = noUnnamedFiles,
         .make = [] { makeDirectory("d", 0755, ordinaryUser()); },
         .outcome = "replaced whole",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = false},
        {.what = "the old file replaced, its mode kept",
         .system = noUnnamedFiles,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0640, ordinaryUser());
             },
         .outcome = "replaced whole",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = false,
         .mode = 0640},
        {.what = "a kernel that has no unnamed files",
         .system = ChildSystem{.unnamedFiles = EISDIR},
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0640, ordinaryUser());
             },
         .outcome = "replaced whole",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = false,
         .mode = 0640},
        {.what = "the first three names taken by another program",
         .system = ChildSystem{.unnamedFiles = EOPNOTSUPP, .takenCreates = 3},
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0640, ordinaryUser());
             },
         .outcome = "replaced whole",
         .names = {"(taken)", "(taken)", "(taken)", "PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = false,
         .mode = 0640},
        {.what = "a write that fails",
         .system = noUnnamedFiles,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0640, ordinaryUser());
             },
         .sizeLimit = 16,
         .outcome = "not replaced: File too large",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = false,
         .sameInode = true,
         .mode = 0640},
        {.what = "hard-linked where links are not followed",
         .system = noUnnamedFiles,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0640, ordinaryUser());
                 ASSERT_EQ(link("d/PX.DAT", "d/OTHER.DAT"), 0);
             },
         .links = replaceLinks,
         .outcome = "replaced whole, apart from its links",
         .names = {"OTHER.DAT", "PX.DAT"},
         .file = "OTHER.DAT",
         .saved = false,
         .sameInode = true,
         .mode = 0640},
        // The new file could not be root's: the one made is given up and
        // the old one written in place.
        {.what = "root's file that the ordinary user may write",
         .needsRoot = true,
         .system = ChildSystem{.unprivileged = true, .unnamedFiles = EOPNOTSUPP},
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0666, 0);
             },
         .outcome = "written in place",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = true,
         .mode = 0666},
        {.what = "a directory that takes no new file of the ordinary user",
         .needsRoot = true,
         .system = ChildSystem{.unprivileged = true, .unnamedFiles = EOPNOTSUPP},
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0644, ordinaryUser());
                 ASSERT_EQ(chmod("d", 0555), 0);
             },
         .outcome = "written in place",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = true,
         .mode = 0644},
        // Without /proc the unnamed file is named by its handle alone.
        {.what = "no /proc",
         .needsRoot = true,
         .system = ChildSystem{.noProc = true},
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0640, ordinaryUser());
             },
         .outcome = "replaced whole",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = false,
         .mode = 0640},
        {.what = "no /proc, the first name taken",
         .needsRoot = true,
         .system = ChildSystem{.takenLinks = 1, .noProc = true},
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0640, ordinaryUser());
             },
         .outcome = "replaced whole",
         .names = {"(taken)", "PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = false,
         .mode = 0640},
        {.what = "unnamed files whose first two names are taken",
         .system = ChildSystem{.takenLinks = 2},
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0640, ordinaryUser());
             },
         .outcome = "replaced whole",
         .names = {"(taken)", "(taken)", "PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = false,
         .mode = 0640},
    };
    for (const ChildSave& c : cases) expectSave(c);
}

// An ordinary user meets the permission bits that root passes by: each
// refusal is the system's own (EACCES), and a directory that takes no new
// file still has the old file written in place.
TEST_F(ChildSaves, AnOrdinaryUserIsRefusedWhatThePermissionBitsRefuse) {
    const ChildSave cases[] = {
        {.what = "root's file that the user may not write",
         .needsRoot = true,
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0644, 0);
             },
         .outcome = "not replaced: Permission denied",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = false,
         .sameInode = true,
         .mode = 0644},
        {.what = "a read-only file of the user's own",
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0444, ordinaryUser());
             },
         .outcome = "not replaced: the file is read-only",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = false,
         .sameInode = true,
         .mode = 0444},
        {.what = "a file the user may write but not read",
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0200, ordinaryUser());
             },
         .outcome = "not replaced: Permission denied",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = false,
         .sameInode = true,
         .mode = 0200},
        {.what = "a directory that takes no new file, and no file in it",
         .system = asOrdinaryUser,
         .make = [] { makeDirectory("d", 0555, ordinaryUser()); },
         .outcome = "not replaced: Permission denied",
         .names = {}},
        {.what = "a directory that takes no new file, the file in it",
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0644, ordinaryUser());
                 ASSERT_EQ(chmod("d", 0555), 0);
             },
         .outcome = "written in place",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = true,
         .mode = 0644},
        {.what = "root's directory, the user's file in it",
         .needsRoot = true,
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, 0);
                 makeFile("d/PX.DAT", oldBytes, 0644, ordinaryUser());
             },
         .outcome = "written in place",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = true,
         .mode = 0644},
        {.what = "a directory the user may not search",
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0644, ordinaryUser());
                 ASSERT_EQ(chmod("d", 0600), 0);
             },
         .outcome = "not replaced: Permission denied",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = false,
         .sameInode = true,
         .mode = 0644},
        {.what = "a directory on the way that the user may not search",
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeDirectory("d/inner", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0644, ordinaryUser());
                 ASSERT_EQ(chmod("d", 0000), 0);
             },
         .name = "d/inner/PX.DAT",
         .outcome = "not replaced: Permission denied",
         .names = {"PX.DAT", "inner"},
         .file = "PX.DAT",
         .saved = false,
         .sameInode = true,
         .mode = 0644},
    };
    for (const ChildSave& c : cases) expectSave(c);
}

// A directory that the user may search but not read is passed through
// (held only to look names up in it): the save goes on through it, and in
// it, as in any other.
TEST_F(ChildSaves, ADirectoryThatMayBeSearchedButNotReadIsPassedThrough) {
    const ChildSave cases[] = {
        {.what = "on the way",
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeDirectory("d/inner", 0755, ordinaryUser());
                 makeFile("d/inner/PX.DAT", oldBytes, 0644, ordinaryUser());
                 ASSERT_EQ(chmod("d", 0111), 0);
             },
         .name = "d/inner/PX.DAT",
         .outcome = "replaced whole",
         .names = {"inner"},
         .file = "inner/PX.DAT",
         .saved = true,
         .sameInode = false,
         .mode = 0644},
        {.what = "the file's own directory, writable",
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0644, ordinaryUser());
                 ASSERT_EQ(chmod("d", 0311), 0);
             },
         .outcome = "replaced whole",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = false,
         .mode = 0644},
        {.what = "the file's own directory, writable, without unnamed files",
         .system = ChildSystem{.unprivileged = true, .unnamedFiles = EOPNOTSUPP},
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0644, ordinaryUser());
                 ASSERT_EQ(chmod("d", 0311), 0);
             },
         .outcome = "replaced whole",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = false,
         .mode = 0644},
        {.what = "the file's own directory, not writable",
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 0644, ordinaryUser());
                 ASSERT_EQ(chmod("d", 0111), 0);
             },
         .outcome = "written in place",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = true,
         .mode = 0644},
        {.what = "a new file in it",
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 ASSERT_EQ(chmod("d", 0311), 0);
             },
         .name = "d/NEW.DAT",
         .outcome = "replaced whole",
         .names = {"NEW.DAT"},
         .file = "NEW.DAT",
         .saved = true,
         .sameInode = false},
        {.what = "through the user's own link to it",
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/real.dat", oldBytes, 0644, ordinaryUser());
                 ASSERT_EQ(symlink("real.dat", "d/PX.DAT"), 0);
                 ASSERT_EQ(lchown("d/PX.DAT", ordinaryUser(), ordinaryUser()), 0);
                 ASSERT_EQ(chmod("d", 0311), 0);
             },
         .outcome = "replaced whole",
         .names = {"PX.DAT", "real.dat"},
         .file = "real.dat",
         .saved = true,
         .sameInode = false,
         .mode = 0644},
    };
    for (const ChildSave& c : cases) expectSave(c);
}

// Another user's file with a second name, in a directory anyone may
// write: the other name may be any file a stranger linked there, so it is
// not written through. A user who cannot give files away still gets the
// name a file of its own (the user's, with the old file's mode), and the
// other name keeps the old bytes. A sticky directory lets no file of the
// user's take the name of another user's: nothing is written, and the
// refusal says why.
TEST_F(ChildSaves, WhereAnyoneMayLinkTheNameGetsAFileOfItsOwnWhoeverSaves) {
    const ChildSave cases[] = {
        {.what = "the name, in a directory anyone may write",
         .needsRoot = true,
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0777, 0);
                 makeFile("d/PX.DAT", oldBytes, 0666, 0);
                 ASSERT_EQ(link("d/PX.DAT", "d/OTHER.DAT"), 0);
             },
         .outcome = "replaced whole, apart from its links",
         .names = {"OTHER.DAT", "PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = false,
         .mode = 0666,
         .owner = static_cast<long>(ordinaryUser())},
        {.what = "the other name, in a directory anyone may write",
         .needsRoot = true,
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0777, 0);
                 makeFile("d/PX.DAT", oldBytes, 0666, 0);
                 ASSERT_EQ(link("d/PX.DAT", "d/OTHER.DAT"), 0);
             },
         .outcome = "replaced whole, apart from its links",
         .names = {"OTHER.DAT", "PX.DAT"},
         .file = "OTHER.DAT",
         .saved = false,
         .sameInode = true,
         .mode = 0666,
         .owner = 0},
        {.what = "the name, in a sticky directory anyone may write",
         .needsRoot = true,
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 01777, 0);
                 makeFile("d/PX.DAT", oldBytes, 0666, 0);
                 ASSERT_EQ(link("d/PX.DAT", "d/OTHER.DAT"), 0);
             },
         .outcome = "not replaced: it has other hard links, and the directory lets no new file take its name",
         .names = {"OTHER.DAT", "PX.DAT"},
         .file = "PX.DAT",
         .saved = false,
         .sameInode = true,
         .mode = 0666,
         .owner = 0},
    };
    for (const ChildSave& c : cases) expectSave(c);
}

// A write in place by anyone but root clears the set-user-ID and
// set-group-ID bits: the owner's save gives them back. Another user may
// not, and the save is still done.
TEST_F(ChildSaves, SetIdBitsComeBackAfterTheOwnersWriteInPlace) {
    const ChildSave cases[] = {
        {.what = "hard-linked, 06755",
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 06755, ordinaryUser());
                 ASSERT_EQ(link("d/PX.DAT", "d/OTHER.DAT"), 0);
             },
         .outcome = "written in place",
         .names = {"OTHER.DAT", "PX.DAT"},
         .file = "OTHER.DAT",
         .saved = true,
         .sameInode = true,
         .mode = 06755},
        {.what = "hard-linked, 04711",
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 04711, ordinaryUser());
                 ASSERT_EQ(link("d/PX.DAT", "d/OTHER.DAT"), 0);
             },
         .outcome = "written in place",
         .names = {"OTHER.DAT", "PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = true,
         .mode = 04711},
        {.what = "hard-linked, 02750",
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 02750, ordinaryUser());
                 ASSERT_EQ(link("d/PX.DAT", "d/OTHER.DAT"), 0);
             },
         .outcome = "written in place",
         .names = {"OTHER.DAT", "PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = true,
         .mode = 02750},
        {.what = "in a directory that takes no new file, 06755",
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, ordinaryUser());
                 makeFile("d/PX.DAT", oldBytes, 06755, ordinaryUser());
                 ASSERT_EQ(chmod("d", 0555), 0);
             },
         .outcome = "written in place",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = true,
         .mode = 06755},
        {.what = "root's file, written by another user",
         .needsRoot = true,
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0755, 0);
                 makeFile("d/PX.DAT", oldBytes, 06777, 0);
                 ASSERT_EQ(link("d/PX.DAT", "d/OTHER.DAT"), 0);
             },
         .outcome = "written in place",
         .names = {"OTHER.DAT", "PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = true,
         .mode = 0777},
    };
    for (const ChildSave& c : cases) expectSave(c);
}

// Can the fresh directory's file system make a directory append-only?
// Only root may, and not on every file system; why not, when it cannot.
std::string noAppendOnlyDirectories() {
    if (geteuid() != 0) return "only root may make a directory append-only";
    if (mkdir("probe", 0755) != 0) return std::strerror(errno);
    bool made = keepEveryName("probe");
    int error = errno;
    acceptNewFiles("probe");
    rmdir("probe");
    if (made) return "";
    return std::string("the file system of the temporary directory has no append-only directories: ") +
           std::strerror(error);
}

// An append-only directory takes new names but lets none go: a new file
// named there to be renamed over the old one could never be taken away
// again, neither by the rename nor by its removal. So nothing is named
// there but the file itself: the old file is written in place, a new one
// linked in whole at its own name, and a file whose other names may be a
// stranger's, which could only get a file of its own, is not written.
TEST_F(ChildSaves, AnAppendOnlyDirectoryGetsNoNameButTheFilesOwn) {
    const std::string why = noAppendOnlyDirectories();
    if (!why.empty()) GTEST_SKIP() << why;
    const ChildSave cases[] = {
        {.what = "the old file",
         .needsRoot = true,
         .make =
             [] {
                 makeDirectory("d", 0755, 0);
                 makeFile("d/PX.DAT", oldBytes, 0640, 0);
                 ASSERT_TRUE(keepEveryName("d"));
             },
         .outcome = "written in place",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = true,
         .mode = 0640},
        {.what = "the old file, without unnamed files",
         .needsRoot = true,
         .system = noUnnamedFiles,
         .make =
             [] {
                 makeDirectory("d", 0755, 0);
                 makeFile("d/PX.DAT", oldBytes, 0640, 0);
                 ASSERT_TRUE(keepEveryName("d"));
             },
         .outcome = "written in place",
         .names = {"PX.DAT"},
         .file = "PX.DAT",
         .saved = true,
         .sameInode = true,
         .mode = 0640},
        {.what = "a new file",
         .needsRoot = true,
         .make =
             [] {
                 makeDirectory("d", 0755, 0);
                 ASSERT_TRUE(keepEveryName("d"));
             },
         .name = "d/NEW.DAT",
         .outcome = "replaced whole",
         .names = {"NEW.DAT"},
         .file = "NEW.DAT",
         .saved = true,
         .sameInode = false},
        {.what = "a new file, without unnamed files",
         .needsRoot = true,
         .system = noUnnamedFiles,
         .make =
             [] {
                 makeDirectory("d", 0755, 0);
                 ASSERT_TRUE(keepEveryName("d"));
             },
         .name = "d/NEW.DAT",
         .outcome = "not replaced: the directory is append-only, and the file system makes no file without a name",
         .names = {}},
        {.what = "a new file, where the user may not write",
         .needsRoot = true,
         .system = asOrdinaryUser,
         .make =
             [] {
                 makeDirectory("d", 0555, ordinaryUser());
                 ASSERT_TRUE(keepEveryName("d"));
             },
         .name = "d/NEW.DAT",
         .outcome = "not replaced: Permission denied",
         .names = {}},
        {.what = "a new file whose name another program takes first",
         .needsRoot = true,
         .system = ChildSystem{.takenLinks = 1},
         .make =
             [] {
                 makeDirectory("d", 0755, 0);
                 ASSERT_TRUE(keepEveryName("d"));
             },
         .name = "d/NEW.DAT",
         .outcome = "not replaced: File exists",
         .names = {"(taken)"}},
        {.what = "hard-linked where links are not followed",
         .needsRoot = true,
         .make =
             [] {
                 makeDirectory("d", 0755, 0);
                 makeFile("d/PX.DAT", oldBytes, 0640, 0);
                 ASSERT_EQ(link("d/PX.DAT", "d/OTHER.DAT"), 0);
                 ASSERT_TRUE(keepEveryName("d"));
             },
         .links = replaceLinks,
         .outcome = "not replaced: it has other hard links, and the directory lets no new file take its name",
         .names = {"OTHER.DAT", "PX.DAT"},
         .file = "PX.DAT",
         .saved = false,
         .sameInode = true,
         .mode = 0640},
    };
    for (const ChildSave& c : cases) expectSave(c);
}

// Deferred saves in an append-only directory are done at once (nothing is
// named there to wait for its rename), and leave nothing else.
TEST_F(ReplaceFile, DeferredSavesInAnAppendOnlyDirectoryAreDoneAtOnce) {
    const std::string why = noAppendOnlyDirectories();
    if (!why.empty()) GTEST_SKIP() << why;
    writeBytes("FILE_ID.DIZ", oldBytes);
    ASSERT_TRUE(keepEveryName(directory));
    const struct {
        const char* name;
        ReplaceOutcome outcome;
    } cases[] = {{"FILE_ID.DIZ", writtenInPlace}, {"NEW.DIZ", replacedWhole}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 3; round++) {
            Replacement r{AT_FDCWD,        c.name,       reinterpret_cast<const unsigned char*>(newBytes.data()),
                          newBytes.size(), replaceLinks, nullptr};
            r.deferSync = true;
            last = replaceFile(r);
            // Once there, the new file too is written in place.
            EXPECT_EQ(last.outcome, round == 0 ? c.outcome : writtenInPlace) << last.reason;
            EXPECT_FALSE(last.renamePending);
            EXPECT_EQ(readBytes(c.name), newBytes);
        }
    }
    acceptNewFiles(directory);
    EXPECT_EQ(namesHere(), (std::vector<std::string>{"FILE_ID.DIZ", "NEW.DIZ"}));
}

}  // namespace
