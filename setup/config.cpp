// PX.DAT: 100 NUL-terminated text fields, then two 16-bit integers low
// byte first. The upload processor reads the same file, so the order and the
// encoding are fixed.
#include "config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../common/files.h"

ConfigRecord config = {};
char configFileName[256] = {0};
int saveError = 0;

namespace {

constexpr int configSlot = 1;
constexpr char standardName[] = "PX.DAT";

// File positions of the groups of fields.
constexpr int firstRejectExtension = 7;   // 7 to 28
constexpr int firstRejectName = 29;       // 29 to 50
constexpr int firstAcceptExtension = 51;  // 51 to 72
constexpr int firstArchiveType = 73;      // 73 to 96, three fields per type
constexpr int firstClosingField = 97;     // 97 to 100

// ---- finding the file as DOS would: exact name first, then any case ----

void findConfigName() {
    configFileName[0] = 0;
    struct stat info;
    if (lstat(standardName, &info) == 0) {
        strcpy(configFileName, standardName);
        return;
    }
    DIR* directory = opendir(".");
    if (directory == nullptr) return;
    // Of several spellings the first in name order, so that every run picks
    // the same one.
    while (dirent* entry = readdir(directory)) {
        if (!matchesWildcard(entry->d_name, standardName)) continue;
        if (strlen(entry->d_name) >= sizeof configFileName) continue;
        if (configFileName[0] == 0 || strcmp(entry->d_name, configFileName) < 0) strcpy(configFileName, entry->d_name);
    }
    closedir(directory);
}

// ---- the safe replacement ----

constexpr int pathCapacity = 4096;
char targetPath[pathCapacity];     // the file that the save replaces
char temporaryPath[pathCapacity];  // the new contents until the rename
constexpr int linkHops = 40;       // as the system's own limit on links

bool copyPath(char* to, const char* from) {
    if (strlen(from) >= pathCapacity) return false;
    strcpy(to, from);
    return true;
}

// Length of the directory part of a path, its last '/' included (0: the
// current directory).
size_t directoryLength(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

// Follows symbolic links from name to the file they lead to (which need not
// exist yet), so that the save replaces that file and keeps the links.
// Returns 0 or the system's error.
int findTarget(const char* name) {
    if (!copyPath(targetPath, name)) return ENAMETOOLONG;
    for (int hop = 0; hop < linkHops; hop++) {
        struct stat info;
        if (lstat(targetPath, &info) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode)) return 0;
        char link[pathCapacity];
        ssize_t n = readlink(targetPath, link, sizeof link - 1);
        if (n < 0) return errno;
        link[n] = 0;
        if (link[0] == '/') {
            if (!copyPath(targetPath, link)) return ENAMETOOLONG;
            continue;
        }
        size_t keep = directoryLength(targetPath);
        if (keep + static_cast<size_t>(n) >= pathCapacity) return ENAMETOOLONG;
        memcpy(targetPath + keep, link, static_cast<size_t>(n) + 1);
    }
    return ELOOP;
}

// Creates the temporary file beside the target in the config slot.
int createTemporaryFile() {
    size_t keep = directoryLength(targetPath);
    for (int attempt = 0; attempt < 100; attempt++) {
        char name[64];
        snprintf(name, sizeof name, ".PX.DAT.%ld.%d.tmp", static_cast<long>(getpid()), attempt);
        if (keep + strlen(name) >= pathCapacity) return ENAMETOOLONG;
        memcpy(temporaryPath, targetPath, keep);
        strcpy(temporaryPath + keep, name);
        createNewFile(configSlot, temporaryPath, 0600);
        if (fileStatus == 0) return 0;
        if (fileSystemError != EEXIST) return fileSystemError != 0 ? fileSystemError : EIO;
    }
    return EEXIST;
}

// The old file's permission bits, owner and group (the owner and group only
// where the user may set them), or 0666 less the umask for a new file.
int takeOverPermissions(bool replacing, const struct stat& old) {
    int handle = fileSlots[configSlot].handle;
    mode_t bits;
    if (replacing) {
        if (fchown(handle, old.st_uid, old.st_gid) != 0) {
            // Not allowed to give the file away: keep at least the group.
            (void)!fchown(handle, static_cast<uid_t>(-1), old.st_gid);
        }
        bits = old.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        bits = 0666 & ~mask;
    }
    return fchmod(handle, bits) == 0 ? 0 : errno;
}

// The reason behind the last failed file operation.
int lastFileError() { return fileSystemError != 0 ? fileSystemError : EIO; }

int writeRecord(const ConfigRecord& record) {
    for (int position = 1; position <= configFields; position++) {
        writeField(configSlot, configField(record, position));
        if (fileStatus > 0) return lastFileError();
    }
    writeWord(configSlot, record.extraValue1);
    if (fileStatus > 0) return lastFileError();
    writeWord(configSlot, record.extraValue2);
    if (fileStatus > 0) return lastFileError();
    return 0;
}

void syncDirectoryOf(const char* path) {
    char directory[pathCapacity];
    size_t keep = directoryLength(path);
    if (keep == 0) {
        strcpy(directory, ".");
    } else {
        memcpy(directory, path, keep);
        directory[keep] = 0;
    }
    int handle = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return;
    (void)!fsync(handle);
    close(handle);
}

bool failSave(int error, bool temporaryMade) {
    if (temporaryMade) {
        if (fileSlots[configSlot].mode != slotClosed) closeFile(configSlot);
        unlink(temporaryPath);
    }
    saveError = error;
    return false;
}

}  // namespace

Str80& configField(ConfigRecord& record, int position) {
    switch (position) {
        case 1: return record.slmailPath;
        case 2: return record.dizAppendText;
        case 3: return record.rejectsPath;
        case 4: return record.virusScanCommand;
        case 5: return record.preservedText1;
        case 6: return record.preservedText2;
        case 97: return record.recompressCommand;
        case 98: return record.commentCommand;
        case 99: return record.deleteCommand;
        case 100: return record.recompressExtension;
        default: break;
    }
    if (position >= firstRejectExtension && position < firstRejectName)
        return record.rejectExtensions[position - firstRejectExtension + 1];
    if (position >= firstRejectName && position < firstAcceptExtension)
        return record.rejectNames[position - firstRejectName + 1];
    if (position >= firstAcceptExtension && position < firstArchiveType)
        return record.acceptExtensions[position - firstAcceptExtension + 1];
    if (position >= firstArchiveType && position < firstClosingField) {
        int entry = (position - firstArchiveType) / 3 + 1;
        switch ((position - firstArchiveType) % 3) {
            case 0: return record.archiveExtension[entry];
            case 1: return record.integrityCommand[entry];
            default: return record.decompressCommand[entry];
        }
    }
    // Not a position of the file: slot 0 of the first list, which nothing
    // reads or writes.
    return record.rejectExtensions[0];
}

const Str80& configField(const ConfigRecord& record, int position) {
    return configField(const_cast<ConfigRecord&>(record), position);
}

bool loadConfig(ConfigRecord& record) {
    findConfigName();
    if (configFileName[0] == 0) return false;
    return loadConfigFrom(configFileName, record);
}

bool loadConfigFrom(const char* path, ConfigRecord& record) {
    openRead(configSlot, path);
    if (fileStatus > 0) return false;
    // Every field is read whatever the one before it found: a short file
    // leaves the rest empty, an over-long field shifts the rest.
    for (int position = 1; position <= configFields; position++) readField(configSlot, configField(record, position));
    readWord(configSlot, record.extraValue1);
    if (fileStatus > 0) {
        // No integers in the file (or only part of the first).
        record.extraValue1 = 0;
        record.extraValue2 = 0;
    } else {
        // A single byte left becomes the low byte.
        record.extraValue2 = 0;
        readWord(configSlot, record.extraValue2);
    }
    closeFile(configSlot);
    return true;
}

bool saveConfig(const ConfigRecord& record) {
    saveError = 0;
    int error = findTarget(configFileName[0] != 0 ? configFileName : standardName);
    if (error != 0) return failSave(error, false);

    struct stat old = {};
    bool replacing = stat(targetPath, &old) == 0;
    if (!replacing && errno != ENOENT) return failSave(errno, false);
    if (replacing && S_ISDIR(old.st_mode)) return failSave(EISDIR, false);
    // A file the user may not write is refused, as the create would refuse
    // it; a file without any write permission counts as read-only even for
    // a user whom the system would let write it anyway.
    if (replacing && access(targetPath, W_OK) != 0) return failSave(errno, false);
    if (replacing && (old.st_mode & 0222) == 0) return failSave(EACCES, false);

    error = createTemporaryFile();
    if (error != 0) return failSave(error, false);
    error = takeOverPermissions(replacing, old);
    if (error == 0) error = writeRecord(record);
    if (error == 0 && fsync(fileSlots[configSlot].handle) != 0) error = errno;
    if (error != 0) return failSave(error, true);
    closeFile(configSlot);
    if (fileStatus > 0) return failSave(lastFileError(), true);
    if (rename(temporaryPath, targetPath) != 0) return failSave(errno, true);
    syncDirectoryOf(targetPath);
    return true;
}
