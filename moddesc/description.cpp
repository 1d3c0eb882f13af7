// Writing FILE_ID.DIZ: one line per module, "TYPE: "title"." and CR LF,
// each line cut at 80 characters before its CR LF. The new description is
// written to a new file beside the old one and renamed over it, so the old
// FILE_ID.DIZ stays as it was until the new one is complete.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "moddesc.h"

namespace {

constexpr int descriptionSlot = 1;
constexpr int moduleSlot = 2;
const char descriptionName[] = "FILE_ID.DIZ";

char descriptionPath[pathCapacity];
char temporaryPath[pathCapacity];
char modulePath[pathCapacity];
bool temporaryMade = false;

Str80 quote;
Str80 lineEnd;

// Gives up the new file, leaves the old description alone and ends the run.
[[noreturn]] void failWriting(int error) {
    if (fileSlots[descriptionSlot].mode != slotClosed) closeFile(descriptionSlot);
    if (temporaryMade) unlink(temporaryPath);
    failRun("cannot write", descriptionPath, error);
}

void checkWritten() {
    if (fileStatus > 0) failWriting(fileSystemError != 0 ? fileSystemError : EIO);
}

// The first line of the module, read by readLine; empty when the module
// cannot be opened (or is no longer an ordinary file when opened).
Str80 titleOf(const FileName& name) {
    Str80 title = emptyText();
    if (!pathOf(modulePath, name.text)) return title;
    openReadOrdinary(moduleSlot, modulePath);
    readLine(moduleSlot, title);
    closeFile(moduleSlot);
    return title;
}

// The last three characters of the name, in capitals: MOD or S3M.
Str80 typeOf(const FileName& name) {
    size_t n = std::strlen(name.text);
    return toUpper(textOf(name.text + (n > 3 ? n - 3 : 0)));
}

Str80 lineFor(const FileName& name) {
    Str80 line = typeOf(name);
    line = join(line, textOf(": "));
    line = join(line, quote);
    line = join(line, titleOf(name));
    line = join(line, quote);
    line = join(line, textOf("."));
    return line;
}

// An existing description that carries no write permission at all, or that
// the user may not write, is kept: a sysop protects a hand-written
// description by making it read-only, and that holds for root too.
void refuseReadOnly(const struct stat& old) {
    if ((old.st_mode & 0222) == 0) {
        std::fprintf(stderr, "moddesc: cannot replace %s: the file is read-only\n", descriptionPath);
        endProgram(1);
    }
    if (faccessat(AT_FDCWD, descriptionPath, W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        failRun("cannot replace", descriptionPath, errno);
}

// The new file, created exclusively beside the old one under a name of its
// own. Replacing an ordinary file, it takes that file's owner and group
// where the user may set them, and its permission bits; otherwise it gets
// what a plain create gives (0666 less the umask).
void createTemporary(const struct stat* old) {
    for (int attempt = 0; attempt < 100; attempt++) {
        char name[64];
        std::snprintf(name, sizeof name, ".FILE_ID.DIZ.%ld.%d", static_cast<long>(getpid()), attempt);
        if (!pathOf(temporaryPath, name)) failWriting(ENAMETOOLONG);
        createNewFile(descriptionSlot, temporaryPath, old != nullptr ? 0600 : 0666);
        if (fileStatus == 0) break;
        if (fileSystemError != EEXIST) failWriting(fileSystemError != 0 ? fileSystemError : EIO);
    }
    if (fileStatus > 0) failWriting(EEXIST);
    temporaryMade = true;
    if (old == nullptr) return;
    int handle = fileSlots[descriptionSlot].handle;
    if (fchown(handle, old->st_uid, old->st_gid) != 0) (void)!fchown(handle, static_cast<uid_t>(-1), old->st_gid);
    if (fchmod(handle, old->st_mode & 0777) != 0) failWriting(errno);
}

}  // namespace

void writeDescription() {
    quote = charText(34);
    lineEnd = join(charText(13), charText(10));
    if (!pathOf(descriptionPath, descriptionName)) failRun("cannot write", shownDirectory, ENAMETOOLONG);
    struct stat old;
    bool replacingFile = false;
    if (lstat(descriptionPath, &old) == 0) {
        replacingFile = S_ISREG(old.st_mode);
        if (replacingFile) refuseReadOnly(old);
    } else if (errno != ENOENT) {
        failRun("cannot write", descriptionPath, errno);
    }
    createTemporary(replacingFile ? &old : nullptr);
    for (int i = 1; i <= moduleCount; i++) {
        writeText(descriptionSlot, lineFor(moduleNames[i]));
        checkWritten();
        writeText(descriptionSlot, lineEnd);
        checkWritten();
    }
    if (fsync(fileSlots[descriptionSlot].handle) != 0) failWriting(errno);
    closeFile(descriptionSlot);
    checkWritten();
    if (rename(temporaryPath, descriptionPath) != 0) failWriting(errno);
    temporaryMade = false;
}
