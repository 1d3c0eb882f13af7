// Which settings file a run works on, decided once: the FILE given, the
// PX.DAT of a DIRECTORY given, else the PX.DAT of the current directory,
// found as DOS finds it (the exact name, else any case of it). The load,
// the save, the lock, the rescue of unsaved edits and every message take
// it from here.
#pragma once
#include "common/failure.h"
#include "common/file_snapshot.h"
#include "common/files.h"
#include "common/held_directory.h"
#include "setup/settings/config.h"

struct SettingsFile {
    // The directory that holds the file, open for the whole run (-1 when it
    // cannot be had: failure says why, the system's text or a link of
    // another user that was refused, of kind linkNotFollowed).
    int directory = -1;
    Failure failure = {};
    // The owner that the links of another user on the way bound the file
    // to: the load and the save hold the file to it again.
    LinkOwner bound = noLinkOwner;
    char name[256];            // the file's name in it
    char shown[pathCapacity];  // as messages name it: "PX.DAT", "node1/px.dat", the FILE as given
    bool named;                // a FILE was given: its name is taken as it stands
    bool found;                // a file of that name was there when last looked for
    // What the load read, for the save to see whether another program has
    // changed the file since (loadedKnown false: nothing read yet).
    bool loadedKnown;
    FileSnapshot loaded;
    // The record as the file holds it since it was loaded or last saved
    // (the empty record when there was none): what differs is not saved.
    ConfigRecord saved;
};

// Decides which file is meant: argument is a FILE, a DIRECTORY, or null
// for the current directory. The one SettingsFile of a run; the next call
// with the same record forgets the last (its directory is closed).
void findSettingsFile(const char* argument, SettingsFile& file);
// Looks in the directory for the file again (when none was there): another
// program may have made it meanwhile, in any case of the name.
void lookForSettingsFile(SettingsFile& file);
// Forgets the file, as at the start of the program.
void closeSettingsFile(SettingsFile& file);
