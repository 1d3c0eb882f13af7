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
#include <sys/fsuid.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/session/edit_lock.h"
#include "setup/settings/config.h"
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

// ---- The system's table of locks: the taker of a whole-file lock, the
// holder of a marker.

TEST(LockTable, NamesTheTakerAndTheMarkerOfThatFileOnly) {
    struct Case {
        const char* what;
        const char* line;
        long taker, marker;
    };
    const Case cases[] = {
        {"a whole-file lock", "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF\n", 4242, 0},
        {"a shared whole-file lock", "2: FLOCK  ADVISORY  READ 77 08:01:1234 0 EOF\n", 77, 0},
        {"a marker", "3: POSIX  ADVISORY  READ 4243 08:01:1234 1 1\n", 0, 4243},
        {"a waiter for the lock", "1: -> FLOCK  ADVISORY  WRITE 4244 08:01:1234 0 EOF\n", 0, 0},
        {"a waiter for a record lock", "1: -> POSIX  ADVISORY  READ 4244 08:01:1234 1 1\n", 0, 0},
        // A record lock is a marker only as a read lock of the one byte.
        {"a record lock of the whole file", "4: POSIX  ADVISORY  READ 4245 08:01:1234 0 EOF\n", 0, 0},
        {"a record lock from the marker on", "4: POSIX  ADVISORY  READ 4245 08:01:1234 1 EOF\n", 0, 0},
        {"a record lock of the byte before", "4: POSIX  ADVISORY  READ 4245 08:01:1234 0 0\n", 0, 0},
        {"a record lock of two bytes", "4: POSIX  ADVISORY  READ 4245 08:01:1234 1 2\n", 0, 0},
        {"a record lock of a byte far on", "4: POSIX  ADVISORY  READ 4245 08:01:1234 11 11\n", 0, 0},
        {"a write record lock", "4: POSIX  ADVISORY  WRITE 4245 08:01:1234 1 1\n", 0, 0},
        // An open file's record lock names no process (-1).
        {"an open file's record lock", "5: OFDLCK ADVISORY  READ -1 08:01:1234 1 1\n", 0, 0},
        {"a lease", "6: LEASE  ACTIVE    READ 4246 08:01:1234 0 EOF\n", 0, 0},
        {"another file's lock", "7: FLOCK  ADVISORY  WRITE 4247 08:01:12345 0 EOF\n", 0, 0},
        {"another file's marker", "7: POSIX  ADVISORY  READ 4247 08:02:1234 1 1\n", 0, 0},
        {"a process not seen from here", "8: POSIX  ADVISORY  READ 0 08:01:1234 1 1\n", 0, 0},
        {"a line cut short", "9: FLOCK  ADVISORY  WRITE 4248 08:01:1234\n", 0, 0},
        {"not a lock line", "rootfs / rootfs rw 0 0\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lockTakerOf(c.line, makedev(8, 1), 1234), c.taker);
        EXPECT_EQ(markerHolderOf(c.line, makedev(8, 1), 1234), c.marker);
    }
}

// ---- A process's status: every user it runs as.

TEST(ProcessStatus, GivesEveryUserOfTheProcess) {
    const std::string before = "Name:\tsu\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t4242\nPid:\t4242\n";
    const std::string after = "Gid:\t65534\t0\t0\t0\nFDSize:\t64\nGroups:\t65534 \n";
    struct Case {
        const char* what;
        std::string text;
        bool found;
        ProcessUsers users;
    };
    const Case cases[] = {
        {"one user", before + "Uid:\t1000\t1000\t1000\t1000\n" + after, true, {1000, 1000, 1000, 1000}},
        // A set-user-ID program that a stranger started: the real user is
        // the stranger's, the rest root's.
        {"a set-user-ID program", before + "Uid:\t65534\t0\t0\t0\n" + after, true, {65534, 0, 0, 0}},
        {"each user another", before + "Uid:\t1\t2\t3\t4\n" + after, true, {1, 2, 3, 4}},
        {"users of every first digit", before + "Uid:\t900\t0\t1999\t9\n" + after, true, {900, 0, 1999, 9}},
        {"the largest user", before + "Uid:\t4294967294\t0\t0\t0\n" + after, true, {4294967294u, 0, 0, 0}},
        {"the first line", "Uid:\t5\t6\t7\t8\n", true, {5, 6, 7, 8}},
        // What is not a whole line of four users names none.
        {"no users line", before + after, false, {}},
        {"a users line cut short", before + "Uid:\t65534\t0\t0\t0", false, {}},
        {"three users", before + "Uid:\t65534\t0\t0\n" + after, false, {}},
        {"five users", before + "Uid:\t65534\t0\t0\t0\t0\n" + after, false, {}},
        {"a user that is no number", before + "Uid:\t65534\troot\t0\t0\n" + after, false, {}},
        {"a negative user", before + "Uid:\t-1\t0\t0\t0\n" + after, false, {}},
        {"no user at all", before + "Uid:\t\t0\t0\t0\n" + after, false, {}},
        {"a user beyond the largest", before + "Uid:\t4294967295\t0\t0\t0\n" + after, false, {}},
        {"a user beyond 32 bits", before + "Uid:\t4294967296\t0\t0\t0\n" + after, false, {}},
        {"blanks for tabs", before + "Uid: 65534 0 0 0\n" + after, false, {}},
        // Only a line's start names it: a program's name does not.
        {"a users line inside the name",
         "Name:\tUid:\t0\t0\t0\t0\nUid:\t65534\t65534\t65534\t65534\n",
         true,
         {65534, 65534, 65534, 65534}},
        {"the group's line alone", before + "Gid:\t0\t0\t0\t0\n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessUsers users{9, 9, 9, 9};
        EXPECT_EQ(statusUsers(c.text.data(), c.text.size(), users), c.found);
        if (!c.found) continue;
        EXPECT_EQ(users.real, c.users.real);
        EXPECT_EQ(users.effective, c.users.effective);
        EXPECT_EQ(users.saved, c.users.saved);
        EXPECT_EQ(users.fileSystem, c.users.fileSystem);
    }
}

// ---- The device of the lock lines: the mount's, found by the mount id of
// the open directory's entry, not the one that fstat gives.

TEST(LockDevice, IsTheOneOfTheMountTheDirectoryWasOpenedOn) {
    // A subvolume's directory: fstat gives 0:45, its mount (31) is 0:26;
    // the mount before it in the table has another device.
    const std::string mounts =
        "29 1 0:24 / / rw,relatime shared:1 - btrfs /dev/sda2 rw,subvol=/\n"
        "31 29 0:26 /home /home rw,relatime shared:2 - btrfs /dev/sda2 rw,subvol=/home\n"
        "310 29 8:17 / /srv rw - ext4 /dev/sdb1 rw\n";
    const dev_t given = makedev(0, 45);
    struct Case {
        const char* what;
        std::string entry;  // the open directory's entry in the table of open files
        std::string mounts;
        unsigned major, minor;
    };
    const Case cases[] = {
        {"the mount's device", "pos:\t0\nflags:\t02300000\nmnt_id:\t31\nino:\t256\n", mounts, 0, 26},
        {"a mount whose number ends alike", "pos:\t0\nflags:\t02300000\nmnt_id:\t310\nino:\t256\n", mounts, 8, 17},
        {"the first line's mount", "pos:\t0\nflags:\t02300000\nmnt_id:\t29\nino:\t256\n", mounts, 0, 24},
        // Where either table does not tell, the device that fstat gave.
        {"a mount the table does not hold", "pos:\t0\nflags:\t02300000\nmnt_id:\t77\nino:\t256\n", mounts, 0, 45},
        {"an entry without a mount id", "pos:\t0\nflags:\t02300000\nino:\t256\n", mounts, 0, 45},
        {"a mount id cut short", "pos:\t0\nflags:\t02300000\nmnt_id:\t3", mounts, 0, 45},
        {"a mount id that is no number", "pos:\t0\nmnt_id:\tx31\n", mounts, 0, 45},
        {"a mount id inside another line", "pos:\t0\nflags:\tmnt_id:\t31\n", mounts, 0, 45},
        {"no table of mounts", "pos:\t0\nmnt_id:\t31\n", "", 0, 45},
        {"a last line of mounts cut short", "pos:\t0\nmnt_id:\t31\n", "31 29 0:2", 0, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lockDeviceOf(c.entry.data(), c.entry.size(), c.mounts.data(), c.mounts.size(), given),
                  makedev(c.major, c.minor));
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

// A lock refused as lockForEditing refuses it, held by the holder named.
LockResult heldBy(long pid, uid_t user, const char* program, bool unseen = false) {
    LockResult lock{};
    lock.holder = pid;
    lock.user = user;
    std::snprintf(lock.program, sizeof lock.program, "%s", program);
    lock.unseen = unseen;
    passOn(lock, refusalOf(lock));
    return lock;
}

LockResult unseenTaker(long pid, uid_t user, const char* program) { return heldBy(pid, user, program, true); }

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
        // The process that took the lock, whose open files could not be
        // seen: it may have left the lock, and its number come round.
        {"a taker whose open files were not seen", unseenTaker(123, 0, "cron"),
         "pxsetup: PX.DAT is being edited by cron (process 123, user root), as far as can be told: a process of that "
         "number took the lock, and this user cannot see whether it still holds it (root can, in "
         "/proc/123/fdinfo); nothing was written\n"},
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

// The users that the holder runs as when they are not one user: a
// set-user-ID program that another user started, a program of root's that
// acts as another user for a while. The holder starts as root and takes
// these users when it holds the lock.
struct Users {
    bool mixed;
    Who real, effective, saved, fileSystem;
};
constexpr Users oneUser = {false, theTestUser, theTestUser, theTestUser, theTestUser};

struct HolderCase {
    const char* what;
    Who locker;  // who runs lockForEditing
    Who taker;   // whose process takes the lock
    Who holder;  // whose process holds it (the taker's child becomes that user)
    Hand hand;
    Who fileOwner;        // who owns PX.DAT
    bool byLink = false;  // the file is edited through a link into the locked directory
    bool counts;
    bool noFile = false;  // no PX.DAT: the locked directory is the owner's
    Users users = oneUser;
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
    // Every user of the process counts. A stranger who hands the lock to a
    // set-user-ID program of root's (su waiting on the stranger's pipe for
    // a password) makes a process whose real user is the stranger's.
    {.what = "a stranger hands the lock to a set-user-ID program",
     .locker = rootUser,
     .taker = rootUser,
     .holder = rootUser,
     .hand = leftToAChild,
     .fileOwner = rootUser,
     .counts = false,
     .users = {.mixed = true, .real = unprivileged, .effective = rootUser, .saved = rootUser, .fileSystem = rootUser}},
    {.what = "a stranger's set-user-ID program takes the lock",
     .locker = rootUser,
     .taker = rootUser,
     .holder = rootUser,
     .hand = keptByTaker,
     .fileOwner = rootUser,
     .counts = false,
     .users = {.mixed = true, .real = unprivileged, .effective = rootUser, .saved = rootUser, .fileSystem = rootUser}},
    {.what = "a stranger's saved user",
     .locker = rootUser,
     .taker = rootUser,
     .holder = rootUser,
     .hand = leftToAChild,
     .fileOwner = rootUser,
     .counts = false,
     .users = {.mixed = true, .real = rootUser, .effective = rootUser, .saved = unprivileged, .fileSystem = rootUser}},
    {.what = "a stranger's file-system user",
     .locker = rootUser,
     .taker = rootUser,
     .holder = rootUser,
     .hand = leftToAChild,
     .fileOwner = rootUser,
     .counts = false,
     .users = {.mixed = true, .real = rootUser, .effective = rootUser, .saved = rootUser, .fileSystem = unprivileged}},
    {.what = "root's program acting as a stranger",
     .locker = rootUser,
     .taker = rootUser,
     .holder = rootUser,
     .hand = leftToAChild,
     .fileOwner = rootUser,
     .counts = false,
     .users =
         {.mixed = true, .real = rootUser, .effective = unprivileged, .saved = rootUser, .fileSystem = unprivileged}},
    // A set-user-ID program that the file's owner started counts, named
    // by the owner who started it.
    {.what = "a set-user-ID program of the file owner's",
     .locker = rootUser,
     .taker = rootUser,
     .holder = rootUser,
     .hand = leftToAChild,
     .fileOwner = unprivileged,
     .counts = true,
     .users = {.mixed = true, .real = unprivileged, .effective = rootUser, .saved = rootUser, .fileSystem = rootUser}},
    // Where its open files cannot be seen, the taker is judged by the same
    // rule.
    {.what = "a stranger's set-user-ID program takes the lock, seen by an ordinary user",
     .locker = unprivileged,
     .taker = rootUser,
     .holder = rootUser,
     .hand = keptByTaker,
     .fileOwner = rootUser,
     .counts = false,
     .users = {.mixed = true, .real = nameless, .effective = rootUser, .saved = rootUser, .fileSystem = rootUser}},
};

// What a lockForEditing run gave, and the refusal it would show.
struct Attempt {
    bool ran;
    LockResult lock;
    std::string refusal;
    int leftOpen = 0;  // descriptors still open after the lock was given up
};

int openDescriptors() { return static_cast<int>(namesIn("/proc/self/fd").size()); }

Attempt tryToLock(const std::string& path) {
    int before = openDescriptors();
    SettingsFile file{};
    findSettingsFile(path.c_str(), file);
    Attempt attempt{true, lockForEditing(file), ""};
    if (hasFailed(attempt.lock)) attempt.refusal = refusalText(path.c_str(), attempt.lock);
    releaseEditLock();
    closeSettingsFile(file);
    attempt.leftOpen = openDescriptors() - before;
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

// The holder, root, takes the users of the case (and is then, as such a
// process is, not dumpable: its open files are root's to see).
void takeUsers(const Users& users) {
    if (!users.mixed) return;
    if (setresuid(idOf(users.real), idOf(users.effective), idOf(users.saved)) != 0) _exit(126);
    setfsuid(idOf(users.fileSystem));
    if (static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != idOf(users.fileSystem)) _exit(126);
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
        takeUsers(c.users);
        close(become[0]);
        close(become[1]);
        waitForRelease(release[0]);
    }
    if (c.hand == keptByTaker) takeUsers(c.users);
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
    bool others = c.locker != theTestUser || c.taker != theTestUser || c.holder != theTestUser ||
                  c.fileOwner != theTestUser || c.users.mixed;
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
    EXPECT_EQ(hasFailed(attempt.lock), c.counts) << attempt.lock.reason;
    // Whatever the look through the processes found, it left nothing open.
    EXPECT_EQ(attempt.leftOpen, 0);
    if (!c.counts) return;
    EXPECT_EQ(attempt.lock.holder, holder);
    // Named by the user who started it.
    uid_t starter = idOf(c.users.mixed ? c.users.real : c.holder);
    EXPECT_EQ(attempt.lock.user, starter);
    EXPECT_STREQ(attempt.lock.program, holderName);
    const struct passwd* entry = getpwuid(starter);
    std::string user = entry != nullptr ? entry->pw_name : std::to_string(starter);
    // An ordinary user sees the open files of its own processes alone:
    // another user's holder is the taker, told as far as can be told.
    bool unseen = c.locker == unprivileged && starter != unprivilegedId;
    EXPECT_EQ(attempt.lock.unseen, unseen);
    std::string asFarAsCanBeTold =
        ", as far as can be told: a process of that number took the lock, and this user "
        "cannot see whether it still holds it (root can, in /proc/" +
        std::to_string(holder) + "/fdinfo)";
    EXPECT_EQ(attempt.refusal, "pxsetup: " + std::string(c.byLink ? viaLink : locked) +
                                   "/PX.DAT is being edited by lock?holder (process " + std::to_string(holder) +
                                   ", user " + user + ")" + (unseen ? asFarAsCanBeTold : "") +
                                   "; nothing was written\n");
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
                return !hasFailed(attempt.lock) ? std::string("locked") : attempt.refusal;
            });
        }
        close(release[1]);
        if (taker > 0) waitpid(taker, nullptr, 0);
        if (answer.skipped) GTEST_SKIP() << answer.trouble;
        ASSERT_TRUE(answer.finished) << answer.trouble;
        EXPECT_EQ(answer.text, c.told);
    }
}

// ---- The marker: a run that goes on under a stranger's lock keeps out
// every later run whose lock counts, after the stranger has let go too.

// A process of the stranger's that holds the lock, the marker or both on
// the directory until release is closed; -1 when it could not take them.
pid_t strangerHolds(const std::string& directory, Who stranger, bool lock, bool marker, int release[2]) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        becomeUser(stranger);
        int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
        struct flock record {};
        record.l_type = F_RDLCK;
        record.l_whence = SEEK_SET;
        record.l_start = 1;
        record.l_len = 1;
        if (handle < 0 || (lock && flock(handle, LOCK_EX | LOCK_NB) != 0) ||
            (marker && fcntl(handle, F_SETLK, &record) != 0))
            _exit(127);
        if (write(ready[1], "r", 1) != 1) _exit(127);
        waitForRelease(release[0]);
    }
    close(ready[1]);
    char byte = 0;
    bool holds = child > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    return holds ? child : -1;
}

// A run of the lock in a process of its own, as who, named pxsetup, that
// then reads the file as the editor does (every read opens and closes the
// directory again, which would drop a record lock of the process's own)
// and holds what it took until released.
struct HeldRun {
    pid_t pid = -1;
    bool locked = false;
    int release = -1;
};

HeldRun startRun(const std::string& path, Who who) {
    int told[2], release[2];
    if (pipe2(told, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return HeldRun{};
    pid_t child = fork();
    if (child == 0) {
        close(told[0]);
        close(release[1]);
        becomeUser(who);
        prctl(PR_SET_NAME, "pxsetup");
        SettingsFile file{};
        findSettingsFile(path.c_str(), file);
        char locked = hasFailed(lockForEditing(file)) ? 0 : 1;
        ConfigRecord record{};
        for (int read = 0; read < 3; read++) loadConfig(file, record);
        if (write(told[1], &locked, 1) != 1) _exit(127);
        waitForRelease(release[0]);
    }
    close(told[1]);
    close(release[0]);
    char locked = 0;
    HeldRun run{child, child > 0 && read(told[0], &locked, 1) == 1 && locked == 1, release[1]};
    close(told[0]);
    return run;
}

void endRun(HeldRun& run) {
    if (run.release >= 0) close(run.release);
    if (run.pid > 0) waitpid(run.pid, nullptr, 0);
    run = HeldRun{};
}

std::string userName(uid_t user) {
    const struct passwd* entry = getpwuid(user);
    return entry != nullptr ? entry->pw_name : std::to_string(user);
}

struct MarkerCase {
    const char* what;
    Who first;     // runs first, under the stranger's lock
    Who stranger;  // holds the lock when the first run starts
    Who fileOwner;
    bool strangerLetsGo;  // before the second run
    Who second;
};

void PrintTo(const MarkerCase& c, std::ostream* out) { *out << c.what; }

const MarkerCase markerCases[] = {
    // The second run takes the lock at once, and finds the first's marker.
    {"the stranger lets go of the lock", rootUser, unprivileged, rootUser, true, rootUser},
    // The second run goes on under the stranger's lock too, and finds it.
    {"the stranger keeps the lock", rootUser, unprivileged, rootUser, false, rootUser},
    {"the stranger lets go, then the file's owner comes", rootUser, nameless, unprivileged, true, unprivileged},
    // An ordinary user sees another process's marker by its status alone.
    {"the stranger lets go, between two runs of an ordinary user", unprivileged, nameless, unprivileged, true,
     unprivileged},
    {"the stranger keeps the lock, between two runs of an ordinary user", unprivileged, nameless, unprivileged, false,
     unprivileged},
};

class MarkerOfARun : public InFreshDirectory, public ::testing::WithParamInterface<MarkerCase> {};
class MarkerUnderAStrangersLock : public InFreshDirectory {};

TEST_P(MarkerOfARun, KeepsOutTheNextRunWhateverTheStrangerDoes) {
    const MarkerCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "the stranger is another user";
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    const std::string path = directory + "/PX.DAT";
    writeBytes(path, pxDatBytes({}, 7, 9));
    ASSERT_EQ(chown(path.c_str(), idOf(c.fileOwner), idOf(c.fileOwner)), 0);
    int release[2];
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    pid_t stranger = strangerHolds(directory, c.stranger, true, false, release);
    close(release[0]);
    ASSERT_GT(stranger, 0) << "the stranger did not take the lock";
    HeldRun first = startRun(path, c.first);
    // Killed: a pipe would not tell it, the first run's process holds a
    // copy of it.
    if (c.strangerLetsGo) {
        kill(stranger, SIGKILL);
        waitpid(stranger, nullptr, 0);
    }
    Attempt second = c.second == unprivileged ? tryToLockUnprivileged(path) : tryToLock(path);
    // Once the first run has ended, the next one is let in.
    pid_t firstPid = first.pid;
    bool firstWentOn = first.locked;
    endRun(first);
    Attempt after = c.second == unprivileged ? tryToLockUnprivileged(path) : tryToLock(path);
    if (!c.strangerLetsGo) {
        kill(stranger, SIGKILL);
        waitpid(stranger, nullptr, 0);
    }
    close(release[1]);

    ASSERT_GT(firstPid, 0);
    EXPECT_TRUE(firstWentOn) << "a stranger's lock kept the first run out";
    ASSERT_TRUE(second.ran);
    EXPECT_TRUE(hasFailed(second.lock));
    EXPECT_EQ(second.lock.holder, firstPid);
    EXPECT_EQ(second.refusal, "pxsetup: " + path + " is being edited by pxsetup (process " + std::to_string(firstPid) +
                                  ", user " + userName(idOf(c.first)) + "); nothing was written\n");
    ASSERT_TRUE(after.ran);
    EXPECT_FALSE(hasFailed(after.lock)) << after.refusal;
}

INSTANTIATE_TEST_SUITE_P(Markers, MarkerOfARun, ::testing::ValuesIn(markerCases), nameOfCase);

// A marker of the stranger's own, with the lock or alone, keeps no one
// out: the stranger may take it as it may take the lock.
TEST_F(MarkerUnderAStrangersLock, StrangerTakesTheMarkerToo) {
    if (geteuid() != 0) GTEST_SKIP() << "the stranger is another user";
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    const std::string path = directory + "/PX.DAT";
    writeBytes(path, pxDatBytes({}, 7, 9));
    struct Case {
        const char* what;
        bool lock;
    };
    for (const Case& c : {Case{"the lock and the marker", true}, Case{"the marker alone", false}}) {
        SCOPED_TRACE(c.what);
        int release[2];
        ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
        pid_t stranger = strangerHolds(directory, unprivileged, c.lock, true, release);
        close(release[0]);
        Attempt attempt = stranger > 0 ? tryToLock(path) : Attempt{false, {}, ""};
        close(release[1]);
        if (stranger > 0) waitpid(stranger, nullptr, 0);
        ASSERT_GT(stranger, 0) << "the stranger did not take them";
        ASSERT_TRUE(attempt.ran);
        EXPECT_FALSE(hasFailed(attempt.lock)) << attempt.refusal;
    }
}

// Where no record lock can be had, a run under a stranger's lock goes on
// as without the marker.
TEST_F(MarkerUnderAStrangersLock, FileSystemWithoutRecordLocksGoesOnWithoutIt) {
    if (geteuid() != 0) GTEST_SKIP() << "the stranger is another user";
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    const std::string path = directory + "/PX.DAT";
    writeBytes(path, pxDatBytes({}, 7, 9));
    int release[2];
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    pid_t stranger = strangerHolds(directory, unprivileged, true, false, release);
    close(release[0]);
    ASSERT_GT(stranger, 0) << "the stranger did not take the lock";
    ChildAnswer answer = runInChild({.noRecordLocks = true}, [&] {
        SettingsFile file{};
        findSettingsFile(path.c_str(), file);
        bool locked = !hasFailed(lockForEditing(file));
        // What the system's table of locks shows of this process.
        std::string marks;
        std::FILE* table = std::fopen("/proc/locks", "r");
        char line[256];
        struct stat info {};
        stat(directory.c_str(), &info);
        while (table != nullptr && std::fgets(line, sizeof line, table) != nullptr)
            if (markerHolderOf(line, info.st_dev, info.st_ino) == getpid()) marks = ", a marker";
        if (table != nullptr) std::fclose(table);
        return std::string(locked ? "goes on" : "refused") + marks;
    });
    close(release[1]);
    waitpid(stranger, nullptr, 0);
    if (answer.skipped) GTEST_SKIP() << answer.trouble;
    ASSERT_TRUE(answer.finished) << answer.trouble;
    EXPECT_EQ(answer.text, "goes on");
}

}  // namespace
