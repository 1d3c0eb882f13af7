// Finding the modules: one pass over the directory that keeps the first ten
// *.MOD names and the first ten *.S3M names in the order the directory
// holds them. The MOD names come first in the list, the S3M names fill what
// is left: the same list as one search per pattern, in one reading.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "moddesc.h"

FileName moduleNames[maxModules + 1];
int moduleCount = 0;

namespace {

struct ModulePattern {
    const char* wildcard;
    FileName found[maxModules + 1];  // slot 0 is never used
    int count;
};

constexpr int patternCount = 2;
ModulePattern patterns[patternCount + 1] = {{"", {}, 0}, {"*.MOD", {}, 0}, {"*.S3M", {}, 0}};

// Ordinary files only: no directories, links, FIFOs, devices or sockets.
// The name is matched first, so only the few matching entries of a large
// directory ever cost a stat, and only where the entry does not tell.
bool ordinaryFile(DIR* listing, const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_REG;
    struct stat info;
    if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISREG(info.st_mode);
}

// The pattern that the name matches and that still has room, or 0.
int patternFor(const char* name) {
    for (int p = 1; p <= patternCount; p++)
        if (matchesWildcard(name, patterns[p].wildcard)) return patterns[p].count < maxModules ? p : 0;
    return 0;
}

void keepName(ModulePattern& pattern, const char* name) {
    size_t n = std::strlen(name);
    if (n >= sizeof pattern.found[0].text) return;
    pattern.count++;
    std::memcpy(pattern.found[pattern.count].text, name, n + 1);
}

void listModules() {
    moduleCount = 0;
    for (int p = 1; p <= patternCount; p++)
        for (int i = 1; i <= patterns[p].count && moduleCount < maxModules; i++)
            moduleNames[++moduleCount] = patterns[p].found[i];
}

}  // namespace

void collectModules() {
    for (int p = 1; p <= patternCount; p++) patterns[p].count = 0;
    DIR* listing = opendir(directory[0] != 0 ? directory : ".");
    if (listing == nullptr) failRun("cannot read directory", shownDirectory, errno);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing);
        if (entry == nullptr) {
            int error = errno;
            closedir(listing);
            if (error != 0) failRun("cannot read directory", shownDirectory, error);
            break;
        }
        // Hidden names (and . and ..) are never modules.
        if (entry->d_name[0] == '.') continue;
        int p = patternFor(entry->d_name);
        if (p == 0 || !ordinaryFile(listing, entry)) continue;
        keepName(patterns[p], entry->d_name);
        // Ten MOD names fill the list: nothing later can change it.
        if (patterns[1].count == maxModules) {
            closedir(listing);
            break;
        }
    }
    listModules();
}
