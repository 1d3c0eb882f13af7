#include "common/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/path_parts.h"
#include "common/text_scan.h"
#include "platform/platform.h"
#include "platform/system/whole_buffer.h"

uint8_t fileStatus = 0;
int fileSystemError = 0;
FileSlot fileSlots[slotCount + 1] = {};

namespace {

bool validSlot(int slot) { return slot >= 1 && slot <= slotCount; }

void failWith(int error) {
    fileSystemError = error;
    fileStatus = statusForError(error);
}

// A name that is not there in a directory that is there is "file not
// found" (2); a directory on the way that is not there is "path not
// found" (3), as DOS tells the two apart.
void failToOpen(int directory, const char* path, int error) {
    failWith(error);
    char parent[pathCapacity];
    if (error != ENOENT || !directoryOf(path, parent, sizeof parent)) return;
    struct stat info;
    if (fstatat(directory, parent, &info, 0) != 0) fileStatus = statusPathNotFound;
}

void startOperation() {
    fileStatus = 0;
    fileSystemError = 0;
}

bool slotIs(int slot, SlotMode mode) { return validSlot(slot) && fileSlots[slot].mode == mode; }

// Opens path (relative to the open directory, or AT_FDCWD) with flags into
// the slot; with ordinaryOnly, anything but an ordinary file is refused
// after the open, on the open file itself.
void openInto(int slot, int directory, const char* path, int flags, bool ordinaryOnly) {
    startOperation();
    if (!validSlot(slot)) {
        fileStatus = statusBadHandle;
        return;
    }
    if (fileSlots[slot].mode != slotClosed) {
        fileStatus = statusSlotInUse;
        return;
    }
    int handle = openat(directory, path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (handle < 0) {
        failToOpen(directory, path, errno);
        return;
    }
    struct stat info;
    if (fstat(handle, &info) != 0) {
        int error = errno;
        close(handle);
        failWith(error);
        return;
    }
    // A directory cannot be opened as a file, as on DOS.
    if (S_ISDIR(info.st_mode) || (ordinaryOnly && !S_ISREG(info.st_mode))) {
        close(handle);
        failWith(S_ISDIR(info.st_mode) ? EISDIR : EACCES);
        return;
    }
    // Reads and writes wait as usual once the file is open.
    int current = fcntl(handle, F_GETFL);
    if (current >= 0) fcntl(handle, F_SETFL, current & ~O_NONBLOCK);
    fileSlots[slot] = FileSlot{handle, (flags & O_ACCMODE) == O_RDONLY ? slotReading : slotWriting};
}

// One byte per system call, so the file position always stands directly
// after the last byte consumed. Returns 1 for a byte, 0 at end of file,
// -1 for an error (fileStatus set).
int readByte(int slot, unsigned char& byte) {
    for (;;) {
        ssize_t got = read(fileSlots[slot].handle, &byte, 1);
        if (got == 1) return 1;
        if (got == 0) return 0;
        if (errno == EINTR) continue;
        failWith(errno);
        return -1;
    }
}

// A field or a line (scanByte says which), read a byte at a time: the
// file's end ends it (0x63), a text that is full ends it too long (0x60).
void readText(int slot, Str80& target, ScanStep (*scanByte)(TextScan&, Str80&, unsigned char)) {
    startOperation();
    if (!slotIs(slot, slotReading)) {
        fileStatus = statusNotForReading;
        target.text[0] = 0;
        return;
    }
    TextScan scan = startScan(target);
    for (;;) {
        unsigned char byte;
        int got = readByte(slot, byte);
        if (got < 0) break;
        if (got == 0) {
            fileStatus = statusEndOfFile;
            break;
        }
        ScanStep step = scanByte(scan, target, byte);
        if (step == scanTooLong) fileStatus = statusTooLong;
        if (step != scanGoesOn) break;
    }
}

void writeBytes(int slot, const unsigned char* bytes, size_t count) {
    if (!slotIs(slot, slotWriting)) {
        fileStatus = statusNotForWriting;
        return;
    }
    if (writeWhole(fileSlots[slot].handle, bytes, count)) return;
    if (errno != ENOSPC && errno != EFBIG && errno != EDQUOT) {
        failWith(errno);
        return;
    }
    // Nothing more fits: the disk is full (or the file at its limit).
    fileSystemError = errno;
    fileStatus = statusShortWrite;
}

}  // namespace

uint8_t statusForError(int error) {
    switch (error) {
        case 0: return 0;
        case ENOENT: return statusFileNotFound;
        case ENOTDIR: return statusPathNotFound;
        case EMFILE:
        case ENFILE: return statusTooManyOpen;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ELOOP: return statusAccessDenied;
        case EBADF: return statusBadHandle;
        default: return statusOtherError;
    }
}

void openRead(int slot, const char* path) { openInto(slot, AT_FDCWD, path, O_RDONLY, false); }
void openRead(int slot, const Str80& path) { openRead(slot, chars(path)); }
void openReadOrdinary(int slot, int directory, const char* name) {
    openInto(slot, directory, name, O_RDONLY | O_NOFOLLOW, true);
}
void createFile(int slot, const char* path) { openInto(slot, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, false); }
void createFile(int slot, const Str80& path) { createFile(slot, chars(path)); }

void closeFile(int slot) {
    startOperation();
    if (!validSlot(slot) || fileSlots[slot].mode == slotClosed) {
        fileStatus = statusNotOpen;
        return;
    }
    if (close(fileSlots[slot].handle) != 0 && errno != EINTR) {
        // The handle is gone on this system whatever close says; the error
        // (such as a write that failed late) is still reported.
        failWith(errno);
    }
    fileSlots[slot] = FileSlot{-1, slotClosed};
}

void readField(int slot, Str80& target) { readText(slot, target, scanFieldByte); }

void readLine(int slot, Str80& target) { readText(slot, target, scanLineByte); }

void readWord(int slot, int16_t& target) {
    startOperation();
    if (!slotIs(slot, slotReading)) {
        fileStatus = statusNotForReading;
        return;
    }
    for (int which = 0; which < 2; which++) {
        unsigned char byte;
        int got = readByte(slot, byte);
        if (got <= 0) {
            if (got == 0) fileStatus = statusEndOfFile;
            return;
        }
        target = withWordByte(target, which, byte);
    }
}

void writeField(int slot, const Str80& text) {
    startOperation();
    writeBytes(slot, text.text, static_cast<size_t>(length(text)) + 1);
}

void writeText(int slot, const Str80& text) {
    startOperation();
    writeBytes(slot, text.text, static_cast<size_t>(length(text)));
}

void writeWord(int slot, int16_t value) {
    startOperation();
    unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF),
                              static_cast<unsigned char>((static_cast<uint16_t>(value) >> 8) & 0xFF)};
    writeBytes(slot, bytes, 2);
}

void endProgram() { endProgram(0); }

void endProgram(int code) {
    platform.terminate(code);
    std::_Exit(code);  // terminate does not come back; this is its safety net
}
