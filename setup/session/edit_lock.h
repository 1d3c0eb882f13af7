// One pxsetup at a time on a PX.DAT: whatever edits it (the editor, or the
// settings command) holds a lock on the directory that holds it, and on
// the directory of the file it leads to when it is a symbolic link into
// another one, for as long as it runs. The lock needs no file (it works
// where no new file may be made), survives every save (the directory stays
// the same while PX.DAT is replaced), and goes with the process however it
// ends.
#pragma once
#include <cstdio>

struct SettingsFile;

struct LockResult {
    bool locked;  // false: another editor holds it
    long holder;  // its process id when not locked (0 when the system does not say)
};

// Takes the lock for the settings file. A lock that counts is one held by
// the running user, by the owner of the file, or by root, whatever program
// they run it with (the program may have been upgraded meanwhile); a
// stranger's lock on a directory that anyone may read keeps no one out.
LockResult lockForEditing(const SettingsFile& file);
// "pxsetup: FILE is being edited by another pxsetup (process N)" and after,
// on out.
void tellLockRefused(std::FILE* out, const SettingsFile& file, const LockResult& lock, const char* after);
// Gives the lock up: the program's end does, and tests between cases.
void releaseEditLock();
