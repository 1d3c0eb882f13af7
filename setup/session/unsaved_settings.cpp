#include "setup/session/unsaved_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/path_parts.h"
#include "common/whole_buffer.h"
#include "platform/platform.h"
#include "setup/settings/settings_file.h"

namespace {

constexpr int maxSaveNames = 100;  // NAME.save, then .save.1 to .save.99
constexpr char saveSuffix[] = ".save";

unsigned char rescueBytes[configFileCapacity];
char rescueName[300];              // in the file's directory
char shownRescue[pathCapacity + 300];  // as messages name it
char notice[4 * pathCapacity + 1200];

void append(char* to, size_t& n, size_t capacity, const char* text) {
    for (const char* p = text; *p != 0 && n + 1 < capacity; p++) to[n++] = *p;
    to[n] = 0;
}

// name + ".save", then ".save.N", and the same beside the shown name: built
// without the formatted output of the library, which a signal handler may
// not use.
void nameOfSave(const SettingsFile& file, int number) {
    size_t n = 0;
    append(rescueName, n, sizeof rescueName - 4, file.name);
    append(rescueName, n, sizeof rescueName, saveSuffix);
    if (number > 0) {
        rescueName[n++] = '.';
        if (number >= 10) rescueName[n++] = static_cast<char>('0' + number / 10);
        rescueName[n++] = static_cast<char>('0' + number % 10);
        rescueName[n] = 0;
    }
    size_t shown = 0;
    size_t keep = directoryLength(file.shown);
    for (size_t i = 0; i < keep && shown + 1 < sizeof shownRescue; i++) shownRescue[shown++] = file.shown[i];
    shownRescue[shown] = 0;
    append(shownRescue, shown, sizeof shownRescue, rescueName);
}

}  // namespace

KeepResult keepUnsavedSettings(const SettingsFile& file, const ConfigRecord& edited) {
    if (sameRecord(edited, file.saved)) return KeepResult{nullptr, 0};
    if (file.directory < 0) return KeepResult{nullptr, file.error != 0 ? file.error : ENOENT};
    size_t count = configBytes(edited, rescueBytes);
    for (int number = 0; number < maxSaveNames; number++) {
        nameOfSave(file, number);
        int handle = openat(file.directory, rescueName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (handle < 0 && errno == EEXIST) continue;
        if (handle < 0) return KeepResult{nullptr, errno};
        (void)!fchmod(handle, 0600);
        int error = 0;
        bool written = writeWhole(handle, rescueBytes, count) && fsync(handle) == 0;
        if (!written) error = errno != 0 ? errno : EIO;
        if (close(handle) != 0 && written) {
            written = false;
            error = errno;
        }
        if (written) return KeepResult{shownRescue, 0};
        // Half a file would pass for the settings: it goes.
        unlinkat(file.directory, rescueName, 0);
        return KeepResult{nullptr, error};
    }
    return KeepResult{nullptr, EEXIST};  // every name taken
}

namespace {

// The newest of the files that sessions of this user left (ordinary files
// of the user's own: a link or a file that someone else put there under
// such a name is none of them), and how many there are.
int findNewestSave(const SettingsFile& file, char* newest, size_t capacity) {
    int found = 0;
    timespec newestTime{};
    for (int number = 0; number < maxSaveNames; number++) {
        nameOfSave(file, number);
        struct stat info;
        if (fstatat(file.directory, rescueName, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != geteuid())
            continue;
        bool newer = found == 0 || info.st_mtim.tv_sec > newestTime.tv_sec ||
                     (info.st_mtim.tv_sec == newestTime.tv_sec && info.st_mtim.tv_nsec >= newestTime.tv_nsec);
        found++;
        if (!newer) continue;
        newestTime = info.st_mtim;
        std::snprintf(newest, capacity, "%s", shownRescue);
    }
    return found;
}

}  // namespace

void tellOfUnsavedSettings(const SettingsFile& file) {
    if (file.directory < 0) return;
    char newest[sizeof shownRescue];
    int found = findNewestSave(file, newest, sizeof newest);
    if (found == 0) return;
    char count[64] = "";
    if (found > 1) std::snprintf(count, sizeof count, " (the newest of %d such files)", found);
    std::snprintf(notice, sizeof notice,
                  "pxsetup: %s holds the settings of a session that ended without saving%s; see them with "
                  "'pxsetup --print %s', or rename it over %s to use them.",
                  newest, count, newest, file.shown);
    platform.sayAtExit(notice);
}
