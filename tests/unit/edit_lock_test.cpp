// The lock of a PX.DAT's directory: who holds it is found in the open
// files of the processes (the text of each /proc/PID/fdinfo/FD, on the
// device that its mount's line names), not in the pid of the one that
// took it; whether it keeps this run out depends on whose the holder is;
// the refusal names the holder's program, process and user. The holders
// are processes of the test, as the running user, as the unprivileged
// user, or as a user that has no passwd entry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/session/edit_lock.h"
#include "setup/settings/settings_file.h"
#include "tests/support/case_names.h"
#include "tests/support/child_system.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/px_dat.h"
#include "tests/support/unprivileged.h"

namespace {

// ---- One open file's entry: does it hold a whole-file lock on the file?

struct EntryCase {
    const char* what;
    std::string text;
    unsigned major, minor;
    unsigned long long inode;
    bool holds;
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.what; }

// The first lines of an entry of an open directory, as the system writes
// them before the lines of its locks.
const std::string head = "pos:\t0\nflags:\t02300000\nmnt_id:\t32\nino:\t1234\n";

const EntryCase entryCases[] = {
    {"an exclusive whole-file lock", head + "lock:\t1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF\n", 8, 1, 1234,
     true},
    // A shared one keeps out the exclusive lock that pxsetup asks for too.
    {"a shared whole-file lock", head + "lock:\t1: FLOCK  ADVISORY  READ 4242 08:01:1234 0 EOF\n", 8, 1, 1234, true},
    {"no lock, the same inode", head, 8, 1, 1234, false},
    {"an empty text", "", 8, 1, 1234, false},
    {"a longer inode that begins alike", head + "lock:\t1: FLOCK  ADVISORY  WRITE 4242 08:01:12345 0 EOF\n", 8, 1, 1234,
     false},
    {"a shorter inode", head + "lock:\t1: FLOCK  ADVISORY  WRITE 4242 08:01:123 0 EOF\n", 8, 1, 1234, false},
    {"another minor device number", head + "lock:\t1: FLOCK  ADVISORY  WRITE 4242 08:02:1234 0 EOF\n", 8, 1, 1234,
     false},
    {"major and minor the other way round", head + "lock:\t1: FLOCK  ADVISORY  WRITE 4242 01:08:1234 0 EOF\n", 8, 1,
     1234, false},
    // The device numbers are hexadecimal, of any length; the inode decimal
    // and beyond 32 bits.
    {"device numbers in hex", head + "lock:\t1: FLOCK  ADVISORY  WRITE 4242 103:2f5:1234 0 EOF\n", 0x103, 0x2f5, 1234,
     true},
    {"device numbers read as decimal", head + "lock:\t1: FLOCK  ADVISORY  WRITE 4242 103:10:1234 0 EOF\n", 103, 10,
     1234, false},
    {"an inode beyond 32 bits", head + "lock:\t1: FLOCK  ADVISORY  WRITE 4242 fe:00:4294967396 0 EOF\n", 0xfe, 0,
     4294967396ULL, true},
    {"that inode cut to 32 bits", head + "lock:\t1: FLOCK  ADVISORY  WRITE 4242 fe:00:4294967396 0 EOF\n", 0xfe, 0, 100,
     false},
    // Record locks do not keep out a whole-file lock, nor does a lease.
    {"a record lock", head + "lock:\t1: POSIX  ADVISORY  WRITE 4242 08:01:1234 0 EOF\n", 8, 1, 1234, false},
    {"an open file's record lock", head + "lock:\t1: OFDLCK ADVISORY  READ -1 08:01:1234 0 EOF\n", 8, 1, 1234, false},
    {"a lease", head + "lock:\t1: LEASE  ACTIVE    READ 4242 08:01:1234 0 EOF\n", 8, 1, 1234, false},
    {"a waiter", head + "lock:\t1: -> FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF\n", 8, 1, 1234, false},
    {"the lock after another file's",
     head + "lock:\t1: POSIX  ADVISORY  READ 4242 08:01:99 0 EOF\n" +
         "lock:\t2: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF\n",
     8, 1, 1234, true},
    // Only a whole line names a lock: the end of a text read in part may
    // have lost the rest of the inode.
    {"a last line cut short", head + "lock:\t1: FLOCK  ADVISORY  WRITE 4242 08:01:1234", 8, 1, 1234, false},
    {"a lock line that does not start its line",
     head + "flags:\tlock:\t1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF\n", 8, 1, 1234, false},
    {"a line too long to be a lock line",
     head + "lock:\t1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF" + std::string(300, ' ') + "\n", 8, 1, 1234, false},
};

class LockInEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(LockInEntry, IsFoundOnlyForThatFile) {
    const EntryCase& c = GetParam();
    EXPECT_EQ(fdinfoHoldsLock(c.text.data(), c.text.size(), makedev(c.major, c.minor), c.inode), c.holds);
}

INSTANTIATE_TEST_SUITE_P(Entries, LockInEntry, ::testing::ValuesIn(entryCases), nameOfCase);

// ---- A mount's line: the device that the lock lines name for its files.

TEST(MountLine, GivesTheDeviceOfThatMountOnly) {
    struct Case {
        const char* what;
        const char* line;
        long mount;
        bool found;
        unsigned major, minor;  // decimal in the line
    };
    const Case cases[] = {
        {"its own line", "32 2 254:0 / / rw,relatime - ext4 /dev/vda rw\n", 32, true, 254, 0},
        {"a subvolume's mount", "31 1 0:26 /rootfs / rw,relatime shared:1 - btrfs /dev/sda2 rw,subvol=/rootfs\n", 31,
         true, 0, 26},
        {"large numbers, in decimal", "1578 91 259:65536 / /srv rw - xfs /dev/nvme0n1p1 rw\n", 1578, true, 259, 65536},
        {"a mount whose number begins alike", "320 2 8:1 / /home rw - ext4 /dev/sda1 rw\n", 32, false, 0, 0},
        {"a mount whose parent is the one asked", "40 32 8:1 / /home rw - ext4 /dev/sda1 rw\n", 32, false, 0, 0},
        {"not a line of mounts", "rootfs / rootfs rw 0 0\n", 32, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev_t device = makedev(1, 1);
        EXPECT_EQ(mountinfoLineDevice(c.line, c.mount, device), c.found);
        EXPECT_EQ(device, c.found ? makedev(c.major, c.minor) : makedev(1, 1));
    }
}

// ---- The refusal: one line naming the holder.

// A user that no passwd entry names: shown by its number.
uid_t userWithoutName() {
    uid_t user = 54321;
    while (getpwuid(user) != nullptr) user++;
    return user;
}

std::string refusalText(const char* shown, const LockResult& lock) {
    SettingsFile file{};
    std::snprintf(file.shown, sizeof file.shown, "%s", shown);
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) return "(no stream)";
    tellLockRefused(out, file, lock, "; nothing was written");
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

LockResult heldBy(long pid, uid_t user, const char* program) {
    LockResult lock{false, pid, user, ""};
    std::snprintf(lock.program, sizeof lock.program, "%s", program);
    return lock;
}

TEST(LockRefusal, NamesTheProgramProcessAndUser) {
    const uid_t nameless = userWithoutName();
    struct Case {
        const char* what;
        LockResult lock;
        std::string text;
    };
    const Case cases[] = {
        {"a second pxsetup", heldBy(123, 0, "pxsetup"),
         "pxsetup: PX.DAT is being edited by pxsetup (process 123, user root); nothing was written\n"},
        {"a user without a name", heldBy(77, nameless, "vi"),
         "pxsetup: PX.DAT is being edited by vi (process 77, user " + std::to_string(nameless) +
             "); nothing was written\n"},
        // A program names itself: its control codes and new lines are inert.
        {"a program named with control codes", heldBy(9, 0, "x\x1b[2J\nrm\x9b"),
         "pxsetup: PX.DAT is being edited by x?[2J?rm? (process 9, user root); nothing was written\n"},
        {"a program whose name is not known", heldBy(9, 0, ""),
         "pxsetup: PX.DAT is being edited by another program (process 9, user root); nothing was written\n"},
        {"no holder known", heldBy(0, 0, ""),
         "pxsetup: PX.DAT is being edited by another program; nothing was written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusalText("PX.DAT", c.lock), c.text);
    }
}

// ---- Whose lock counts: held by live processes of several users.

enum Who : uint8_t {
    theTestUser,   // the user the tests run as
    unprivileged,  // nobody
    rootUser,      // root
    nameless,      // a user without a passwd entry
};

uid_t idOf(Who who) {
    switch (who) {
        case theTestUser: return geteuid();
        case unprivileged: return unprivilegedId;
        case rootUser: return 0;
        case nameless: return userWithoutName();
    }
    return geteuid();
}

// How the lock comes to its holder.
enum Hand : uint8_t {
    keptByTaker,    // the process that took it holds it
    leftToAChild,   // the taker forks the holder and ends
    givenToAChild,  // the taker forks the holder, gives up its own copy and lives on
};

struct HolderCase {
    const char* what;
    Who locker;  // who runs lockForEditing
    Who taker;   // whose process takes the lock
    Who holder;  // whose process holds it (the taker's child becomes that user)
    Hand hand;
    Who fileOwner;  // who owns PX.DAT
    bool byLink;    // the file is edited through a link into the locked directory
    bool counts;
    bool noFile = false;  // no PX.DAT: the locked directory is the owner's
};

void PrintTo(const HolderCase& c, std::ostream* out) { *out << c.what; }

const HolderCase holderCases[] = {
    {"the user's lock", theTestUser, theTestUser, theTestUser, keptByTaker, theTestUser, false, true},
    {"the user's lock left to a child", theTestUser, theTestUser, theTestUser, leftToAChild, theTestUser, false, true},
    {"the user's lock on the directory a link leads into", theTestUser, theTestUser, theTestUser, leftToAChild,
     theTestUser, true, true},
    // The rest need root: other users' processes.
    {"a stranger's lock", rootUser, unprivileged, unprivileged, keptByTaker, rootUser, false, false},
    {"a stranger's lock left to a child", rootUser, unprivileged, unprivileged, leftToAChild, rootUser, false, false},
    {"a stranger's lock on the directory a link leads into", rootUser, unprivileged, unprivileged, leftToAChild,
     rootUser, true, false},
    // The taker is root and lives, but it is seen not to hold the lock.
    {"a stranger's lock whose taker lives on without it", rootUser, rootUser, unprivileged, givenToAChild, rootUser,
     false, false},
    {"the file owner's lock left to a child", rootUser, unprivileged, unprivileged, leftToAChild, unprivileged, false,
     true},
    {"an ordinary user's own lock left to a child", unprivileged, unprivileged, unprivileged, leftToAChild, rootUser,
     false, true},
    // An ordinary user does not see other users' open files: the process
    // that took the lock stands for them while it lives.
    {"root's lock seen by an ordinary user", unprivileged, rootUser, rootUser, keptByTaker, nameless, false, true},
    {"the file owner's lock seen by an ordinary user", unprivileged, nameless, nameless, keptByTaker, nameless, false,
     true},
    {"a stranger's lock seen by an ordinary user", unprivileged, nameless, nameless, keptByTaker, rootUser, false,
     false},
    {"a stranger's lock left to a child seen by an ordinary user", unprivileged, nameless, nameless, leftToAChild,
     rootUser, false, false},
    // The owner is the file's, found through the link; without a file,
    // the directory's.
    {"the file owner's lock on the directory a link leads into", rootUser, unprivileged, unprivileged, leftToAChild,
     unprivileged, true, true},
    {"the directory owner's lock, no file in it", rootUser, unprivileged, unprivileged, leftToAChild, unprivileged,
     false, true, true},
    {"a stranger's lock on root's directory, no file in it", rootUser, unprivileged, unprivileged, leftToAChild,
     rootUser, false, false, true},
};

// What a lockForEditing run gave, and the refusal it would show.
struct Attempt {
    bool ran;
    LockResult lock;
    std::string refusal;
};

Attempt tryToLock(const std::string& path) {
    SettingsFile file{};
    findSettingsFile(path.c_str(), file);
    Attempt attempt{true, lockForEditing(file), ""};
    if (!attempt.lock.locked) attempt.refusal = refusalText(path.c_str(), attempt.lock);
    releaseEditLock();
    closeSettingsFile(file);
    return attempt;
}

// The same run in a child that is the unprivileged user, its result sent
// back through a pipe.
Attempt tryToLockUnprivileged(const std::string& path) {
    int result[2];
    if (pipe(result) != 0) return Attempt{false, {}, ""};
    int code = runUnprivileged([&] {
        Attempt attempt = tryToLock(path);
        std::string message =
            std::string(reinterpret_cast<const char*>(&attempt.lock), sizeof attempt.lock) + attempt.refusal;
        return write(result[1], message.data(), message.size()) == static_cast<ssize_t>(message.size()) ? 0 : 1;
    });
    close(result[1]);
    std::string got;
    char buffer[512];
    for (ssize_t count; (count = read(result[0], buffer, sizeof buffer)) > 0;) got.append(buffer, count);
    close(result[0]);
    Attempt attempt{code == 0 && got.size() >= sizeof(LockResult), {}, ""};
    if (attempt.ran) {
        std::memcpy(&attempt.lock, got.data(), sizeof attempt.lock);
        attempt.refusal = got.substr(sizeof attempt.lock);
    }
    return attempt;
}

// The program name the holders give themselves: with a control code, to
// show that the refusal shows it inert.
const char* const holderName = "lock\x1bholder";

// The process becomes the user who, as a program started by that user:
// its open files are its user's to see (a change of user alone would hide
// them).
void becomeUser(Who who) {
    uid_t user = idOf(who);
    if (user != geteuid() && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) _exit(126);
    prctl(PR_SET_DUMPABLE, 1);
}

void waitForRelease(int release) {
    char byte;
    while (read(release, &byte, 1) > 0) {}
    _exit(0);
}

// A process that takes the lock on directory and hands it on as the case
// says; the holder keeps it until release is closed. The holder's pid
// comes through told once the holder is its user and the taker holds no
// copy but its own: a child is told apart from its taker only then.
pid_t startTaker(const HolderCase& c, const std::string& directory, int told, int release[2]) {
    pid_t taker = fork();
    if (taker != 0) return taker;
    close(release[1]);
    becomeUser(c.taker);
    prctl(PR_SET_NAME, holderName);
    int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (handle < 0 || flock(handle, LOCK_EX | LOCK_NB) != 0) _exit(127);
    // The child closes its end of become once it is its user.
    int become[2] = {-1, -1};
    if (c.hand != keptByTaker && pipe(become) != 0) _exit(127);
    pid_t holder = c.hand == keptByTaker ? getpid() : fork();
    if (holder < 0) _exit(127);
    if (holder == 0) {
        becomeUser(c.holder);
        close(become[0]);
        close(become[1]);
        waitForRelease(release[0]);
    }
    if (c.hand != keptByTaker) {
        close(become[1]);
        char byte;
        while (read(become[0], &byte, 1) > 0) {}
        close(become[0]);
        close(handle);
    }
    if (write(told, &holder, sizeof holder) != sizeof holder) _exit(127);
    if (c.hand == leftToAChild) _exit(0);
    waitForRelease(release[0]);
    return 0;
}

class WhoseLockCounts : public InFreshDirectory, public ::testing::WithParamInterface<HolderCase> {};
class WhoseLockCountsWithoutProc : public InFreshDirectory {};

TEST_P(WhoseLockCounts, KeepsOutOnlyWhenTheHolderIsTheUserTheOwnerOrRoot) {
    const HolderCase& c = GetParam();
    bool others =
        c.locker != theTestUser || c.taker != theTestUser || c.holder != theTestUser || c.fileOwner != theTestUser;
    if (others && geteuid() != 0) GTEST_SKIP() << "processes of other users need root";
    // Everyone may reach and read the directories; the file is the owner's.
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    const std::string locked = directory + "/real";
    const std::string viaLink = directory + "/link";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(viaLink.c_str(), 0755), 0);
    uid_t owner = idOf(c.fileOwner);
    if (c.noFile) {
        ASSERT_EQ(chown(locked.c_str(), owner, owner), 0);
    } else {
        writeBytes(locked + "/PX.DAT", pxDatBytes({}, 7, 9));
        ASSERT_EQ(lchown((locked + "/PX.DAT").c_str(), owner, owner), 0);
    }
    ASSERT_EQ(symlink("../real/PX.DAT", (viaLink + "/PX.DAT").c_str()), 0);

    int told[2], release[2];
    ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    pid_t taker = startTaker(c, locked, told[1], release);
    ASSERT_GT(taker, 0);
    close(told[1]);
    close(release[0]);
    pid_t holder = 0;
    bool held = read(told[0], &holder, sizeof holder) == sizeof holder;
    close(told[0]);
    // The taker that left the lock is gone before the lock is tried.
    if (c.hand == leftToAChild) {
        EXPECT_EQ(waitpid(taker, nullptr, 0), taker);
    }
    Attempt attempt{false, {}, ""};
    if (held) {
        std::string path = (c.byLink ? viaLink : locked) + "/PX.DAT";
        attempt = c.locker == unprivileged ? tryToLockUnprivileged(path) : tryToLock(path);
    }
    // The holder ends; its lock is given up when its files are closed.
    close(release[1]);
    if (c.hand != leftToAChild) waitpid(taker, nullptr, 0);
    int handle = open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(flock(handle, LOCK_EX), 0);
    close(handle);

    ASSERT_TRUE(held) << "the holder did not take the lock";
    ASSERT_TRUE(attempt.ran);
    EXPECT_EQ(attempt.lock.locked, !c.counts);
    if (!c.counts) return;
    EXPECT_EQ(attempt.lock.holder, holder);
    EXPECT_EQ(attempt.lock.user, idOf(c.holder));
    EXPECT_STREQ(attempt.lock.program, holderName);
    const struct passwd* entry = getpwuid(idOf(c.holder));
    std::string user = entry != nullptr ? entry->pw_name : std::to_string(idOf(c.holder));
    EXPECT_EQ(attempt.refusal, "pxsetup: " + std::string(c.byLink ? viaLink : locked) +
                                   "/PX.DAT is being edited by lock?holder (process " + std::to_string(holder) +
                                   ", user " + user + "); nothing was written\n");
}

INSTANTIATE_TEST_SUITE_P(Holders, WhoseLockCounts, ::testing::ValuesIn(holderCases), nameOfCase);

// Without the system's table of processes no holder can be seen: a lock
// held by anyone counts, its holder not known, and a directory that no
// one has locked is locked.
TEST_F(WhoseLockCountsWithoutProc, AnyLockCountsAndItsHolderIsNotKnown) {
    if (geteuid() != 0) GTEST_SKIP() << "hiding /proc from a child and a stranger's process need root";
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    const std::string locked = directory + "/real";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    writeBytes(locked + "/PX.DAT", pxDatBytes({}, 7, 9));
    struct Case {
        const char* what;
        bool held;
        Who holder;
        std::string told;
    };
    const std::string refused =
        "pxsetup: " + locked + "/PX.DAT is being edited by another program; nothing was written\n";
    const Case cases[] = {
        {"no lock", false, theTestUser, "locked"},
        {"the user's lock", true, theTestUser, refused},
        {"a stranger's lock", true, unprivileged, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int told[2], release[2];
        ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
        const HolderCase holding{c.what, theTestUser, c.holder, c.holder, keptByTaker, theTestUser, false, true};
        pid_t taker = c.held ? startTaker(holding, locked, told[1], release) : 0;
        ASSERT_GE(taker, 0);
        close(told[1]);
        close(release[0]);
        pid_t holder = 0;
        bool ready = !c.held || read(told[0], &holder, sizeof holder) == sizeof holder;
        close(told[0]);
        ChildAnswer answer{false, false, "", "the holder did not take the lock"};
        if (ready) {
            answer = runInChild({.noProc = true}, [&] {
                Attempt attempt = tryToLock(locked + "/PX.DAT");
                return attempt.lock.locked ? std::string("locked") : attempt.refusal;
            });
        }
        close(release[1]);
        if (taker > 0) waitpid(taker, nullptr, 0);
        if (answer.skipped) GTEST_SKIP() << answer.trouble;
        ASSERT_TRUE(answer.finished) << answer.trouble;
        EXPECT_EQ(answer.text, c.told);
    }
}

}  // namespace
