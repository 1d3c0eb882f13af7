// PX.DAT: 100 NUL-terminated text fields, then two 16-bit integers low
// byte first. The upload processor reads the same file, so the order and the
// encoding are fixed.
#include "setup/settings/config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/files.h"
#include "common/replace_file.h"
#include "platform/signal_sets.h"

ConfigRecord config = {};
char configFileName[256] = {0};
int saveError = 0;
char saveReason[256] = {0};
ConfigRecord savedConfig = {};

namespace {

constexpr int configSlot = 1;
constexpr char standardName[] = "PX.DAT";

// File positions of the groups of fields.
constexpr int firstRejectExtension = 7;   // 7 to 28
constexpr int firstRejectName = 29;       // 29 to 50
constexpr int firstAcceptExtension = 51;  // 51 to 72
constexpr int firstArchiveType = 73;      // 73 to 96, three fields per type
constexpr int firstClosingField = 97;     // 97 to 100

// ---- the file as it was read, and the record as it stands in the file ----

FileSnapshot loadedFile = {};
bool loadedFileKnown = false;  // false: nothing read yet, nothing to compare with
unsigned char savedBytes[configFileCapacity];

void rememberLoadedFile(int handle) {
    takeSnapshot(handle, loadedFile);
    loadedFileKnown = true;
}

// A name that is there but cannot be read: its identity and time are
// still what a later save compares with.
void rememberUnreadFile(const char* path) {
    loadedFile.present = false;
    loadedFile.byteCount = 0;
    loadedFileKnown = true;
    struct stat info;
    if (path == nullptr || stat(path, &info) != 0) return;
    loadedFile.present = true;
    loadedFile.device = info.st_dev;
    loadedFile.inode = info.st_ino;
    loadedFile.size = info.st_size;
    loadedFile.modified = info.st_mtim;
}

}  // namespace

// Finds the file as DOS would: the exact name first, then any case.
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
    if (configFileName[0] == 0) {
        rememberUnreadFile(nullptr);
        return false;
    }
    return loadConfigFrom(configFileName, record);
}

bool loadConfigFrom(const char* path, ConfigRecord& record) {
    openRead(configSlot, path);
    if (fileStatus > 0) {
        rememberUnreadFile(path);
        return false;
    }
    rememberLoadedFile(fileSlots[configSlot].handle);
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
    savedConfig = record;
    return true;
}

void forgetConfigFile() {
    configFileName[0] = 0;
    loadedFileKnown = false;
    savedConfig = ConfigRecord{};
}

size_t configBytes(const ConfigRecord& record, unsigned char* bytes) {
    size_t count = 0;
    for (int position = 1; position <= configFields; position++) {
        const Str80& field = configField(record, position);
        size_t n = static_cast<size_t>(length(field));
        std::memcpy(bytes + count, field.text, n);
        count += n;
        bytes[count++] = 0;
    }
    const int16_t values[2] = {record.extraValue1, record.extraValue2};
    for (int16_t value : values) {
        bytes[count++] = static_cast<unsigned char>(value & 0xFF);
        bytes[count++] = static_cast<unsigned char>((static_cast<uint16_t>(value) >> 8) & 0xFF);
    }
    return count;
}

bool sameRecord(const ConfigRecord& a, const ConfigRecord& b) {
    for (int position = 1; position <= configFields; position++)
        if (!(configField(a, position) == configField(b, position))) return false;
    return a.extraValue1 == b.extraValue1 && a.extraValue2 == b.extraValue2;
}

bool configFileHolds(const ConfigRecord& record) {
    if (!loadedFileKnown || !loadedFile.present || loadedFile.size != static_cast<off_t>(loadedFile.byteCount))
        return false;
    size_t count = configBytes(record, savedBytes);
    return count == loadedFile.byteCount && std::memcmp(savedBytes, loadedFile.bytes, count) == 0;
}

SaveOutcome saveConfig(const ConfigRecord& record, bool overwriteChanges) {
    // No PX.DAT when the session began: one that another program has made
    // since, in any case of the name, is the file to compare with and to
    // write, so that the directory never ends with two.
    if (configFileName[0] == 0) findConfigName();
    return saveConfigTo(configFileName[0] != 0 ? configFileName : standardName, record, overwriteChanges);
}

SaveOutcome saveConfigTo(const char* path, const ConfigRecord& record, bool overwriteChanges) {
    saveError = 0;
    saveReason[0] = 0;
    size_t count = configBytes(record, savedBytes);
    Replacement replacement{AT_FDCWD,       path,
                            savedBytes,     count,
                            followTrustedLinks, loadedFileKnown && !overwriteChanges ? &loadedFile : nullptr};
    // Signals wait until the record of what the file now holds is up to
    // date too, so that a signal never finds a saved session unsaved.
    HeldSignals held;
    holdSignals(held);
    ReplaceResult result = replaceFile(replacement);
    ReplaceOutcome outcome = result.outcome;
    if (outcome == replacedWhole || outcome == writtenInPlace) {
        savedConfig = record;
        loadedFileKnown = true;
        loadedFile.present = true;
        std::memcpy(loadedFile.bytes, savedBytes, count);
        loadedFile.byteCount = count;
        loadedFile.size = static_cast<off_t>(count);
        loadedFile.device = result.file.st_dev;
        loadedFile.inode = result.file.st_ino;
        loadedFile.modified = result.file.st_mtim;
    }
    releaseSignals(held);
    switch (outcome) {
        case replacedWhole:
        case writtenInPlace: return saveDone;
        case changedSinceRead: return saveChangedElsewhere;
        case notReplaced: break;
    }
    saveError = result.error;
    std::snprintf(saveReason, sizeof saveReason, "%s", result.reason);
    return saveFailed;
}
