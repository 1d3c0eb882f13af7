// The marker of a run that goes on without the lock because a holder
// whose lock does not count (a stranger's) has it: a record lock (read,
// one byte at markerByte) on the same open directory. No one can keep it
// from being taken (a write lock needs a directory open for writing, which
// no one can have), a child never inherits it, and the system's table of
// locks (/proc/locks: "POSIX ADVISORY READ PID MAJ:MIN:INODE 1 1") names
// the process that holds it, which lives while the marker does: its
// number is never stale. Other runs see it there (edit_lock.cpp).
//
// The system drops every record lock that a process holds on a file when
// the process closes any descriptor of that file, and every walk to
// PX.DAT opens and closes its directory again. So the marker is held by a
// thread of the program's own with a table of open files of its own: the
// lock is that table's, the program's closes leave it in place, and the
// table names the program's process as the holder. It goes with the
// program however it ends.
#pragma once
#include <pthread.h>
#include <sys/types.h>

constexpr off_t markerByte = 1;

struct LockMarker {
    pthread_t thread;
    int release = -1;  // -1: no marker held
};

// Puts the marker on the open directory; false when it cannot be had (a
// file system without record locks, a system that gives a thread no table
// of its own, no thread).
bool placeMarker(int directory, LockMarker& marker);
// Takes the marker away, if one is held; once it returns, the system's
// table of locks no longer shows it.
void removeMarker(LockMarker& marker);
