// What a program read of a file, and whether the file is still that: so
// that a save never overwrites what another program changed meanwhile.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>

#include "common/failure.h"

// The longest file of which a program keeps the bytes: its own files are a
// few kilobytes; a larger one is compared by size and time alone and
// cannot be written back after a failed write in place.
constexpr size_t keptBytesCapacity = 64 * 1024;

struct FileSnapshot {
    bool present;  // false: there was no file of that name
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    size_t byteCount;  // the bytes kept: all of them when size fits
    unsigned char bytes[keptBytesCapacity];
};

// The snapshot of the file open on handle (its bytes read from the
// start, without moving the file's position), or of no file for -1.
void takeSnapshot(int handle, FileSnapshot& snapshot);
// The snapshot of a name that is there (info) but could not be read: its
// identity and time are still what a later save compares with.
void snapshotUnread(const struct stat* info, FileSnapshot& snapshot);

// The bytes of a file as it is now, as far as they fit.
struct CurrentBytes {
    size_t count;
    bool complete;  // false: the file holds more than fits
    unsigned char bytes[keptBytesCapacity];
};
// Reads the file open on handle from its start: Failure{}, or why the
// read failed.
Failure readCurrentBytes(int handle, CurrentBytes& current);

// Is the file that stands at the name now (info, or nullptr for none) what
// the snapshot saw: the same file, the same size and the same bytes? handle
// is that file open for reading, -1 when it cannot be read (its time must
// then do); current receives its bytes.
bool unchangedSinceRead(const FileSnapshot& loaded, const struct stat* info, int handle, CurrentBytes& current);
