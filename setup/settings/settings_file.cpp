#include "setup/settings/settings_file.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/directory_entries.h"
#include "common/held_directory.h"
#include "common/path_parts.h"

namespace {

constexpr char standardName[] = "PX.DAT";

// The shown name: the directory as given and the name found in it.
void showIn(SettingsFile& file, const char* directory) {
    size_t n = std::strlen(directory);
    while (n > 1 && directory[n - 1] == '/') n--;
    if (directory[0] == 0 || (n == 1 && directory[0] == '.')) {
        std::snprintf(file.shown, sizeof file.shown, "%s", file.name);
        return;
    }
    const char* slash = n == 1 && directory[0] == '/' ? "" : "/";
    std::snprintf(file.shown, sizeof file.shown, "%.*s%s%s", static_cast<int>(n), directory, slash, file.name);
}

// The directory held open, without following a link at its last part but
// by the rules for links (a trusted link to a directory is followed).
void holdDirectory(SettingsFile& file, const char* path) {
    HeldDirectory held = holdDirectoryOf(AT_FDCWD, path, replaceLinks);
    file.directory = held.handle;
    passOn(file.failure, held);
    file.bound = held.bound;
    if (held.handle >= 0) std::snprintf(file.name, sizeof file.name, "%s", held.name);
}

}  // namespace

void lookForSettingsFile(SettingsFile& file) {
    struct stat info;
    if (file.directory < 0) return;
    if (file.named) {
        file.found = fstatat(file.directory, file.name, &info, AT_SYMLINK_NOFOLLOW) == 0;
        return;
    }
    std::strcpy(file.name, standardName);
    file.found = fstatat(file.directory, standardName, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (file.found) return;
    // Of several spellings the first in name order, so that every run picks
    // the same one.
    walkEntries(file.directory, ".", [&](int, const ListedEntry& entry) {
        if (fnmatch(standardName, entry.name, FNM_CASEFOLD) != 0) return true;
        if (file.found && std::strcmp(entry.name, file.name) >= 0) return true;
        std::snprintf(file.name, sizeof file.name, "%s", entry.name);
        file.found = true;
        return true;
    });
}

void closeSettingsFile(SettingsFile& file) {
    if (file.directory >= 0) close(file.directory);
    file.directory = -1;
    file.failure = Failure{};
    file.bound = noLinkOwner;
    file.found = false;
    file.loadedKnown = false;
    file.saved = ConfigRecord{};
}

namespace {

// The PX.DAT of a directory, held through a name in it, so that a link to
// the directory is judged as every other part of the way.
void findInDirectory(const char* directory, SettingsFile& file) {
    char inside[pathCapacity];
    std::snprintf(inside, sizeof inside, "%s/%s", directory, standardName);
    holdDirectory(file, inside);
    std::strcpy(file.name, standardName);
    lookForSettingsFile(file);
    showIn(file, directory);
}

bool endsInSlash(const char* path) {
    size_t n = std::strlen(path);
    return n > 0 && path[n - 1] == '/';
}

// Does the name that the walk to path holds stand for a directory: one
// there, or a link that the rules follow to one?
bool leadsToDirectory(const HeldDirectory& at) {
    struct stat info;
    if (fstatat(at.handle, at.name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(info.st_mode)) return true;
    if (!S_ISLNK(info.st_mode)) return false;
    char inside[pathCapacity];
    std::snprintf(inside, sizeof inside, "%s/%s", at.name, standardName);
    HeldDirectory through = holdDirectoryOf(at.handle, inside, replaceLinks, at.bound);
    if (through.handle >= 0) close(through.handle);
    return through.handle >= 0 || through.kind == FailureKind::linkNotFollowed;
}

}  // namespace

void findSettingsFile(const char* argument, SettingsFile& file) {
    closeSettingsFile(file);
    // A name that ends in a slash is a directory, whether or not it is
    // there; any other is a directory when the walk finds one there (the
    // walk that holds it decides, by the rules for links), else a FILE.
    file.named = false;
    if (argument == nullptr || endsInSlash(argument)) {
        findInDirectory(argument != nullptr ? argument : ".", file);
        return;
    }
    HeldDirectory at = holdDirectoryOf(AT_FDCWD, argument, replaceLinks);
    bool directory = at.handle >= 0 && leadsToDirectory(at);
    if (at.handle >= 0) close(at.handle);
    if (directory) {
        findInDirectory(argument, file);
        return;
    }
    file.named = true;
    holdDirectory(file, argument);
    if (file.directory < 0) std::snprintf(file.name, sizeof file.name, "%s", namePart(argument));
    lookForSettingsFile(file);
    std::snprintf(file.shown, sizeof file.shown, "%s", argument);
}
