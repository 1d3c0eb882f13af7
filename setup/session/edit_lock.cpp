#include "setup/session/edit_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/held_directory.h"
#include "common/shown_name.h"
#include "setup/settings/settings_file.h"

namespace {

// The process that holds a whole-file lock on the directory, as the system's
// table of locks names it ("1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF").
long findHolder(const struct stat& locked) {
    FILE* table = std::fopen("/proc/locks", "re");
    if (table == nullptr) return 0;
    char line[256];
    long holder = 0;
    while (holder == 0 && std::fgets(line, sizeof line, table) != nullptr) {
        if (std::strstr(line, "->") != nullptr) continue;  // a waiter, not the holder
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(line, "%*d: FLOCK %*s %*s %ld %x:%x:%lu", &pid, &major, &minor, &inode) != 4) continue;
        if (major == ::major(locked.st_dev) && minor == ::minor(locked.st_dev) && inode == locked.st_ino)
            holder = pid;
    }
    std::fclose(table);
    return holder;
}

// Does the holder's lock count: is the process the running user's, the
// file owner's or root's? One the system does not show counts too.
bool lockCounts(long pid, uid_t fileOwner) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld", pid);
    struct stat process;
    if (pid <= 0 || stat(path, &process) != 0) return true;
    return process.st_uid == geteuid() || process.st_uid == 0 || process.st_uid == fileOwner;
}

constexpr int lockedDirectories = 2;  // the file's own, and the one its link leads to
int lockHandles[lockedDirectories] = {-1, -1};
int lockCount = 0;

// Locks one directory; false when a lock that counts is held on it.
bool lockDirectory(int directory, uid_t fileOwner, long& holder) {
    int handle = directory >= 0 ? openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    // A directory that cannot be opened (no read permission) cannot be
    // locked; the editor then works without the lock.
    if (handle < 0) return true;
    struct stat info;
    bool known = fstat(handle, &info) == 0;
    if (flock(handle, LOCK_EX | LOCK_NB) == 0) {
        lockHandles[lockCount++] = handle;
        return true;
    }
    bool taken = errno == EWOULDBLOCK;
    long pid = taken && known ? findHolder(info) : 0;
    close(handle);
    // A file system without such locks, or a stranger's lock: no lock, no
    // refusal (the save still finds a file changed meanwhile).
    if (!taken || !lockCounts(pid, fileOwner)) return true;
    holder = pid;
    return false;
}

bool sameDirectory(int a, int b) {
    struct stat one, other;
    return fstat(a, &one) == 0 && fstat(b, &other) == 0 && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}  // namespace

void tellLockRefused(std::FILE* out, const SettingsFile& file, const LockResult& lock, const char* after) {
    std::fputs("pxsetup: ", out);
    writeShownName(out, file.shown);
    std::fputs(" is being edited by another pxsetup", out);
    if (lock.holder > 0) std::fprintf(out, " (process %ld)", lock.holder);
    std::fprintf(out, "%s\n", after);
}

void releaseEditLock() {
    for (int& handle : lockHandles) {
        if (handle >= 0) close(handle);
        handle = -1;
    }
    lockCount = 0;
}

LockResult lockForEditing(const SettingsFile& file) {
    LockResult result{true, 0};
    if (lockCount > 0 || file.directory < 0) return result;
    // The owner of the file (through a trusted link), else of its directory.
    HeldDirectory target = holdDirectoryOf(file.directory, file.name, followTrustedLinks);
    struct stat info;
    uid_t owner = geteuid();
    if ((target.handle >= 0 && fstatat(target.handle, target.name, &info, AT_SYMLINK_NOFOLLOW) == 0) ||
        fstat(file.directory, &info) == 0)
        owner = info.st_uid;
    result.locked = lockDirectory(file.directory, owner, result.holder);
    // A link into another directory: an editor there edits the same file.
    if (result.locked && target.handle >= 0 && !sameDirectory(file.directory, target.handle)) {
        result.locked = lockDirectory(target.handle, owner, result.holder);
        if (!result.locked) releaseEditLock();
    }
    if (target.handle >= 0) close(target.handle);
    return result;
}
