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

void leaveAccessTimes(int directory) {
    // Of the flags that can be changed, a directory held has none but
    // O_NONBLOCK, which means nothing for a directory: set alone, O_NOATIME
    // needs no look at the flags first.
    (void)fcntl(directory, F_SETFL, O_NOATIME);
}

void sortByName(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
}
