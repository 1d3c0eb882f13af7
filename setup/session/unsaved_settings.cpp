#include "setup/session/unsaved_settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/path_parts.h"
#include "common/unnamed_file.h"
#include "common/whole_buffer.h"
#include "platform/platform.h"
#include "platform/signal_sets.h"
#include "setup/settings/settings_file.h"

namespace {

constexpr int numberedNames = 100;  // NAME.save, then .save.1 to .save.99
constexpr int randomAttempts = 20;
constexpr char saveSuffix[] = ".save";

unsigned char rescueBytes[configFileCapacity];
char rescueName[300];                  // in the directory it is made in
char shownRescue[2 * pathCapacity];    // as messages name it
char notice[6 * pathCapacity];

// The state directory and the name of the file's rescue there.
bool planned = false;
char stateDirectory[pathCapacity];
char stateName[256];

void append(char* to, size_t& n, size_t capacity, const char* text) {
    for (const char* p = text; *p != 0 && n + 1 < capacity; p++) to[n++] = *p;
    to[n] = 0;
}

// A dot and 16 random hexadecimal digits at to + n (room for 18 more).
void appendRandom(char* to, size_t& n, int salt) {
    to[n++] = '.';
    randomPart(to + n, salt);
    n += 16;
}

// The number-th name beside the file: NAME.save, NAME.save.N, or (from
// numberedNames on) NAME.save.RANDOM. Built without the formatted output
// of the library, which a signal handler may not use.
void nameOfSave(const SettingsFile& file, int number) {
    size_t n = 0;
    append(rescueName, n, sizeof rescueName - 24, file.name);
    append(rescueName, n, sizeof rescueName, saveSuffix);
    if (number >= numberedNames) {
        appendRandom(rescueName, n, number);
    } else if (number > 0) {
        rescueName[n++] = '.';
        if (number >= 10) rescueName[n++] = static_cast<char>('0' + number / 10);
        rescueName[n++] = static_cast<char>('0' + number % 10);
    }
    rescueName[n] = 0;
}

// The shown name of a file in the settings file's directory.
void showBeside(const SettingsFile& file, const char* name) {
    size_t n = 0;
    size_t keep = directoryLength(file.shown);
    for (size_t i = 0; i < keep && n + 1 < sizeof shownRescue; i++) shownRescue[n++] = file.shown[i];
    shownRescue[n] = 0;
    append(shownRescue, n, sizeof shownRescue, name);
}

// Every error that says no new file can be had in this directory.
bool nothingCanBeMade(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT;
}

// Writes the record into a new file of the directory that has no name yet
// (or only a hidden temporary one): the handle, or -1 with errno set.
int makeUnnamed(int directory, char* temporary, size_t capacity) {
    temporary[0] = 0;
    int handle = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (handle >= 0 || nothingCanBeMade(errno)) return handle;
    for (int attempt = 0; attempt < randomAttempts; attempt++) {
        size_t n = 0;
        append(temporary, n, capacity - 18, ".pxsetup-rescue");
        appendRandom(temporary, n, attempt);
        handle = openat(directory, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (handle >= 0 || errno != EEXIST) return handle;
    }
    errno = EEXIST;
    return -1;
}

// Gives the complete file its name; linking never replaces a file, so a
// name someone holds is passed over. 0, or the error of the last attempt.
int nameFile(int directory, int handle, const char* temporary, const char* name) {
    if (temporary[0] == 0) return linkUnnamedFile(handle, directory, name);
    return linkat(directory, temporary, directory, name, 0) == 0 ? 0 : errno;
}

// The record kept in directory (beside the settings file, or the state
// directory for nullptr) under the first of its names that no one holds:
// 0, or why not.
int keepIn(int directory, size_t count, const SettingsFile* beside) {
    char temporary[64];
    int handle = makeUnnamed(directory, temporary, sizeof temporary);
    if (handle < 0) return errno;
    int error = 0;
    if (!writeWhole(handle, rescueBytes, count) || fsync(handle) != 0) error = errno != 0 ? errno : EIO;
    for (int number = 0; error == 0 && number < numberedNames + randomAttempts; number++) {
        if (beside != nullptr) {
            nameOfSave(*beside, number);
        } else {
            // In the state directory: its name, then with a random part.
            size_t n = 0;
            rescueName[0] = 0;
            append(rescueName, n, sizeof rescueName - 18, stateName);
            if (number > 0) appendRandom(rescueName, n, number);
        }
        int named = nameFile(directory, handle, temporary, rescueName);
        if (named == 0) break;
        if (named != EEXIST) error = named;
        if (number + 1 == numberedNames + randomAttempts) error = EEXIST;
    }
    if (temporary[0] != 0) unlinkat(directory, temporary, 0);
    if (close(handle) != 0 && error == 0) error = errno;
    return error;
}

// The state directory, made 0700 where it is missing.
int openStateDirectory() {
    if (!planned || stateDirectory[0] == 0) return -1;
    char path[pathCapacity];
    std::memcpy(path, stateDirectory, sizeof path);
    for (char* p = path + 1; *p != 0; p++) {
        if (*p != '/') continue;
        *p = 0;
        (void)!mkdir(path, 0700);
        *p = '/';
    }
    (void)!mkdir(path, 0700);
    int handle = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    // Only a directory of the user's own, that no one else may enter.
    if (handle >= 0 && (fstat(handle, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0)) {
        close(handle);
        return -1;
    }
    return handle;
}

KeepResult keepHeld(const SettingsFile& file, const ConfigRecord& edited) {
    if (sameRecord(edited, file.saved)) return KeepResult{nullptr, 0};
    size_t count = configBytes(edited, rescueBytes);
    int error = file.directory >= 0 ? keepIn(file.directory, count, &file) : (file.error != 0 ? file.error : ENOENT);
    if (error == 0) {
        showBeside(file, rescueName);
        return KeepResult{shownRescue, 0};
    }
    int state = openStateDirectory();
    if (state < 0) return KeepResult{nullptr, error};
    int stateError = keepIn(state, count, nullptr);
    close(state);
    if (stateError != 0) return KeepResult{nullptr, error};
    size_t n = 0;
    shownRescue[0] = 0;
    append(shownRescue, n, sizeof shownRescue, stateDirectory);
    append(shownRescue, n, sizeof shownRescue, "/");
    append(shownRescue, n, sizeof shownRescue, rescueName);
    return KeepResult{shownRescue, 0};
}

}  // namespace

void planUnsavedSettings(const SettingsFile& file) {
    planned = true;
    stateDirectory[0] = 0;
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (state != nullptr && state[0] == '/') {
        std::snprintf(stateDirectory, sizeof stateDirectory, "%s/pxsetup", state);
    } else if (home != nullptr && home[0] == '/') {
        std::snprintf(stateDirectory, sizeof stateDirectory, "%s/.local/state/pxsetup", home);
    }
    // The directory of the file in the name, its slashes as '%': the file
    // that the settings belong to can be read off the name.
    char where[pathCapacity] = "";
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.directory);
    ssize_t n = file.directory >= 0 ? readlink(self, where, sizeof where - 1) : -1;
    where[n > 0 ? n : 0] = 0;
    for (char* p = where; *p != 0; p++)
        if (*p == '/') *p = '%';
    std::snprintf(stateName, sizeof stateName, "%.200s%%%.40s.save", where, file.name);
}

KeepResult keepUnsavedSettings(const SettingsFile& file, const ConfigRecord& edited) {
    if (!planned) planUnsavedSettings(file);
    sigset_t ending, before;
    sigemptyset(&ending);
    addEndingSignals(ending);
    sigprocmask(SIG_BLOCK, &ending, &before);
    KeepResult kept = keepHeld(file, edited);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return kept;
}

namespace {

// Does the file hold a whole record, as a rescue writes it: 100 texts of
// at most 80 codes, each ended by a NUL, and the two integers?
bool holdsWholeRecord(int directory, const char* name) {
    int handle = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return false;
    ssize_t got = readWholeAt(handle, rescueBytes, sizeof rescueBytes, 0);
    unsigned char spare;
    bool more = readWholeAt(handle, &spare, 1, static_cast<off_t>(sizeof rescueBytes)) > 0;
    close(handle);
    if (got < 0 || more) return false;
    size_t at = 0;
    for (int field = 0; field < configFields; field++) {
        const void* end = std::memchr(rescueBytes + at, 0, static_cast<size_t>(got) - at);
        if (end == nullptr) return false;
        size_t length = static_cast<size_t>(static_cast<const unsigned char*>(end) - (rescueBytes + at));
        if (length > 80) return false;
        at += length + 1;
    }
    return static_cast<size_t>(got) - at == 4;
}

// Is name one of the names a rescue of the file gets beside it?
bool isSaveName(const SettingsFile& file, const char* name) {
    size_t base = std::strlen(file.name);
    if (std::strncmp(name, file.name, base) != 0 || std::strncmp(name + base, saveSuffix, 5) != 0) return false;
    const char* rest = name + base + 5;
    if (*rest == 0) return true;
    if (*rest++ != '.') return false;
    size_t n = std::strlen(rest);
    if (n == 0 || n > 16) return false;
    bool digits = std::strspn(rest, "0123456789") == n && n <= 2;
    bool random = n == 16 && std::strspn(rest, "0123456789abcdef") == n;
    return digits || random;
}

struct Newest {
    int found;
    timespec time;
    char name[2 * pathCapacity];
};

// Counts a file of kept settings: an ordinary file of the user's own (a
// link or a file that someone else put there under such a name is none of
// them) that holds a whole record.
void consider(Newest& newest, int directory, const char* name, const char* shownPrefix) {
    struct stat info;
    if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != geteuid() || !holdsWholeRecord(directory, name))
        return;
    bool newer = newest.found == 0 || info.st_mtim.tv_sec > newest.time.tv_sec ||
                 (info.st_mtim.tv_sec == newest.time.tv_sec && info.st_mtim.tv_nsec >= newest.time.tv_nsec);
    newest.found++;
    if (!newer) return;
    newest.time = info.st_mtim;
    std::snprintf(newest.name, sizeof newest.name, "%s%s", shownPrefix, name);
}

void considerDirectory(Newest& newest, int directory, const SettingsFile* beside, const char* shownPrefix) {
    int handle = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = handle >= 0 ? fdopendir(handle) : nullptr;
    if (entries == nullptr) {
        if (handle >= 0) close(handle);
        return;
    }
    size_t stateLength = std::strlen(stateName);
    while (dirent* entry = readdir(entries)) {
        bool ours = beside != nullptr ? isSaveName(*beside, entry->d_name)
                                      : std::strncmp(entry->d_name, stateName, stateLength) == 0;
        if (ours) consider(newest, directory, entry->d_name, shownPrefix);
    }
    closedir(entries);
}

}  // namespace

void tellOfUnsavedSettings(const SettingsFile& file) {
    if (file.directory < 0) return;
    if (!planned) planUnsavedSettings(file);
    Newest newest{};
    char prefix[pathCapacity + 2];
    size_t keep = directoryLength(file.shown);
    std::snprintf(prefix, sizeof prefix, "%.*s", static_cast<int>(keep), file.shown);
    considerDirectory(newest, file.directory, &file, prefix);
    int state = stateDirectory[0] != 0 ? open(stateDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (state >= 0) {
        std::snprintf(prefix, sizeof prefix, "%s/", stateDirectory);
        considerDirectory(newest, state, nullptr, prefix);
        close(state);
    }
    if (newest.found == 0) return;
    char count[64] = "";
    if (newest.found > 1) std::snprintf(count, sizeof count, " (the newest of %d such files)", newest.found);
    std::snprintf(notice, sizeof notice,
                  "pxsetup: %s holds the settings of a session that ended without saving%s; see them with "
                  "'pxsetup --print %s', or rename it over %s to use them.",
                  newest.name, count, newest.name, file.shown);
    platform.sayAtExit(notice);
}
