#include "edit_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

long lockHolder = 0;

namespace {

int lockHandle = -1;  // open for the whole run: closing it gives the lock up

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

}  // namespace

bool lockForEditing(const char* directory) {
    lockHolder = 0;
    if (lockHandle >= 0) return true;
    int handle = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that cannot be opened (no read permission) cannot be
    // locked; the editor then works without the lock, as before.
    if (handle < 0) return true;
    if (flock(handle, LOCK_EX | LOCK_NB) == 0) {
        lockHandle = handle;
        return true;
    }
    bool taken = errno == EWOULDBLOCK;
    struct stat info;
    if (taken && fstat(handle, &info) == 0) lockHolder = findHolder(info);
    close(handle);
    // A file system without such locks: no lock, no refusal.
    return !taken;
}
