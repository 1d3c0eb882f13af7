#include "common/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/path_parts.h"
#include "platform/platform.h"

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

void openReadOrdinary(int slot, int directory, const char* name) {
    startOperation();
    if (!validSlot(slot)) {
        fileStatus = statusBadHandle;
        return;
    }
    if (fileSlots[slot].mode != slotClosed) {
        fileStatus = statusSlotInUse;
        return;
    }
    int handle = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) {
        failToOpen(directory, name, errno);
        return;
    }
    struct stat info;
    if (fstat(handle, &info) != 0) {
        int error = errno;
        close(handle);
        failWith(error);
        return;
    }
    // A directory cannot be opened as a file, as on DOS; nor anything else
    // that is not an ordinary file, judged on the open file itself.
    if (!S_ISREG(info.st_mode)) {
        close(handle);
        failWith(S_ISDIR(info.st_mode) ? EISDIR : EACCES);
        return;
    }
    // Reads wait as usual once the file is open.
    int current = fcntl(handle, F_GETFL);
    if (current >= 0) fcntl(handle, F_SETFL, current & ~O_NONBLOCK);
    fileSlots[slot] = FileSlot{handle, slotReading};
}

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

void endProgram() { endProgram(0); }

void endProgram(int code) {
    platform.terminate(code);
    std::_Exit(code);  // terminate does not come back; this is its safety net
}
