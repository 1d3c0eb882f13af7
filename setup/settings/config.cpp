// PX.DAT: 100 NUL-terminated text fields, then two 16-bit integers low
// byte first. The upload processor reads the same file, so the order and the
// encoding are fixed.
#include "setup/settings/config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/files.h"
#include "common/held_directory.h"
#include "common/replace_file.h"
#include "common/text_scan.h"
#include "platform/system/whole_buffer.h"
#include "setup/messages.h"
#include "setup/settings/settings_file.h"
#include "platform/system/signal_sets.h"

ConfigRecord config = {};

namespace {

constexpr int configSlot = 1;

unsigned char savedBytes[configFileCapacity];

// Why the file's directory could not be had, as the search for the file
// found it.
Failure directoryFailure(const SettingsFile& file) {
    return hasFailed(file.failure) ? file.failure : failureOf(ENOENT);
}

// What stands at the name, and the directory it stands in: a trusted link
// is followed to its file, held as the save will find it.
HeldDirectory holdFile(const SettingsFile& file) {
    if (file.directory < 0) {
        HeldDirectory none{};
        none.handle = -1;
        passOn(none, directoryFailure(file));
        return none;
    }
    return holdDirectoryOf(file.directory, file.name, followTrustedLinks, file.bound);
}

// The file opened is still one of the owner that the links of another user
// bound it to (a stranger may have put another file at the name since the
// walk looked).
bool openedAsBound(const HeldDirectory& held) {
    if (heldByOwner(fileSlots[configSlot].handle, held.bound.owner)) return true;
    closeFile(configSlot);
    return false;
}

// A name that is there but cannot be read: its identity and time are
// still what a later save compares with.
void rememberUnreadFile(SettingsFile& file, const HeldDirectory& held) {
    file.loadedKnown = true;
    struct stat info;
    bool there = held.handle >= 0 && fstatat(held.handle, held.name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    snapshotUnread(there ? &info : nullptr, file.loaded);
}

// The file's first bytes, as many as the record can take (what lies
// beyond them is no part of any field). A read that fails ends the bytes
// where it failed, as the end of the file would: the fields before it
// keep what they read, as when the file was read a byte at a time.
size_t readSettingsBytes(int handle, unsigned char* bytes) {
    ssize_t got = readWholeAt(handle, bytes, configFileCapacity, 0);
    if (got >= 0) return static_cast<size_t>(got);
    size_t count = 0;
    while (count < configFileCapacity && readWholeAt(handle, bytes + count, 1, static_cast<off_t>(count)) == 1) count++;
    return count;
}

// The integer at at, low byte first: as many of its two bytes as there
// are, each put in place as the slots' readWord puts it. How many there were.
int wordFromBytes(const unsigned char* bytes, size_t count, size_t at, int16_t& target) {
    int got = 0;
    for (; got < 2 && at + static_cast<size_t>(got) < count; got++)
        target = withWordByte(target, got, bytes[at + static_cast<size_t>(got)]);
    return got;
}

}  // namespace

Str80& configField(ConfigRecord& record, int position) {
    switch (position) {
        case slmailPathField: return record.slmailPath;
        case dizAppendTextField: return record.dizAppendText;
        case rejectsPathField: return record.rejectsPath;
        case virusScanCommandField: return record.virusScanCommand;
        case preservedText1Field: return record.preservedText1;
        case preservedText2Field: return record.preservedText2;
        case recompressCommandField: return record.recompressCommand;
        case commentCommandField: return record.commentCommand;
        case deleteCommandField: return record.deleteCommand;
        case recompressExtensionField: return record.recompressExtension;
        default: break;
    }
    if (position >= firstRejectExtension && position < firstRejectName)
        return record.rejectExtensions[position - firstRejectExtension + 1];
    if (position >= firstRejectName && position < firstAcceptExtension)
        return record.rejectNames[position - firstRejectName + 1];
    if (position >= firstAcceptExtension && position < firstArchiveType)
        return record.acceptExtensions[position - firstAcceptExtension + 1];
    if (position >= firstArchiveType && position < recompressCommandField) {
        int entry = (position - firstArchiveType) / archiveTypeFields + 1;
        switch ((position - firstArchiveType) % archiveTypeFields) {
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

LoadResult loadConfig(SettingsFile& file, ConfigRecord& record) {
    LoadResult result{};
    HeldDirectory held = holdFile(file);
    if (hasFailed(held)) {
        rememberUnreadFile(file, held);
        passOn(result, held);
        return result;
    }
    // Opened without waiting and only when it is an ordinary file: a FIFO
    // or a terminal under the name never holds the program up.
    openReadOrdinary(configSlot, held.handle, held.name);
    if (fileStatus == 0 && !openedAsBound(held)) {
        close(held.handle);
        passOn(result, linkRefusal(held.bound));
        return result;
    }
    if (fileStatus > 0) {
        int error = fileSystemError;
        struct stat info;
        bool there = fstatat(held.handle, held.name, &info, AT_SYMLINK_NOFOLLOW) == 0;
        bool directory = there && S_ISDIR(info.st_mode);
        bool notOrdinary = there && !S_ISREG(info.st_mode) && !directory;
        rememberUnreadFile(file, held);
        close(held.handle);
        // A directory says what opening it said (it may not be readable).
        passOn(result, notOrdinary ? notOrdinaryFailure(info.st_mode, error)
                                   : failureOf(error != 0 ? error : EIO,
                                               directory ? FailureKind::notOrdinaryFile : FailureKind::refused));
        return result;
    }
    close(held.handle);
    takeSnapshot(fileSlots[configSlot].handle, file.loaded);
    file.loadedKnown = true;
    unsigned char bytes[configFileCapacity];
    size_t count = readSettingsBytes(fileSlots[configSlot].handle, bytes);
    closeFile(configSlot);
    recordFromBytes(bytes, count, record);
    file.saved = record;
    return result;
}

LoadResult refusedBeforeLock(const SettingsFile& file) {
    HeldDirectory held = holdFile(file);
    if (hasFailed(held)) {
        LoadResult why{};
        if (held.kind == FailureKind::linkNotFollowed) passOn(why, held);
        return why;
    }
    struct stat info;
    bool present = fstatat(held.handle, held.name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    close(held.handle);
    if (!present || S_ISREG(info.st_mode)) return Failure{};
    return notOrdinaryFailure(info.st_mode, EINVAL);
}

// Every field whatever the one before it found: a short file leaves the
// rest empty, an over-long field shifts the rest.
void recordFromBytes(const unsigned char* bytes, size_t count, ConfigRecord& record) {
    size_t at = 0;
    for (int position = 1; position <= configFields; position++) {
        Str80& field = configField(record, position);
        TextScan scan = startScan(field);
        while (at < count && scanFieldByte(scan, field, bytes[at++]) == scanGoesOn) {}
    }
    if (wordFromBytes(bytes, count, at, record.extraValue1) < 2) {
        // No integers in the file (or only part of the first).
        record.extraValue1 = 0;
        record.extraValue2 = 0;
    } else {
        // A single byte left becomes the low byte.
        record.extraValue2 = 0;
        wordFromBytes(bytes, count, at + 2, record.extraValue2);
    }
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

namespace {

// The file now holds the record: what a later save compares with.
void rememberSaved(SettingsFile& file, const ConfigRecord& record, size_t count, const struct stat& written) {
    file.saved = record;
    file.loadedKnown = true;
    FileSnapshot& loaded = file.loaded;
    loaded.present = true;
    std::memcpy(loaded.bytes, savedBytes, count);
    loaded.byteCount = count;
    loaded.size = static_cast<off_t>(count);
    loaded.device = written.st_dev;
    loaded.inode = written.st_ino;
    loaded.modified = written.st_mtim;
}

}  // namespace

SaveResult saveConfig(SettingsFile& file, const ConfigRecord& record, bool overwriteChanges) {
    SaveResult result{};
    if (file.directory < 0) {
        passOn(result, directoryFailure(file));
        return result;
    }
    // No PX.DAT when the session began: one that another program has made
    // since, in any case of the name, is the file to compare with and to
    // write, so that the directory never ends with two.
    if (!file.found) lookForSettingsFile(file);
    size_t count = configBytes(record, savedBytes);
    Replacement replacement{file.directory,     file.name,
                            savedBytes,         count,
                            followTrustedLinks, file.loadedKnown && !overwriteChanges ? &file.loaded : nullptr,
                            file.bound};
    // Signals wait until the record of what the file now holds is up to
    // date too, so that a signal never finds a saved session unsaved.
    HeldSignals held;
    holdSignals(held);
    ReplaceResult replaced = replaceFile(replacement);
    if (!hasFailed(replaced)) {
        rememberSaved(file, record, count, replaced.file);
        file.found = true;
    }
    releaseSignals(held);
    passOn(result, replaced);
    if (replaced.outcome == replacedApart) result.remark = savedApart;
    return result;
}
