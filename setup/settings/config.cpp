// PX.DAT read into the record and replaced by it: the bytes are the
// format's (setup/format/px_dat_format.h), the file is held here.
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

}  // namespace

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
