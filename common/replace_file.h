// Replacing a file with new contents so that nothing is lost: not the old
// contents while the new ones are not complete, not what the old file had
// besides its bytes (every hard link, owner, group, mode, access control
// lists and other extended attributes), and not a change that another
// program made since the file was read.
//
// The new contents go to a new file beside the old one, which takes over
// everything the old file had and is renamed over it. Where that cannot be
// carried over (other hard links, an owner the user may not give away,
// attributes that do not copy, a directory that refuses new files), the
// file is written in place instead: the whole new contents in one write,
// cut to their length and synced; if that fails part-way, the old bytes
// are written back.
//
// Every signal is held back while a replacement runs, so that it is either
// done or undone when the program hears of the signal, and no new file is
// left behind.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "common/files.h"

// The longest file of which a program keeps the bytes: its own files are a
// few kilobytes; a larger one is compared by size and time alone and
// cannot be written back after a failed write in place.
constexpr size_t keptBytesCapacity = 64 * 1024;

// What a program read of a file, so that at save it can tell whether
// another program has changed the file since.
struct FileSnapshot {
    bool present;  // false: there was no file of that name
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    size_t byteCount;  // the bytes kept: all of them when size fits
    unsigned char bytes[keptBytesCapacity];
};

// What happens to a symbolic link that stands at the name.
enum LinkRule : uint8_t {
    // The file it leads to is replaced and the link stays, when the link
    // belongs to the running user or to the owner of that file (links in
    // shared directories are judged so by the system too); any other link
    // is refused.
    followTrustedLinks,
    // The link itself is replaced by the new file, never followed: for
    // directories that strangers fill. There a file with other hard links
    // is not written through either: the name gets a new file of its own
    // (with the owner, group, mode and attributes that carry over), and
    // the other names keep what they hold.
    replaceLinks,
};

struct Replacement {
    int directory;     // an open directory, or AT_FDCWD, that holds name
    const char* name;  // the name of the file in it (a path for AT_FDCWD)
    const unsigned char* bytes;
    size_t count;
    LinkRule links;
    // What was read of the file; nullptr: written whatever it holds now.
    const FileSnapshot* loaded;
};

enum ReplaceOutcome : uint8_t {
    replacedWhole,     // a new file renamed over the old one (or created)
    writtenInPlace,    // the old file overwritten (same inode)
    changedSinceRead,  // the file is not what was read: nothing written
    notReplaced,       // refused or failed: the old file is as it was
};

// Replaces the file; replaceReason says why when the outcome is
// notReplaced (a text of the system's or of this module), replaceError
// the error number that stands for it.
ReplaceOutcome replaceFile(const Replacement& replacement);
extern char replaceReason[256];
extern int replaceError;

// The snapshot of the file open on handle (its bytes read from the
// start, without moving the file's position), or of no file for -1.
void takeSnapshot(int handle, FileSnapshot& snapshot);

// Every signal waits while the files change, from holdSignals to
// releaseSignals; a file-size limit then fails the write instead of killing
// the program halfway, and is not heard afterwards. replaceFile holds them
// itself; a caller holds them around more (the save and what it records).
struct HeldSignals {
    sigset_t before;
    struct sigaction sizeLimitBefore;
};
void holdSignals(HeldSignals& held);
void releaseSignals(const HeldSignals& held);

// Called at every step of a replacement with the step's number (tests hold
// signals up there); nullptr in the programs.
extern void (*replaceStepHook)(int step);
