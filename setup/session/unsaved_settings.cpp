#include "setup/session/unsaved_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/files.h"
#include "platform/platform.h"
#include "setup/settings/config.h"
#include "setup/editor/form.h"

namespace {

constexpr int maxSaveNames = 100;  // PX.DAT.save, then .save.1 to .save.99
constexpr char saveSuffix[] = ".save";

unsigned char rescueBytes[configFileCapacity];
char rescueName[300];
char notice[1200];

const char* settingsName() { return configFileName[0] != 0 ? configFileName : "PX.DAT"; }

// name + ".save", then ".save.N": built without the formatted output of the
// library, which a signal handler may not use.
void nameOfSave(int number) {
    size_t n = 0;
    for (const char* p = settingsName(); *p != 0 && n < sizeof rescueName - 16; p++) rescueName[n++] = *p;
    for (const char* p = saveSuffix; *p != 0; p++) rescueName[n++] = *p;
    if (number > 0) {
        rescueName[n++] = '.';
        if (number >= 10) rescueName[n++] = static_cast<char>('0' + number / 10);
        rescueName[n++] = static_cast<char>('0' + number % 10);
    }
    rescueName[n] = 0;
}

bool writeAllBytes(int handle, const unsigned char* bytes, size_t count) {
    while (count > 0) {
        ssize_t put = write(handle, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

int keepError = 0;

const char* keepUnsavedSettings() {
    keepError = 0;
    // The rows of a page still open count as edits: they are in the record
    // as soon as they are typed, as the operator sees them.
    keepFormRows();
    if (sameRecord(config, savedConfig)) return nullptr;
    size_t count = configBytes(config, rescueBytes);
    keepError = EEXIST;  // every name taken
    for (int number = 0; number < maxSaveNames; number++) {
        nameOfSave(number);
        int handle = open(rescueName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (handle < 0 && errno == EEXIST) continue;
        if (handle < 0) {
            keepError = errno;
            return nullptr;
        }
        (void)!fchmod(handle, 0600);
        bool written = writeAllBytes(handle, rescueBytes, count) && fsync(handle) == 0;
        if (!written) keepError = errno != 0 ? errno : EIO;
        if (close(handle) != 0 && written) {
            written = false;
            keepError = errno;
        }
        if (written) {
            keepError = 0;
            return rescueName;
        }
        // Half a file would pass for the settings: it goes.
        unlink(rescueName);
        return nullptr;
    }
    return nullptr;
}

namespace {

void say(const char* text) {
    ssize_t ignored = write(2, text, std::strlen(text));
    (void)ignored;
}

}  // namespace

// Once the terminal is given back: a line on standard error for whoever is
// still there to read it (built without the formatted output of the
// library).
void writeUnsavedSettings(int) {
    const char* kept = keepUnsavedSettings();
    if (kept != nullptr) {
        say("pxsetup: the edited settings are kept in ");
        say(kept);
        say("\n");
    } else if (keepError != 0) {
        say("pxsetup: the edited settings could not be kept beside ");
        say(settingsName());
        say("\n");
    }
}

void keepUnsavedSettingsOnSignal() { signalRescue = writeUnsavedSettings; }

namespace {


// The newest of the files that sessions of this user left (ordinary files
// of the user's own: a link or a file that someone else put there under
// such a name is none of them), and how many there are.
int findNewestSave(char* newest, size_t capacity) {
    int found = 0;
    timespec newestTime{};
    for (int number = 0; number < maxSaveNames; number++) {
        nameOfSave(number);
        struct stat info;
        if (lstat(rescueName, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
        bool newer = found == 0 || info.st_mtim.tv_sec > newestTime.tv_sec ||
                     (info.st_mtim.tv_sec == newestTime.tv_sec && info.st_mtim.tv_nsec >= newestTime.tv_nsec);
        found++;
        if (!newer) continue;
        newestTime = info.st_mtim;
        std::snprintf(newest, capacity, "%s", rescueName);
    }
    return found;
}

}  // namespace

void tellOfUnsavedSettings() {
    char newest[sizeof rescueName];
    int found = findNewestSave(newest, sizeof newest);
    if (found == 0) return;
    char count[64] = "";
    if (found > 1) std::snprintf(count, sizeof count, " (the newest of %d such files)", found);
    std::snprintf(notice, sizeof notice,
                  "pxsetup: %s holds the settings of a session that ended without saving%s; see them with "
                  "'pxsetup --print %s', or rename it over %s to use them.",
                  newest, count, newest, settingsName());
    platform.sayAtExit(notice);
}

void endEditor(int code) {
    signalRescue = nullptr;
    tellOfUnsavedSettings();
    endProgram(code);
}
