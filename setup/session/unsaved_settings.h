// Settings that a session could not save: when the program is ended by a
// signal (a dropped connection, a kill) with edits not yet in PX.DAT, they
// are written to PX.DAT.save beside it, and every later session of that
// directory says so when it ends.
#pragma once

// From now on, a signal that ends the program keeps the unsaved edits.
void keepUnsavedSettingsOnSignal();
// Writes config (with the rows of a page still open) to PX.DAT.save, or
// .save.1, .save.2 ... when that name is taken, when it differs from what
// PX.DAT holds: the name written, nullptr when nothing was. Async-signal-
// safe; writeUnsavedSettings is its form for a signal handler.
const char* keepUnsavedSettings();
// Why the last keepUnsavedSettings wrote nothing although there were
// edits (an error number; 0 when it wrote them, or there were none).
extern int keepError;
void writeUnsavedSettings(int signalNumber);
// Says, once the terminal is the user's again, that PX.DAT.save is there
// and how to use it; nothing when there is none.
void tellOfUnsavedSettings();
// Ends the editor with the exit code, after what tellOfUnsavedSettings says.
[[noreturn]] void endEditor(int code);
