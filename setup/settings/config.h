// The one record of the settings that pxsetup edits, and PX.DAT's load
// and save: the settings file read into the record and replaced by it. The
// bytes of the file for a record and the record for its bytes are the
// format's (setup/format/px_dat_format.h).
#pragma once
#include <cstdint>

#include "common/failure.h"
#include "setup/format/px_dat_format.h"

// The one record of the run: all texts empty and both integers 0 at start.
extern ConfigRecord config;

struct SettingsFile;  // settings_file.h: which file a run works on

// Reads the settings file into the record. read false when the file cannot
// be opened (the record is then untouched; the failure says why: the
// system's text, or a link not followed; notOrdinary when the name is no
// ordinary file: a FIFO, a device, a link to one; a symbolic link that the
// rules of held_directory.h do not trust is not read either);
// otherwise true, whatever the file held: short files, over-long fields and
// trailing bytes are absorbed field by field. The file records what was
// read, for the save.
struct LoadResult : Failure {
    bool read;
    bool notOrdinary;
    bool refusedLink;  // a link of another user that was not followed
};
LoadResult loadConfig(SettingsFile& file, ConfigRecord& record);
// Why the file can be neither read nor saved, known before the run locks
// anything or takes the screen: a link of another user that is not
// followed, or a name that holds no ordinary file (a FIFO, a device, a
// directory). False, and why untouched, when there is no such reason.
bool refusedBeforeLock(const SettingsFile& file, LoadResult& why);

enum SaveOutcome : uint8_t {
    saveFailed,            // nothing written; the reason says why
    saveDone,              // the file holds the record
    saveChangedElsewhere,  // the file is not what was read: nothing written
};
// The failure says why, for saveFailed: the system's error number behind
// it (EACCES for a read-only file) and the reason.
struct SaveResult : Failure {
    SaveOutcome outcome;
    // saveDone: the file had other hard links where a stranger may have
    // made them; the name got a file of its own and they keep the old
    // settings.
    bool apartFromLinks;
};

// Replaces the settings file (under the name found, else "PX.DAT") with the
// whole record, keeping everything else the file had, and only when it is
// still the file that was read (unless overwriteChanges). The old file stays
// exactly as it was unless the new contents have been written completely.
SaveResult saveConfig(SettingsFile& file, const ConfigRecord& record, bool overwriteChanges = false);
