// The subdirectories of an open directory, for the walk of --recursive:
// read whole before the walk goes into any of them, so that no listing is
// held open during the descent, and sorted by name (strcmp), so that the
// order of the walk does not hang on the order the directory holds.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "moddesc/moddesc.h"

bool isSubdirectory(int directory, unsigned char type, const char* name) {
    if (type != DT_UNKNOWN) return type == DT_DIR;
    struct stat info;
    if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISDIR(info.st_mode);
}

void leaveAccessTimes(int handle) {
    int flags = fcntl(handle, F_GETFL);
    if (flags != -1) (void)fcntl(handle, F_SETFL, flags | O_NOATIME);
}

RunFailure listSubdirectories(int directory, std::vector<std::string>& names) {
    names.clear();
    // The listing reads through a handle of its own on the same directory.
    int handle = dup(directory);
    DIR* listing = handle < 0 ? nullptr : fdopendir(handle);
    if (listing == nullptr) {
        int error = errno;
        if (handle >= 0) close(handle);
        return runFailed("cannot read directory", "", failureOf(error));
    }
    rewinddir(listing);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing);
        if (entry == nullptr) break;
        // Hidden directories (and . and ..) are not entered.
        if (entry->d_name[0] == '.') continue;
        if (isSubdirectory(directory, entry->d_type, entry->d_name)) names.emplace_back(entry->d_name);
    }
    int error = errno;
    closedir(listing);
    if (error != 0) return runFailed("cannot read directory", "", failureOf(error));
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
    return runDone();
}
