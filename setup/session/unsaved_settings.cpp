#include "setup/session/unsaved_settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/directory_entries.h"
#include "common/path_parts.h"
#include "common/unnamed_file.h"
#include "platform/platform.h"
#include "platform/text/shown_name.h"
#include "platform/system/signal_sets.h"
#include "platform/text/utf8.h"
#include "platform/system/whole_buffer.h"
#include "setup/format/px_dat_format.h"
#include "setup/settings/settings_file.h"

namespace {

constexpr int numberedNames = 100;  // NAME.save, then .save.1 to .save.99
constexpr int randomAttempts = 20;
constexpr char saveSuffix[] = ".save";
// The longest name of a rescue in the state directory, less the dot and
// the random part of the later ones: one name of the file system at most.
constexpr size_t longestStateName = 255 - 17;

unsigned char rescueBytes[configFileCapacity];
char rescueName[300];                // in the directory it is made in
char shownRescue[2 * pathCapacity];  // as messages name it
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
// name someone holds is passed over. Failure{}, or why not (EEXIST: the
// name is held).
Failure nameFile(int directory, int handle, const char* temporary, const char* name) {
    if (temporary[0] == 0) return linkUnnamedFile(handle, directory, name);
    return linkat(directory, temporary, directory, name, 0) == 0 ? Failure{} : failureOf(errno);
}

// The record kept in directory (beside the settings file, or the state
// directory for nullptr) under the first of its names that no one holds:
// Failure{}, or why not.
Failure keepIn(int directory, size_t count, const SettingsFile* beside) {
    char temporary[64];
    int handle = makeUnnamed(directory, temporary, sizeof temporary);
    if (handle < 0) return failureOf(errno);
    Failure why{};
    if (!writeWhole(handle, rescueBytes, count) || fsync(handle) != 0) why = failureOf(errno != 0 ? errno : EIO);
    for (int number = 0; !hasFailed(why) && number < numberedNames + randomAttempts; number++) {
        if (beside != nullptr) {
            nameOfSave(*beside, number);
        } else {
            // In the state directory: its name, then with a random part.
            size_t n = 0;
            rescueName[0] = 0;
            append(rescueName, n, sizeof rescueName - 18, stateName);
            if (number > 0) appendRandom(rescueName, n, number);
        }
        Failure named = nameFile(directory, handle, temporary, rescueName);
        if (!hasFailed(named)) break;
        if (named.error != EEXIST) why = named;
        if (number + 1 == numberedNames + randomAttempts) why = failureOf(EEXIST);
    }
    if (temporary[0] != 0) unlinkat(directory, temporary, 0);
    if (close(handle) != 0 && !hasFailed(why)) why = failureOf(errno);
    return why;
}

// The state directory, made 0700 where it is missing.
int openStateDirectory() {
    if (!planned || stateDirectory[0] == 0 || stateName[0] == 0) return -1;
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

KeepResult keptAt(const char* name) {
    KeepResult kept{};
    kept.name = name;
    return kept;
}

KeepResult keepHeld(const SettingsFile& file, const ConfigRecord& edited) {
    if (sameRecord(edited, file.saved)) return KeepResult{};
    size_t count = configBytes(edited, rescueBytes);
    // Beside the file, unless its directory could not be had (why not).
    Failure beside = file.directory >= 0       ? keepIn(file.directory, count, &file)
                     : hasFailed(file.failure) ? file.failure
                                               : failureOf(ENOENT);
    if (!hasFailed(beside)) {
        showBeside(file, rescueName);
        return keptAt(shownRescue);
    }
    KeepResult notKept{};
    passOn(notKept, beside);
    int state = openStateDirectory();
    if (state < 0) return notKept;
    Failure inState = keepIn(state, count, nullptr);
    close(state);
    if (hasFailed(inState)) return notKept;
    size_t n = 0;
    shownRescue[0] = 0;
    append(shownRescue, n, sizeof shownRescue, stateDirectory);
    append(shownRescue, n, sizeof shownRescue, "/");
    append(shownRescue, n, sizeof shownRescue, rescueName);
    return keptAt(shownRescue);
}

// The home directory by the XDG rules: HOME when it is an absolute path,
// else the one in the passwd entry of the user the program runs as. False
// when there is none.
bool homeDirectory(char* home, size_t capacity) {
    const char* given = std::getenv("HOME");
    if (given != nullptr && given[0] == '/')
        return std::snprintf(home, capacity, "%s", given) < static_cast<int>(capacity);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    int error;
    while ((error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/') return false;
    return std::snprintf(home, capacity, "%s", entry.pw_dir) < static_cast<int>(capacity);
}

// $XDG_STATE_HOME/pxsetup when that is an absolute path, else
// HOME/.local/state/pxsetup; empty when there is no home either.
void planStateDirectory() {
    stateDirectory[0] = 0;
    const char* state = std::getenv("XDG_STATE_HOME");
    char home[pathCapacity];
    int n = -1;
    if (state != nullptr && state[0] == '/')
        n = std::snprintf(stateDirectory, sizeof stateDirectory, "%s/pxsetup", state);
    else if (homeDirectory(home, sizeof home))
        n = std::snprintf(stateDirectory, sizeof stateDirectory, "%s/.local/state/pxsetup", home);
    if (n < 0 || n >= static_cast<int>(sizeof stateDirectory)) stateDirectory[0] = 0;
}

// The absolute path of the settings file: the path of the directory held
// and the file's name there; where the directory could not be held (or
// the system does not say its path), the current directory joined with
// the path given. Empty when neither can be had.
std::string absolutePathOf(const SettingsFile& file) {
    char where[pathCapacity];
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.directory);
    ssize_t n = file.directory >= 0 ? readlink(self, where, sizeof where - 1) : -1;
    if (n > 0 && n < static_cast<ssize_t>(sizeof where - 1) && where[0] == '/') {
        std::string path(where, static_cast<size_t>(n));
        if (path.back() != '/') path += '/';
        return path + file.name;
    }
    if (file.shown[0] == '/') return file.shown;
    char* here = getcwd(nullptr, 0);
    std::string path = here != nullptr && here[0] == '/' ? here : "";
    std::free(here);
    if (path.empty()) return path;
    if (path.back() != '/') path += '/';
    return path + file.shown;
}

// The path as a name in the state directory that reads back as exactly
// that path: '%', '/', control codes and bytes that are not UTF-8 as '%'
// and two hexadecimal digits, every other character as it is. starts: the
// places in the name where a character of the path begins.
std::string encodedPath(const std::string& path, std::vector<size_t>& starts) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(path.data());
    std::string name;
    for (size_t i = 0; i < path.size();) {
        starts.push_back(name.size());
        uint32_t codePoint = 0;
        int length = decodeUtf8(bytes, path.size(), i, codePoint);
        bool itself = length > 0 && codePoint >= 0x20 && !(codePoint >= 0x7F && codePoint < 0xA0) && codePoint != '%' &&
                      codePoint != '/';
        if (itself) {
            name.append(path, i, static_cast<size_t>(length));
            i += static_cast<size_t>(length);
            continue;
        }
        for (int k = 0; k < (length > 0 ? length : 1); k++, i++) {
            name += '%';
            name += "0123456789ABCDEF"[bytes[i] >> 4];
            name += "0123456789ABCDEF"[bytes[i] & 0xF];
        }
    }
    return name;
}

// The 128-bit FNV-1a digest of the path, as 32 hexadecimal digits.
std::string digestOf(const std::string& path) {
    __extension__ typedef unsigned __int128 Wide;
    const Wide prime = (static_cast<Wide>(1) << 88) | 0x13B;
    Wide hash = (static_cast<Wide>(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
    for (unsigned char byte : path) {
        hash ^= byte;
        hash *= prime;
    }
    std::string hex;
    for (int shift = 124; shift >= 0; shift -= 4) hex += "0123456789abcdef"[static_cast<int>(hash >> shift) & 0xF];
    return hex;
}

// The name of the file's rescue in the state directory: its encoded path
// and ".save". A path whose name would not fit (with the dot and random
// part of a later rescue) is named "%%", the digest of the whole path and
// as much of its end as fits, from a slash where there is one; "%%" is in
// no encoded path, and every encoded path begins with its first slash, so
// the two kinds of names never meet. Empty when the path is not known.
void planStateName(const SettingsFile& file) {
    stateName[0] = 0;
    std::string path = absolutePathOf(file);
    if (path.empty()) return;
    std::vector<size_t> starts;
    std::string name = encodedPath(path, starts);
    const size_t room = longestStateName - (sizeof saveSuffix - 1);
    if (name.size() > room) {
        std::string digest = "%%" + digestOf(path);
        size_t from = name.size();
        for (size_t start : starts)
            if (start + (room - digest.size()) >= name.size()) {
                from = start;
                break;
            }
        size_t slash = name.find("%2F", from);
        if (slash != std::string::npos) from = slash;
        name = digest + name.substr(from);
    }
    name += saveSuffix;
    std::memcpy(stateName, name.c_str(), name.size() + 1);
}

}  // namespace

void planUnsavedSettings(const SettingsFile& file) {
    planned = true;
    planStateDirectory();
    planStateName(file);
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

// Does the file hold a whole record, as a rescue writes it, and nothing
// more?
bool holdsWholeRecord(int handle) {
    ssize_t got = readWholeAt(handle, rescueBytes, sizeof rescueBytes, 0);
    unsigned char spare;
    bool more = readWholeAt(handle, &spare, 1, static_cast<off_t>(sizeof rescueBytes)) > 0;
    return got >= 0 && !more && isWholeRecord(rescueBytes, static_cast<size_t>(got));
}

// Is text a random part as appendRandom makes it: 16 hexadecimal digits?
bool isRandomPart(const char* text) { return std::strlen(text) == 16 && std::strspn(text, "0123456789abcdef") == 16; }

// Is name one of the names a rescue of the file gets beside it, as
// nameOfSave makes them: NAME.save, NAME.save.1 to .save.99 (no leading
// zero), NAME.save. and a random part?
bool isSaveName(const SettingsFile& file, const char* name) {
    size_t base = std::strlen(file.name);
    if (std::strncmp(name, file.name, base) != 0 || std::strncmp(name + base, saveSuffix, 5) != 0) return false;
    const char* rest = name + base + 5;
    if (*rest == 0) return true;
    if (*rest++ != '.') return false;
    size_t n = std::strlen(rest);
    bool number = n >= 1 && n <= 2 && std::strspn(rest, "0123456789") == n && rest[0] != '0';
    return number || isRandomPart(rest);
}

// Is name one of the names a rescue of the file gets in the state
// directory: exactly its name there, or that, a dot and a random part?
// (Another file's name may begin with this one's.)
bool isStateName(const char* name) {
    size_t base = std::strlen(stateName);
    if (base == 0 || std::strncmp(name, stateName, base) != 0) return false;
    const char* rest = name + base;
    return *rest == 0 || (*rest == '.' && isRandomPart(rest + 1));
}

struct Newest {
    int found;
    timespec time;
    char name[2 * pathCapacity];
};

// Is the file held open one of kept settings: an ordinary file of the
// user's own with no other name (a rescue is made without a name and
// linked in once; a second name is a link that someone else may have made
// of any file of the user's) that holds a whole record?
bool isRescue(int handle, struct stat& info) {
    return fstat(handle, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1 &&
           holdsWholeRecord(handle);
}

// Counts a file of kept settings, judged on the file held open; the type
// is looked at first, so that no FIFO or device is ever opened.
void consider(Newest& newest, int directory, const char* name, const char* shownPrefix) {
    struct stat info;
    if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return;
    int handle = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return;
    bool rescue = isRescue(handle, info);
    close(handle);
    if (!rescue) return;
    bool newer = newest.found == 0 || info.st_mtim.tv_sec > newest.time.tv_sec ||
                 (info.st_mtim.tv_sec == newest.time.tv_sec && info.st_mtim.tv_nsec >= newest.time.tv_nsec);
    newest.found++;
    if (!newer) return;
    newest.time = info.st_mtim;
    std::snprintf(newest.name, sizeof newest.name, "%s%s", shownPrefix, name);
}

void considerDirectory(Newest& newest, int directory, const SettingsFile* beside, const char* shownPrefix) {
    walkEntries(directory, ".", [&](int, const ListedEntry& entry) {
        bool ours = beside != nullptr ? isSaveName(*beside, entry.name) : isStateName(entry.name);
        if (ours) consider(newest, directory, entry.name, shownPrefix);
        return true;
    });
}

}  // namespace

void tellOfUnsavedSettings(const SettingsFile& file) {
    if (!planned) planUnsavedSettings(file);
    Newest newest{};
    char prefix[pathCapacity + 2];
    if (file.directory >= 0) {
        size_t keep = directoryLength(file.shown);
        std::snprintf(prefix, sizeof prefix, "%.*s", static_cast<int>(keep), file.shown);
        considerDirectory(newest, file.directory, &file, prefix);
    }
    int state = stateDirectory[0] != 0 && stateName[0] != 0
                    ? open(stateDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                    : -1;
    if (state >= 0) {
        std::snprintf(prefix, sizeof prefix, "%s/", stateDirectory);
        considerDirectory(newest, state, nullptr, prefix);
        close(state);
    }
    if (newest.found == 0) return;
    char count[64] = "";
    if (newest.found > 1) std::snprintf(count, sizeof count, " (the newest of %d such files)", newest.found);
    // Both names as messages show them: a control code in a directory's
    // name reaches no terminal and breaks no line.
    char kept[sizeof newest.name];
    char over[pathCapacity];
    copyShownName(kept, sizeof kept, newest.name);
    copyShownName(over, sizeof over, file.shown);
    std::snprintf(notice, sizeof notice,
                  "pxsetup: %s holds the settings of a session that ended without saving%s; see them with "
                  "'pxsetup --print %s', or rename it over %s to use them.",
                  kept, count, kept, over);
    platform.sayAtExit(notice);
}
