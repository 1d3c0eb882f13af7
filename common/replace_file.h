// Replacing a file with new contents so that nothing is lost: not the old
// contents while the new ones are not complete, not what the old file had
// besides its bytes (every hard link, owner, group, mode, access control
// lists and other extended attributes), and not a change that another
// program made since the file was read.
//
// The new contents go to a new file beside the old one, which takes over
// everything the old file had and is renamed over it. Where that cannot be
// carried over (other hard links, an owner the user may not give away,
// attributes that do not copy, a directory that refuses new files, a file
// system without room for a second file, an append-only directory, where
// the new file's name could never go again), the file is written in place
// instead: the whole new contents in one write, cut to their length and
// synced; if that fails part-way, the old bytes are written back. A new
// file in an append-only directory is made without a name and linked in
// whole at its own.
//
// The directory that holds the file is opened once, and every step works
// relative to it (held_directory.h). Every signal is held back while a
// replacement runs, so that it is either done or undone when the program
// hears of the signal, and no new file is left behind.
//
// A program that replaces many files at once (moddesc, one description
// per directory) may defer the syncs (deferSync): each new file is written
// and named beside its target but not renamed, and finishReplacements then
// syncs every file system they are on once, renames them all, and syncs
// once more. Until then a kill leaves the named new files behind
// (".NAME.PID.RANDOM.tmp"); every replacement removes, from the directory
// it holds, those that a process of the same user that is gone left there
// for the same file.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "common/failure.h"
#include "common/file_snapshot.h"
#include "common/held_directory.h"

// A file with other hard links is written in place (so that every name
// sees the new contents) only where its other names are the owner's own
// doing: the file's owner (or root) owns the directory that holds the
// name, no one else may write there, and the links are followed
// (followTrustedLinks). Otherwise another name may be any file that a
// stranger linked there: the name gets a new file of its own (with the
// owner, group, mode and attributes that carry over), and the other names
// keep what they hold.
struct Replacement {
    int directory;     // an open directory, or AT_FDCWD, that holds name
    const char* name;  // the name of the file in it (a path for AT_FDCWD)
    const unsigned char* bytes;
    size_t count;
    LinkRule links;
    // What was read of the file; nullptr: written whatever it holds now.
    const FileSnapshot* loaded;
    // What an earlier walk to directory was bound to (held_directory.h):
    // the file replaced, or the directory that gets a new one, must still
    // belong to that owner.
    LinkOwner bound = noLinkOwner;
    // The new file is written and named, not synced nor renamed: the
    // result holds what finishReplacements needs (where the file has other
    // hard links or is written in place, it is replaced at once instead).
    bool deferSync = false;
    // The caller has read the directory just before and seen no name that
    // a killed run could have left there for this file (".NAME.*.tmp"):
    // the directory is not read again for leftovers.
    bool listedNoLeftovers = false;
    // The caller holds every signal already (holdSignals), as for a whole
    // batch of replacements: the replacement does not hold them again.
    bool signalsHeld = false;
};

// A new file named beside its target, waiting for its rename: the
// directory that holds both stays open until it is finished.
struct StagedFile {
    dev_t device;  // the file system of the directory
    int directory;
    char name[256];
    char temporaryName[300];
};

enum ReplaceOutcome : uint8_t {
    replacedWhole,   // a new file renamed over the old one (or created)
    replacedApart,   // the same, where the old file had other hard links: they keep the old contents
    writtenInPlace,  // the old file overwritten (same inode)
    notReplaced,     // refused or failed: the old file is as it was
};

// The reason of a replacement that found the file not what was read, said
// of the file as "it", so that it reads after what a message says of the
// file by name ("PX.DAT was not saved: it was changed ...").
inline constexpr char changedSinceReadReason[] = "it was changed by another program since it was read";

// The failure says why, for notReplaced (Failure{} otherwise): the
// system's error and text, or a reason of this module's; of kind
// changedSinceRead (changedSinceReadReason) when the file is not what was
// read, and nothing was written.
struct ReplaceResult : Failure {
    ReplaceOutcome outcome;
    struct stat file;  // the file that now holds the bytes, when they were written
    // deferSync: replacedWhole waits for finishReplacements with staged.
    bool renamePending;
    StagedFile staged;
};

ReplaceResult replaceFile(const Replacement& replacement);

// Finishes count staged files: syncs each file system they are on once,
// renames each over its target, syncs each file system once more, and
// closes their directories. results[i] says how staged[i] went:
// replacedWhole, or notReplaced (the new file removed, the old one as it
// was) with the failure.
void finishReplacements(StagedFile* staged, int count, ReplaceResult* results);

// Called at every step of a replacement with the step's number (tests hold
// signals up there or change the file meanwhile); nullptr in the programs.
extern void (*replaceStepHook)(int step);
