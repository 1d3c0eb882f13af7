// Settings that a session could not save: when the program is ended by a
// signal (a dropped connection, a kill) or a save is given up with edits
// not yet in the file, they are written to NAME.save beside it, and every
// later session of that file says so when it ends.
#pragma once

#include "setup/settings/config.h"

struct SettingsFile;

struct KeepResult {
    const char* name;  // where the edits are kept, as messages name it; nullptr when nothing was written
    int error;         // why nothing was written although there were edits (0 otherwise)
};

// Writes edited to NAME.save beside the settings file, or .save.1, .save.2
// ... when that name is taken, when it differs from what the file holds
// (file.saved). Async-signal-safe: a signal handler calls it.
KeepResult keepUnsavedSettings(const SettingsFile& file, const ConfigRecord& edited);
// Says, once the terminal is the user's again, that NAME.save is there and
// how to use it; nothing when there is none.
void tellOfUnsavedSettings(const SettingsFile& file);
