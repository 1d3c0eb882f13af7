#include "setup/session/edit_lock.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/directory_entries.h"
#include "common/held_directory.h"
#include "platform/text/shown_name.h"
#include "setup/session/lock_marker.h"
#include "setup/settings/settings_file.h"

namespace {

// The locked directory as the system's lock lines name it.
struct LockedFile {
    dev_t device;
    ino_t inode;
};

// One lock as the system's tables of locks write it (a line of
// /proc/locks, or what follows "lock:" on a line of an open file's entry):
// "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF", the device's major
// and minor in hex, the inode, the first and last byte in decimal. A
// waiter ("1: -> FLOCK ...") holds nothing and is no lock here.
struct LockLine {
    char kind[16];    // FLOCK (whole file), POSIX (record), OFDLCK, LEASE...
    char access[16];  // READ, WRITE
    long pid;         // the process that took it
    unsigned major, minor;
    unsigned long long inode;
    unsigned long long first;
    char last[24];  // a number, or EOF
};

bool readLockLine(const char* line, LockLine& lock) {
    return std::sscanf(line, "%*d: %15s %*s %15s %ld %x:%x:%llu %llu %23s", lock.kind, lock.access, &lock.pid,
                       &lock.major, &lock.minor, &lock.inode, &lock.first, lock.last) == 8 &&
           std::strcmp(lock.kind, "->") != 0;
}

bool lockLineOnFile(const LockLine& lock, dev_t device, ino_t inode) {
    return lock.major == ::major(device) && lock.minor == ::minor(device) && lock.inode == inode;
}

// One lock line of an open file's entry: "lock:\t1: FLOCK  ADVISORY  WRITE
// 4242 08:01:1234 0 EOF". Only a whole-file lock keeps out the whole-file
// lock that is asked for; a record lock (POSIX, OFDLCK) does not.
bool lockLineOn(const char* line, dev_t device, ino_t inode) {
    LockLine lock;
    return std::strncmp(line, "lock:", 5) == 0 && readLockLine(line + 5, lock) &&
           std::strcmp(lock.kind, "FLOCK") == 0 && lockLineOnFile(lock, device, inode);
}

// Reads what fits of a file of a process's directory in /proc, named
// relative to that open directory; the count read, -1 when it cannot be.
ssize_t readProcessFile(int process, const char* name, char* buffer, size_t capacity) {
    int handle = openat(process, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (handle < 0) return -1;
    size_t count = 0;
    ssize_t got = 0;
    while (count < capacity && (got = read(handle, buffer + count, capacity - count)) > 0)
        count += static_cast<size_t>(got);
    close(handle);
    return got < 0 ? -1 : static_cast<ssize_t>(count);
}

// The lines of locks come right after the four first lines of an entry
// (pos, flags, mnt_id, ino), and a whole-file lock before any record lock.
constexpr size_t entryCapacity = 4096;

// What a look at one process's open files tells of the lock.
enum Sight : uint8_t {
    holdsIt,
    holdsItNot,
    cannotSee,  // its open files may not be read: another user's, when not root
};

// Does the process (its open directory in /proc) hold the lock on locked?
Sight lookAtProcess(int process, const LockedFile& locked) {
    Sight sight = holdsItNot;
    char text[entryCapacity];
    WalkEnd end = walkEntries(process, "fdinfo", [&](int entries, const ListedEntry& entry) {
        ssize_t count = readProcessFile(entries, entry.name, text, sizeof text);
        // A file closed meanwhile holds nothing; one that may not be read
        // may hold it.
        if (count < 0 && (errno == EACCES || errno == EPERM)) sight = cannotSee;
        if (count > 0 && fdinfoHoldsLock(text, static_cast<size_t>(count), locked.device, locked.inode)) {
            sight = holdsIt;
            return false;
        }
        return true;
    });
    return end.opened ? sight : cannotSee;
}

// A user whose lock counts: the running user, the owner of the file, root.
bool userCounts(uid_t user, uid_t fileOwner) { return user == geteuid() || user == 0 || user == fileOwner; }

// A process's lock counts when every user it runs as is one of those. A
// stranger may hand the lock to a set-user-ID program (su waiting on the
// stranger's pipe for a password): that process runs as root, but its real
// user, who started it, is the stranger, who has made it hold the lock.
bool usersCount(const ProcessUsers& users, uid_t fileOwner) {
    return userCounts(users.real, fileOwner) && userCounts(users.effective, fileOwner) &&
           userCounts(users.saved, fileOwner) && userCounts(users.fileSystem, fileOwner);
}

// Does the process (its open directory in /proc) run as users whose lock
// counts? real: the user who started it, as the refusal names it.
bool processCounts(int process, uid_t fileOwner, uid_t& real) {
    char text[entryCapacity];
    ssize_t count = readProcessFile(process, "status", text, sizeof text);
    ProcessUsers users{};
    if (count <= 0 || !statusUsers(text, static_cast<size_t>(count), users)) return false;
    real = users.real;
    return usersCount(users, fileOwner);
}

// The holder as the refusal names it: its process, the user who started
// it and its program.
void nameHolder(int process, long pid, uid_t user, LockResult& lock) {
    lock.holder = pid;
    lock.user = user;
    lock.unseen = false;
    ssize_t count = readProcessFile(process, "comm", lock.program, sizeof lock.program - 1);
    if (count < 0) count = 0;
    // The system ends the name with a new line of its own.
    if (count > 0 && lock.program[count - 1] == '\n') count--;
    lock.program[count] = 0;
}

// The first process that a line of the system's table of locks
// (/proc/locks) names by pidOf (a pid, 0 for none) and that chosen takes;
// 0 when there is none.
template <class Choice>
long findInLockTable(int proc, const LockedFile& locked, long (*pidOf)(const char*, dev_t, ino_t), Choice chosen) {
    int handle = openat(proc, "locks", O_RDONLY | O_CLOEXEC);
    FILE* table = handle >= 0 ? fdopen(handle, "r") : nullptr;
    if (table == nullptr) {
        if (handle >= 0) close(handle);
        return 0;
    }
    char line[256];
    long found = 0;
    while (found == 0 && std::fgets(line, sizeof line, table) != nullptr) {
        long pid = pidOf(line, locked.device, locked.inode);
        if (pid > 0 && chosen(pid)) found = pid;
    }
    std::fclose(table);
    return found;
}

// The process that took a whole-file lock on the directory: not
// necessarily one that still holds it (it may have left the lock to a
// child and gone).
long findTaker(int proc, const LockedFile& locked) {
    return findInLockTable(proc, locked, lockTakerOf, [](long) { return true; });
}

// Opens a process's directory in /proc and finds its owner (the effective
// user of the process); -1 when there is no such process.
int openProcess(int proc, const char* pid, uid_t& user) {
    int process = openat(proc, pid, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    struct stat owner;
    if (process >= 0 && fstat(process, &owner) != 0) {
        close(process);
        process = -1;
    }
    if (process >= 0) user = owner.st_uid;
    return process;
}

bool isProcessId(const char* name) {
    if (*name == 0) return false;
    for (const char* c = name; *c != 0; c++)
        if (*c < '0' || *c > '9') return false;
    return true;
}

// Looks through the processes whose lock would count for a holder of it,
// and names it in lock; takerSeen tells whether the taker's open files
// were seen (so that it is known whether it holds the lock).
bool findHolderThatCounts(int proc, const LockedFile& locked, uid_t fileOwner, long taker, LockResult& lock,
                          bool& takerSeen) {
    bool found = false;
    walkEntries(proc, ".", [&](int, const ListedEntry& entry) {
        uid_t owner = 0;
        int process = isProcessId(entry.name) ? openProcess(proc, entry.name, owner) : -1;
        if (process < 0) return true;
        long pid = std::strtol(entry.name, nullptr, 10);
        // Only a process whose lock would count is looked into: the owner
        // of its directory is its effective user (a stranger's process is
        // the stranger's), its status names the rest. So the open files of
        // a stranger's processes, however many, cost nothing.
        uid_t real = 0;
        bool mayCount = userCounts(owner, fileOwner) && processCounts(process, fileOwner, real);
        Sight sight = mayCount ? lookAtProcess(process, locked) : holdsItNot;
        if (pid == taker && sight != cannotSee) takerSeen = true;
        found = sight == holdsIt;
        if (found) nameHolder(process, pid, real, lock);
        close(process);
        return !found;
    });
    return found;
}

// A taker whose open files may not be seen may still hold the lock: it
// counts while it lives and runs as users whose lock counts.
bool takerCounts(int proc, long taker, uid_t fileOwner, LockResult& lock) {
    char pid[32];
    std::snprintf(pid, sizeof pid, "%ld", taker);
    uid_t user = 0;
    int process = taker > 0 ? openProcess(proc, pid, user) : -1;
    if (process < 0) return false;
    uid_t real = 0;
    bool counts = processCounts(process, fileOwner, real);
    if (counts) {
        nameHolder(process, taker, real, lock);
        lock.unseen = true;
    }
    close(process);
    return counts;
}

// The text of a file of /proc, whole, however long (the table of mounts
// of a machine with many of them runs to megabytes); empty when it cannot
// be read.
std::string readWholeProcFile(int proc, const char* name) {
    std::string text;
    int handle = openat(proc, name, O_RDONLY | O_CLOEXEC);
    if (handle < 0) return text;
    char buffer[8192];
    for (ssize_t got; (got = read(handle, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    close(handle);
    return text;
}

// The device of the open directory as the lock lines name it: the one of
// the mount it was opened on, from its entry in this process's table of
// open files and the system's table of mounts.
dev_t lockLineDevice(int proc, int handle, dev_t given) {
    char name[48];
    std::snprintf(name, sizeof name, "self/fdinfo/%d", handle);
    char entry[entryCapacity];
    ssize_t count = readProcessFile(proc, name, entry, sizeof entry);
    if (count <= 0) return given;
    std::string mounts = readWholeProcFile(proc, "self/mountinfo");
    return lockDeviceOf(entry, static_cast<size_t>(count), mounts.data(), mounts.size(), given);
}

// The system's table of processes, and the locked directory as its lock
// lines name it. proc is -1 without such a table: then a stranger's lock
// cannot be told from the user's own, and no marker can be seen.
struct LockView {
    int proc;
    LockedFile locked;
    uid_t fileOwner;
};

LockView viewLocks(int handle, uid_t fileOwner) {
    LockView view{open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC), {}, fileOwner};
    // A /proc that is no such table (the empty directory of a system that
    // has not mounted it) is none.
    struct statfs system;
    struct stat directory;
    if (view.proc >= 0 &&
        (fstatfs(view.proc, &system) != 0 || system.f_type != PROC_SUPER_MAGIC || fstat(handle, &directory) != 0)) {
        close(view.proc);
        view.proc = -1;
    }
    if (view.proc >= 0) view.locked = {lockLineDevice(view.proc, handle, directory.st_dev), directory.st_ino};
    return view;
}

// Does the lock held on the open directory keep this run out? It counts
// when one of the processes that hold it runs as users whose lock counts;
// where their open files cannot be seen, when the process that took it
// still lives and runs as such users. Without the table of processes any
// lock counts, its holder not known.
bool lockCounts(const LockView& view, LockResult& lock) {
    if (view.proc < 0) return true;
    long taker = findTaker(view.proc, view.locked);
    bool takerSeen = false;
    return findHolderThatCounts(view.proc, view.locked, view.fileOwner, taker, lock, takerSeen) ||
           (!takerSeen && takerCounts(view.proc, taker, view.fileOwner, lock));
}

// Does another process whose lock counts hold a marker on the directory?
// It is named in lock. Its number is the one of a live process: a marker
// goes with its holder.
bool markerOfAnother(const LockView& view, LockResult& lock) {
    if (view.proc < 0) return false;
    long self = getpid();
    auto counts = [&](long pid) {
        char name[32];
        std::snprintf(name, sizeof name, "%ld", pid);
        uid_t owner = 0, real = 0;
        int process = pid != self ? openProcess(view.proc, name, owner) : -1;
        bool found = process >= 0 && userCounts(owner, view.fileOwner) && processCounts(process, view.fileOwner, real);
        if (found) nameHolder(process, pid, real, lock);
        if (process >= 0) close(process);
        return found;
    };
    return findInLockTable(view.proc, view.locked, markerHolderOf, counts) > 0;
}

constexpr int lockedDirectories = 2;  // the file's own, and the one its link leads to
int lockHandles[lockedDirectories] = {-1, -1};
LockMarker lockMarkers[lockedDirectories];
int lockCount = 0;

// The flock is this run's: it goes on with it, unless a run whose lock
// counts went on with a marker before (under a stranger's lock, let go
// since). Closing the handle gives the flock back.
bool keepFlock(int handle, const LockView& view, LockResult& lock) {
    if (markerOfAnother(view, lock)) {
        close(handle);
        return false;
    }
    lockHandles[lockCount++] = handle;
    return true;
}

// Two runs whose lock counts never both go on. A run goes on holding the
// flock or a marker, never neither where both can be had, and looks for
// the other's only after it holds its own: a run with the flock looks for
// markers after taking it; a run with a marker looks for markers, and then
// for the flock's holder, after placing it. Of two runs, the one that
// looks last sees what the other holds (both hold theirs until they end)
// and is refused; when both look at once, both may be refused, never both
// let in. Flock against flock is the flock's own exclusion.
bool takeLock(int handle, const LockView& view, LockResult& lock) {
    if (flock(handle, LOCK_EX | LOCK_NB) == 0) return keepFlock(handle, view, lock);
    // A file system without such locks: no lock, no refusal (the save
    // still finds a file changed meanwhile).
    if (errno != EWOULDBLOCK) {
        close(handle);
        return true;
    }
    if (lockCounts(view, lock)) {
        close(handle);
        return false;
    }
    // The holder's lock does not count: this run goes on without it, and
    // marks that it does. Where no marker can be had (a file system without
    // record locks), it goes on without either.
    LockMarker& marker = lockMarkers[lockCount];
    if (!placeMarker(handle, marker)) {
        close(handle);
        return true;
    }
    bool refused = markerOfAnother(view, lock);
    if (!refused && flock(handle, LOCK_EX | LOCK_NB) == 0) {
        removeMarker(marker);
        return keepFlock(handle, view, lock);
    }
    // The lock may have passed to a holder whose lock counts meanwhile.
    refused = refused || lockCounts(view, lock);
    if (refused) {
        removeMarker(marker);
        close(handle);
        return false;
    }
    lockHandles[lockCount++] = handle;
    return true;
}

// Locks one directory; false when a lock that counts is held on it (lock
// then names its holder).
bool lockDirectory(int directory, uid_t fileOwner, LockResult& lock) {
    int handle = directory >= 0 ? openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    // A directory that cannot be opened (no read permission) cannot be
    // locked; the editor then works without the lock.
    if (handle < 0) return true;
    LockView view = viewLocks(handle, fileOwner);
    bool goesOn = takeLock(handle, view, lock);
    if (view.proc >= 0) close(view.proc);
    return goesOn;
}

bool sameDirectory(int a, int b) {
    struct stat one, other;
    return fstat(a, &one) == 0 && fstat(b, &other) == 0 && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The holder's user by its name, else by its number.
void nameUser(char* to, size_t capacity, uid_t user) {
    const struct passwd* entry = getpwuid(user);
    if (entry != nullptr && entry->pw_name != nullptr && entry->pw_name[0] != 0)
        std::snprintf(to, capacity, "%s", entry->pw_name);
    else
        std::snprintf(to, capacity, "%lu", static_cast<unsigned long>(user));
}

}  // namespace

bool fdinfoHoldsLock(const char* text, size_t length, dev_t device, ino_t inode) {
    for (size_t start = 0; start < length;) {
        const char* end = static_cast<const char*>(std::memchr(text + start, '\n', length - start));
        if (end == nullptr) return false;  // a line cut short
        size_t lineLength = static_cast<size_t>(end - (text + start));
        char line[128];
        if (lineLength < sizeof line) {
            std::memcpy(line, text + start, lineLength);
            line[lineLength] = 0;
            if (lockLineOn(line, device, inode)) return true;
        }
        start += lineLength + 1;
    }
    return false;
}

long lockTakerOf(const char* line, dev_t device, ino_t inode) {
    LockLine lock;
    bool taker =
        readLockLine(line, lock) && std::strcmp(lock.kind, "FLOCK") == 0 && lockLineOnFile(lock, device, inode);
    return taker && lock.pid > 0 ? lock.pid : 0;
}

long markerHolderOf(const char* line, dev_t device, ino_t inode) {
    LockLine lock;
    char last[24];
    std::snprintf(last, sizeof last, "%lld", static_cast<long long>(markerByte));
    bool marker = readLockLine(line, lock) && std::strcmp(lock.kind, "POSIX") == 0 &&
                  std::strcmp(lock.access, "READ") == 0 && lock.first == static_cast<unsigned long long>(markerByte) &&
                  std::strcmp(lock.last, last) == 0 && lockLineOnFile(lock, device, inode);
    return marker && lock.pid > 0 ? lock.pid : 0;
}

bool mountinfoLineDevice(const char* line, long mount, dev_t& device) {
    long id = -1;
    unsigned major = 0, minor = 0;
    if (std::sscanf(line, "%ld %*d %u:%u", &id, &major, &minor) != 3 || id != mount) return false;
    device = makedev(major, minor);
    return true;
}

bool statusUsers(const char* text, size_t length, ProcessUsers& users) {
    constexpr char field[] = "Uid:";
    for (size_t start = 0; start < length;) {
        const char* end = static_cast<const char*>(std::memchr(text + start, '\n', length - start));
        if (end == nullptr) return false;  // a line cut short
        size_t lineLength = static_cast<size_t>(end - (text + start));
        if (std::strncmp(text + start, field, sizeof field - 1) != 0) {
            start += lineLength + 1;
            continue;
        }
        char line[96];
        if (lineLength >= sizeof line) return false;
        std::memcpy(line, text + start, lineLength);
        line[lineLength] = 0;
        // Four numbers, each after a tab, and nothing else.
        uid_t* const each[] = {&users.real, &users.effective, &users.saved, &users.fileSystem};
        const char* at = line + sizeof field - 1;
        for (uid_t* user : each) {
            if (*at != '\t' || at[1] < '0' || at[1] > '9') return false;
            char* after = nullptr;
            errno = 0;
            unsigned long long number = std::strtoull(at + 1, &after, 10);
            if (errno != 0 || number >= static_cast<uid_t>(-1)) return false;
            *user = static_cast<uid_t>(number);
            at = after;
        }
        return *at == 0;
    }
    return false;
}

long fdinfoMount(const char* text, size_t length) {
    constexpr char field[] = "mnt_id:";
    for (size_t start = 0; start < length;) {
        const char* end = static_cast<const char*>(std::memchr(text + start, '\n', length - start));
        if (end == nullptr) return -1;  // a line cut short
        size_t lineLength = static_cast<size_t>(end - (text + start));
        char line[64];
        if (lineLength < sizeof line && std::strncmp(text + start, field, sizeof field - 1) == 0) {
            std::memcpy(line, text + start, lineLength);
            line[lineLength] = 0;
            char* after = nullptr;
            long mount = std::strtol(line + sizeof field - 1, &after, 10);
            if (after != line + sizeof field - 1 && *after == 0 && mount >= 0) return mount;
            return -1;
        }
        start += lineLength + 1;
    }
    return -1;
}

dev_t lockDeviceOf(const char* fdinfo, size_t fdinfoLength, const char* mountinfo, size_t mountinfoLength,
                   dev_t given) {
    long mount = fdinfoMount(fdinfo, fdinfoLength);
    if (mount < 0) return given;
    for (size_t start = 0; start < mountinfoLength;) {
        const char* end = static_cast<const char*>(std::memchr(mountinfo + start, '\n', mountinfoLength - start));
        size_t lineLength = end != nullptr ? static_cast<size_t>(end - (mountinfo + start)) : mountinfoLength - start;
        // The numbers at the start of the line are all that is read of it.
        char line[64];
        size_t kept = lineLength < sizeof line - 1 ? lineLength : sizeof line - 1;
        std::memcpy(line, mountinfo + start, kept);
        line[kept] = 0;
        dev_t device = given;
        if (end != nullptr && mountinfoLineDevice(line, mount, device)) return device;
        start += lineLength + 1;
    }
    return given;
}

Failure refusalOf(const LockResult& lock) {
    char process[160] = "";
    if (lock.holder > 0) {
        char user[96];
        nameUser(user, sizeof user, lock.user);
        std::snprintf(process, sizeof process, " (process %ld, user %s)", lock.holder, user);
    }
    // The reason is made inert where it is made: the program's name and
    // the user's are the holder's choice.
    return failureBecause(EWOULDBLOCK, "it is being edited by %s%s",
                          lock.program[0] != 0 ? lock.program : "another program", process);
}

void tellLockRefused(std::FILE* out, const SettingsFile& file, const LockResult& lock, const char* after) {
    std::fputs("pxsetup: ", out);
    writeShownName(out, file.shown);
    // The reason says "it" of the file: here its name takes that place.
    std::fputs(lock.reason + 2, out);
    // How sure the holder is, after who it is.
    if (lock.holder > 0 && lock.unseen)
        std::fprintf(out,
                     ", as far as can be told: a process of that number took the lock, and this user cannot see "
                     "whether it still holds it (root can, in /proc/%ld/fdinfo)",
                     lock.holder);
    std::fprintf(out, "%s\n", after);
}

void releaseEditLock() {
    for (LockMarker& marker : lockMarkers) removeMarker(marker);
    for (int& handle : lockHandles) {
        if (handle >= 0) close(handle);
        handle = -1;
    }
    lockCount = 0;
}

LockResult lockForEditing(const SettingsFile& file) {
    LockResult result{};
    if (lockCount > 0 || file.directory < 0) return result;
    // The owner of the file (through a trusted link), else of its directory.
    HeldDirectory target = holdDirectoryOf(file.directory, file.name, followTrustedLinks, file.bound);
    struct stat info;
    uid_t owner = geteuid();
    if ((target.handle >= 0 && fstatat(target.handle, target.name, &info, AT_SYMLINK_NOFOLLOW) == 0) ||
        fstat(file.directory, &info) == 0)
        owner = info.st_uid;
    bool locked = lockDirectory(file.directory, owner, result);
    // A link into another directory: an editor there edits the same file.
    if (locked && target.handle >= 0 && !sameDirectory(file.directory, target.handle)) {
        locked = lockDirectory(target.handle, owner, result);
        if (!locked) releaseEditLock();
    }
    if (target.handle >= 0) close(target.handle);
    if (!locked) passOn(result, refusalOf(result));
    return result;
}
