#include "setup/session/edit_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/files.h"

long lockHolder = 0;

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

// Is the process a pxsetup? Anyone who may read a directory may lock it;
// only a pxsetup's lock means that the file is being edited. A process
// whose program the system shows is one when it runs this very program
// (whatever name it was started by); one it does not show (another user's,
// to a user other than root) by the name it runs under.
bool isEditor(long pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/exe", pid);
    struct stat theirs, ours;
    if (stat(path, &theirs) == 0 && stat("/proc/self/exe", &ours) == 0)
        return theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino;
    std::snprintf(path, sizeof path, "/proc/%ld/comm", pid);
    FILE* comm = std::fopen(path, "re");
    if (comm == nullptr) return false;
    char name[32] = "";
    bool editor = std::fgets(name, sizeof name, comm) != nullptr && std::strcmp(name, "pxsetup\n") == 0;
    std::fclose(comm);
    return editor;
}

constexpr int lockedDirectories = 2;  // the file's own, and the one its link leads to
int lockHandles[lockedDirectories] = {-1, -1};
int lockCount = 0;

// Locks one directory; false when another pxsetup holds it.
bool lockDirectory(const char* directory) {
    int handle = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    long holder = taken && known ? findHolder(info) : 0;
    close(handle);
    // A file system without such locks, or a lock of another program: no
    // lock, no refusal (the save still finds a file changed meanwhile).
    if (!taken || (holder > 0 && !isEditor(holder))) return true;
    lockHolder = holder;
    return false;
}

void directoryPart(const char* path, char* directory, size_t capacity) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::snprintf(directory, capacity, ".");
    } else if (slash == path) {
        std::snprintf(directory, capacity, "/");
    } else {
        std::snprintf(directory, capacity, "%.*s", static_cast<int>(slash - path), path);
    }
}

}  // namespace

bool lockForEditing(const char* path) {
    lockHolder = 0;
    if (lockCount > 0) return true;
    char directory[pathCapacity];
    directoryPart(path, directory, sizeof directory);
    if (!lockDirectory(directory)) return false;
    // A link into another directory: an editor there edits the same file.
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) return true;
    char other[pathCapacity];
    directoryPart(resolved, other, sizeof other);
    struct stat here, there;
    if (stat(directory, &here) != 0 || stat(other, &there) != 0) return true;
    if (here.st_dev == there.st_dev && here.st_ino == there.st_ino) return true;
    if (lockDirectory(other)) return true;
    close(lockHandles[0]);
    lockHandles[0] = -1;
    lockCount = 0;
    return false;
}
