// One pxsetup at a time on a PX.DAT: whatever edits it (the editor, or the
// settings command) holds a lock on the directory that holds it, and on
// the directory of the file it leads to when it is a symbolic link into
// another one, for as long as it runs. The lock needs no file (it works
// where no new file may be made), survives every save (the directory stays
// the same while PX.DAT is replaced), and goes with the process however it
// ends.
#pragma once

// Takes the lock for the settings file at path. False when another pxsetup
// holds it; lockHolder is then its process id (0 when the system does not
// say). A lock that some other program holds on the directory does not
// stop the editor: only another pxsetup does.
bool lockForEditing(const char* path);
extern long lockHolder;
