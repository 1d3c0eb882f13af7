// The editor's file and its way out: the settings file of the session, the
// edits kept when the program is ended before they are saved, and the end
// of the program with what the user must hear of then.
#pragma once

#include "setup/session/unsaved_settings.h"
#include "setup/settings/settings_file.h"

// The settings file that the session edits: decided from the command line
// before the editor starts.
extern SettingsFile editedFile;

// The edits of the session (config, with the rows of a page still open)
// kept beside the file when they differ from what it holds.
// Async-signal-safe.
KeepResult keepEdits();
// From now on, a signal that ends the program keeps the unsaved edits.
void keepEditsOnSignal();
// Ends the editor with the exit code, after what the session must still
// say (settings that an earlier session left unsaved).
[[noreturn]] void endEditor(int code);
