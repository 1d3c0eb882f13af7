// One pxsetup at a time on the PX.DAT of a directory: the editor holds a
// lock on the directory itself for as long as it runs. The lock needs no
// file (it works where no new file may be made), survives every save (the
// directory stays the same while PX.DAT is replaced), and goes with the
// process however it ends.
#pragma once

// Takes the lock on directory. False when another process holds it;
// lockHolder is then its process id (0 when the system does not say).
bool lockForEditing(const char* directory);
extern long lockHolder;
