// Settings that a session could not save: when the program is ended by a
// signal (a dropped connection, a kill) or a save is given up with edits
// not yet in the file, they are kept beside it as NAME.save (then
// NAME.save.1 to .save.99, then NAME.save. and a random part that no one
// can take beforehand); where nothing can be made beside the file, in the
// user's own state directory ($XDG_STATE_HOME/pxsetup, else
// ~/.local/state/pxsetup, the home from the passwd entry when HOME is not
// an absolute path) under a name that is the file's path, escaped so that
// it reads back as that one path (a digest of it where it is too long
// for one name). Every later session of that file names the newest of
// its own rescues when it ends, and never another file's.
#pragma once

#include "common/failure.h"
#include "setup/format/px_dat_format.h"

struct SettingsFile;

// The failure says why nothing was written although there were edits
// (why not beside the file, the first place tried); Failure{} when they
// are kept, or when there were none.
struct KeepResult : Failure {
    const char* name;  // where the edits are kept, as messages name it; nullptr when nothing was written
};

// Works out, while the program may still do so, where the edits of the file
// would go when nothing can be made beside it (the state directory and the
// name there), so that the rescue of a signal handler needs nothing that a
// handler may not do.
void planUnsavedSettings(const SettingsFile& file);
// Keeps edited when it differs from what the file holds (file.saved). Runs
// to its end with every ending signal held; a file is given its name only
// once it holds the whole record. Async-signal-safe once planned.
KeepResult keepUnsavedSettings(const SettingsFile& file, const ConfigRecord& edited);
// Says, once the terminal is the user's again, that a file of kept settings
// is there and how to use it; nothing when there is none.
void tellOfUnsavedSettings(const SettingsFile& file);
