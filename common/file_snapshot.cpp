/*
 * Records a file's identity, size, time and leading bytes, and later judges whether the file at
 * the name is still that one. The check goes from the stat fields to the bytes, and leans on the
 * modification time where the bytes cannot settle it.
 */
#include "common/file_snapshot.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system/whole_buffer.h"

namespace {

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

void takeIdentity(const struct stat& info, FileSnapshot& snapshot) {
    snapshot.present = true;
    snapshot.device = info.st_dev;
    snapshot.inode = info.st_ino;
    snapshot.size = info.st_size;
    snapshot.modified = info.st_mtim;
}

}  // namespace

void takeSnapshot(int handle, FileSnapshot& snapshot) {
    snapshot.present = false;
    snapshot.byteCount = 0;
    struct stat info;
    if (handle < 0 || fstat(handle, &info) != 0) return;
    takeIdentity(info, snapshot);
    // A failed read leaves present true with byteCount 0; for a file that is not empty, the later
    // check then needs an equal time.
    ssize_t got = readWholeAt(handle, snapshot.bytes, keptBytesCapacity, 0);
    snapshot.byteCount = got > 0 ? static_cast<size_t>(got) : 0;
}

void snapshotUnread(const struct stat* info, FileSnapshot& snapshot) {
    snapshot.present = false;
    snapshot.byteCount = 0;
    if (info != nullptr) takeIdentity(*info, snapshot);
}

Failure readCurrentBytes(int handle, CurrentBytes& current) {
    current.count = 0;
    current.complete = false;
    ssize_t got = readWholeAt(handle, current.bytes, keptBytesCapacity, 0);
    if (got < 0) return failureOf(errno);
    current.count = static_cast<size_t>(got);
    if (current.count < keptBytesCapacity) {
        current.complete = true;
        return Failure{};
    }
    // A file of exactly 65,536 bytes fills the buffer just as a longer one does; one more read at
    // that offset tells them apart.
    unsigned char spare;
    ssize_t more = readWholeAt(handle, &spare, 1, static_cast<off_t>(keptBytesCapacity));
    if (more < 0) return failureOf(errno);
    current.complete = more == 0;
    return Failure{};
}

bool unchangedSinceRead(const FileSnapshot& loaded, const struct stat* info, int handle, CurrentBytes& current) {
    // No file then and none now counts as unchanged. The returns before readCurrentBytes leave
    // current untouched.
    if (!loaded.present || info == nullptr) return loaded.present == (info != nullptr);
    if (info->st_dev != loaded.device || info->st_ino != loaded.inode || info->st_size != loaded.size) return false;
    if (handle < 0) return sameTime(info->st_mtim, loaded.modified);  // not readable: its time must do
    if (hasFailed(readCurrentBytes(handle, current))) return false;
    // Of a 100,000-byte file only the first 65,536 bytes are compared, so a change at byte 80,000
    // can show only in the time.
    if (!current.complete || loaded.byteCount < static_cast<size_t>(loaded.size))
        return sameTime(info->st_mtim, loaded.modified) && current.count >= loaded.byteCount &&
               std::memcmp(current.bytes, loaded.bytes, loaded.byteCount) == 0;
    // Both copies are whole here, so a new time over the same bytes still counts as unchanged.
    return current.count == loaded.byteCount && std::memcmp(current.bytes, loaded.bytes, current.count) == 0;
}
