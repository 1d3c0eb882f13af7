// The settings file of the current directory, found as the editor finds
// it, for tests that load and save there without the editor.
#pragma once
#include "setup/settings/config.h"
#include "setup/settings/settings_file.h"

extern SettingsFile hereFile;  // found by the last loadHere (or saveHere)
extern SaveResult lastSave;    // what the last saveHere returned

// Finds the file anew (what an earlier load read is forgotten) and loads it.
bool loadHere(ConfigRecord& record);
// Saves to the file found by the last loadHere; to the current directory's
// file, found anew, when there was none there or it was forgotten. True
// when the file holds the record (lastSave says more).
bool saveHere(const ConfigRecord& record, bool overwriteChanges = false);
// As at the start of the program: nothing found, nothing read.
void forgetHere();

// The editor's own file (editedFile) found in the current directory and
// loaded into record, as the program's start does.
bool loadEditedFile(ConfigRecord& record);
