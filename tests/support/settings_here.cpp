/*
 * Loads and saves through one settings file kept between calls, so that a save works from what the
 * preceding load found.
 */
#include "tests/support/settings_here.h"

#include "setup/editor/editor_exit.h"

#include <sys/stat.h>

SettingsFile hereFile = {};
SaveResult lastSave = {};

namespace {

// The file found is of the current directory (tests move between scratch
// directories).
bool foundHere() {
    // Device and inode are compared, not paths, so a change of directory since the file was found
    // is noticed.
    struct stat held, here;
    return hereFile.directory >= 0 && fstat(hereFile.directory, &held) == 0 && stat(".", &here) == 0 &&
           held.st_dev == here.st_dev && held.st_ino == here.st_ino;
}

}  // namespace

bool loadHere(ConfigRecord& record) {
    findSettingsFile(nullptr, hereFile);
    return !hasFailed(loadConfig(hereFile, record));
}

bool saveHere(const ConfigRecord& record, bool overwriteChanges) {
    // Finding anew would forget what the load read, hence only when the directory differs.
    if (!foundHere()) findSettingsFile(nullptr, hereFile);
    lastSave = saveConfig(hereFile, record, overwriteChanges);
    return !hasFailed(lastSave);
}

void forgetHere() { closeSettingsFile(hereFile); }

bool loadEditedFile(ConfigRecord& record) {
    findSettingsFile(nullptr, editedFile);
    return !hasFailed(loadConfig(editedFile, record));
}
