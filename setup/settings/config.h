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

// Reads the settings file into the record. The failure says why the file
// could not be opened, and the record is then untouched: the system's text
// (ENOENT: there is no such file), linkNotFollowed for a symbolic link that
// the rules of held_directory.h do not trust, notOrdinaryFile when the name
// holds no ordinary file (a FIFO, a device, a directory, a link to one).
// Failure{} whatever an ordinary file held: short files, over-long fields
// and trailing bytes are absorbed field by field. The file records what
// was read, for the save.
using LoadResult = Failure;
LoadResult loadConfig(SettingsFile& file, ConfigRecord& record);
// Why the file can be neither read nor saved, known before the run locks
// anything or takes the screen: a link of another user that is not
// followed (linkNotFollowed), or a name that holds no ordinary file (a
// FIFO, a device, a directory: notOrdinaryFile). Failure{} when there is
// no such reason.
LoadResult refusedBeforeLock(const SettingsFile& file);

// The failure says why nothing was written (Failure{} when the file holds
// the record): the system's error number behind it (EACCES for a read-only
// file) and the reason; of kind changedSinceRead when the file is not what
// was read ("it was changed by another program since it was read").
struct SaveResult : Failure {
    // What messages say of the file after its name when it was saved but
    // there is more to know, nullptr otherwise: savedApart (messages.h)
    // when it had other hard links where a stranger may have made them,
    // so that the name got a file of its own and they keep the old settings.
    const char* remark;
};

// Replaces the settings file (under the name found, else "PX.DAT") with the
// whole record, keeping everything else the file had, and only when it is
// still the file that was read (unless overwriteChanges). The old file stays
// exactly as it was unless the new contents have been written completely.
SaveResult saveConfig(SettingsFile& file, const ConfigRecord& record, bool overwriteChanges = false);
