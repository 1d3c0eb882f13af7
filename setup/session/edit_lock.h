// One pxsetup at a time on a PX.DAT: whatever edits it (the editor, or the
// settings command) holds a lock on the directory that holds it, and on
// the directory of the file it leads to when it is a symbolic link into
// another one, for as long as it runs. The lock needs no file (it works
// where no new file may be made), survives every save (the directory stays
// the same while PX.DAT is replaced), and goes with the process however it
// ends.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdio>

#include "common/failure.h"

struct SettingsFile;

// The failure says why the run may not go on (Failure{} when it goes on,
// with the lock or without one): a lock that counts is held, of kind
// refused (EWOULDBLOCK), and the reason names its holder (refusalOf).
struct LockResult : Failure {
    long holder;       // a process that holds it, when refused (0 when the system does not say)
    uid_t user;        // the user who started that process (its real user), when holder is known
    char program[64];  // its program's name as the system keeps it ("" when not known)
    // The holder's open files could not be seen: it is the process that
    // took the lock, which may have left it since, and its number may
    // since have come round to another process of the same users.
    bool unseen = false;
};

// Takes the lock for the settings file. A lock that counts is one held by
// a process that runs as the running user, the owner of the file or root
// alone (every user of the process: real, effective, saved, file-system),
// whatever program it runs (the program may have been upgraded meanwhile);
// a stranger's lock on a directory that anyone may read keeps no one out,
// nor does one the stranger handed to a set-user-ID program.
// Who holds a lock are the processes that have it open, not the one that
// took it (that one may have handed it to a child and gone). A run that
// goes on under a lock that does not count holds a marker instead
// (lock_marker.h) for as long as it runs, and a marker of another run
// whose lock counts keeps this one out as the lock would: two such runs
// never edit one file at once, whatever a stranger did with the lock.
LockResult lockForEditing(const SettingsFile& file);
// The refusal of a lock that the holder that lock names holds: "it is
// being edited by PROGRAM (process N, user USER)", or "it is being edited
// by another program" when the holder is not known.
Failure refusalOf(const LockResult& lock);
// "pxsetup: FILE is being edited by ...": the refusal said of the file by
// its name, and after, on one line on out. An unseen holder is named "as
// far as can be told", with where root can see whether it holds it.
void tellLockRefused(std::FILE* out, const SettingsFile& file, const LockResult& lock, const char* after);
// Gives the lock (or the marker) up: the program's end does, and tests
// between cases.
void releaseEditLock();

// Does the text of one open file's entry of the system's table of a
// process's files (/proc/PID/fdinfo/FD) show that it holds a whole-file
// lock (flock) on the file of device and inode? Its lines
// "lock:\t1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF" name the locks
// that this open file holds (device major:minor in hex, inode in decimal);
// only whole lines count, so a text cut short names no lock by its end.
bool fdinfoHoldsLock(const char* text, size_t length, dev_t device, ino_t inode);
// Is the line of the system's table of mounts (/proc/self/mountinfo:
// "32 2 254:0 / / rw - ext4 /dev/vda rw", its device major:minor in
// decimal) the one of mount? Then device is the device that the lock
// lines name for every file opened on that mount.
bool mountinfoLineDevice(const char* line, long mount, dev_t& device);
// The mount that an open file was opened on, as its entry in the table of
// a process's files names it ("mnt_id:\t32" on a whole line of its own);
// -1 when it names none.
long fdinfoMount(const char* text, size_t length);
// The device that the lock lines name for the open file of that entry
// (fdinfo): the one of its mount's line in the table of mounts
// (mountinfo), which is not always the one fstat gives (each subvolume of
// some file systems shows a device number of its own there); given when
// either does not tell.
dev_t lockDeviceOf(const char* fdinfo, size_t fdinfoLength, const char* mountinfo, size_t mountinfoLength, dev_t given);

// The users a process runs as, as its status file (/proc/PID/status)
// names them on the whole line "Uid:\tREAL\tEFFECTIVE\tSAVED\tFILESYSTEM";
// false when the text holds no such line.
struct ProcessUsers {
    uid_t real, effective, saved, fileSystem;
};
bool statusUsers(const char* text, size_t length, ProcessUsers& users);

// The process that a line of the system's table of locks (/proc/locks:
// "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF") names as the taker of
// a whole-file lock on the file of device and inode; 0 when the line names
// no such lock (another file's, a record lock, a waiter "1: -> FLOCK").
long lockTakerOf(const char* line, dev_t device, ino_t inode);
// The process that a line of that table names as the holder of the marker
// on the file (lock_marker.h: "1: POSIX  ADVISORY  READ 4242 08:01:1234 1
// 1"), 0 when it names no marker there.
long markerHolderOf(const char* line, dev_t device, ino_t inode);
