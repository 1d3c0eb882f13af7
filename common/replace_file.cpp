#include "common/replace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/carry_over.h"
#include "common/directory_entries.h"
#include "common/unnamed_file.h"
#include "platform/system/signal_sets.h"
#include "platform/system/whole_buffer.h"

void (*replaceStepHook)(int step) = nullptr;

namespace {

constexpr int maxAttempts = 100;

// Steps of a replacement, as the step hook hears them.
enum Step {
    stepResolved = 1,
    stepTemporaryCreated,
    stepTakenOver,
    stepWritten,
    stepSynced,
    stepRenamed,
    stepInPlaceWritten,
};

// One replacement: the file's directory held open, the file's name in it,
// and what stands there.
struct Job {
    const Replacement* request;
    ReplaceResult* result;
    int directory;
    char name[256];
    LinkOwner bound;
    struct stat target;  // the file there, when targetExists
    bool targetExists;
    // The new file until the rename: made without a name where the file
    // system can (so that not even SIGKILL leaves it behind), named just
    // before the rename.
    char temporaryName[300];
    bool temporaryUnnamed;
    // The directory is append-only: it takes new names but lets none go,
    // so a temporary name given there could never be taken away again.
    bool keepsEveryName;
    // The directory refused to let the new file take the file's name.
    bool nameRefused;
};

// The bytes of the file as it is now, read for the comparison with what was
// loaded and to write them back after a failed write in place.
CurrentBytes current;

void step(int number) {
    if (replaceStepHook != nullptr) replaceStepHook(number);
}

// The step failed: why, for the result.
bool fail(Job& job, const Failure& why) {
    passOn(*job.result, why);
    return false;
}

// Opens the file's directory and looks at what stands at the name.
bool findTarget(Job& job) {
    job.targetExists = false;
    const Replacement& request = *job.request;
    HeldDirectory held = holdDirectoryOf(request.directory, request.name, request.links, request.bound);
    if (hasFailed(held)) return fail(job, held);
    job.directory = held.handle;
    job.bound = held.bound;
    std::memcpy(job.name, held.name, sizeof job.name);
    // What stands at the name, as the walk to it found it there.
    bool present = held.namePresent;
    const struct stat& info = held.nameInfo;
    // A link that stays (replaceLinks) goes, as if no file were there.
    job.targetExists = present && !S_ISLNK(info.st_mode);
    if (job.targetExists) job.target = info;
    // Looked at again: what is replaced, or the directory that gets the new
    // file, belongs to whom a link of another user bound it to.
    bool bound = job.targetExists ? job.bound.owner == anyOwner || info.st_uid == job.bound.owner
                                  : heldByOwner(job.directory, job.bound.owner);
    if (!bound) return fail(job, linkRefusal(job.bound));
    return true;
}

// The other names of the file are the owner's own doing: the directory
// that holds this name belongs to the file's owner or to root, and no one
// else may add a name to it (a directory that anyone, or a group, may
// write takes a stranger's hard link to any file).
bool linksAreOwners(const Job& job) {
    struct stat directory;
    if (fstat(job.directory, &directory) != 0) return false;
    bool ownersOrRoots = directory.st_uid == job.target.st_uid || directory.st_uid == 0;
    return ownersOrRoots && (directory.st_mode & 022) == 0;
}

int openTarget(const Job& job, int access) {
    return openat(job.directory, job.name, access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Is handle still the file that findTarget saw?
bool stillTarget(const Job& job, int handle) {
    struct stat now;
    return fstat(handle, &now) == 0 && now.st_dev == job.target.st_dev && now.st_ino == job.target.st_ino;
}

bool unchanged(const Job& job, const FileSnapshot& loaded) {
    if (!job.targetExists) return unchangedSinceRead(loaded, nullptr, -1, current);
    int handle = openTarget(job, O_RDONLY);
    if (handle >= 0 && !stillTarget(job, handle)) {
        close(handle);
        return false;
    }
    bool same = unchangedSinceRead(loaded, &job.target, handle, current);
    if (handle >= 0) close(handle);
    return same;
}

// A file without any write permission is read-only even for a user whom
// the system would let write it anyway; one the user may not write is
// refused as the system would refuse it.
bool writable(Job& job) {
    if ((job.target.st_mode & 0222) == 0) return fail(job, failureBecause(EACCES, "the file is read-only"));
    if (faccessat(job.directory, job.name, W_OK, AT_EACCESS) != 0) return fail(job, failureOf(errno));
    return true;
}

// ---- the new file beside the old one ----

enum NewFile { newFileMade, newFileRefused, newFileFailed };

// The process's number and the random start of its temporary names,
// drawn once: a program that replaces many files (a batch of
// descriptions) asks the system for neither again.
struct NameStart {
    long process;
    unsigned long long start;
    unsigned long long made;
};
bool nameStartDrawn = false;
NameStart nameStart;

// 16 hexadecimal digits, as randomPart makes them.
void hexDigits(unsigned long long value, char* out) {
    int n = 0;
    for (int shift = 60; shift >= 0; shift -= 4) out[n++] = "0123456789abcdef"[(value >> shift) & 0xF];
    out[n] = 0;
}

// A temporary name beside the target: ".NAME.PID.RANDOM.tmp". The random
// part is what keeps a stranger who shares the directory from taking every
// name the save could try beforehand. The first attempt takes the
// process's random start and the count of names made before: one who saw
// an earlier name could guess it and take it, which costs one attempt
// more, for every further attempt draws new random digits.
bool nameAttempt(Job& job, int attempt) {
    if (!nameStartDrawn) {
        char random[17];
        randomPart(random, 0);
        nameStart = NameStart{static_cast<long>(getpid()), std::strtoull(random, nullptr, 16), 0};
        nameStartDrawn = true;
    }
    char random[17];
    if (attempt == 0)
        hexDigits(nameStart.start + nameStart.made++, random);
    else
        randomPart(random, attempt);
    int n = std::snprintf(job.temporaryName, sizeof job.temporaryName, ".%s.%ld.%s.tmp", job.name, nameStart.process,
                          random);
    return n >= 0 && n < 256;
}

// A directory that refuses new files, or a file system without room for
// one, can still have its old file written in place.
bool refusedHere(const Job& job, int error) {
    return job.targetExists && (error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT);
}

// Is the held directory append-only? Only root can make it so (the
// flag needs CAP_LINUX_IMMUTABLE), and it is read off the directory held.
bool appendOnly(int directory) {
    struct statx info;
    return statx(directory, "", AT_EMPTY_PATH, 0, &info) == 0 && (info.stx_attributes & STATX_ATTR_APPEND) != 0;
}

NewFile createTemporary(Job& job, int& handle) {
    mode_t mode = job.targetExists ? 0600 : 0666;
    handle = openat(job.directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (handle >= 0) {
        job.temporaryUnnamed = true;
        return newFileMade;
    }
    if (refusedHere(job, errno)) return newFileRefused;
    job.temporaryUnnamed = false;
    // A named new file in an append-only directory would stay for good.
    if (job.keepsEveryName) {
        bool noUnnamedFiles = errno == EOPNOTSUPP || errno == EISDIR;  // the file system's, the kernel's
        fail(job, noUnnamedFiles ? failureBecause(EPERM,
                                                  "the directory is append-only, and the file system makes no "
                                                  "file without a name")
                                 : failureOf(errno));
        return newFileFailed;
    }
    for (int attempt = 0; attempt < maxAttempts; attempt++) {
        if (!nameAttempt(job, attempt)) {
            fail(job, failureOf(ENAMETOOLONG));
            return newFileFailed;
        }
        handle = openat(job.directory, job.temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (handle >= 0) return newFileMade;
        if (errno == EEXIST) continue;
        if (refusedHere(job, errno)) return newFileRefused;
        fail(job, failureOf(errno));
        return newFileFailed;
    }
    fail(job, failureOf(EEXIST));
    return newFileFailed;
}

// Gives the unnamed new file its temporary name, for the rename.
bool nameTemporary(Job& job, int handle) {
    if (!job.temporaryUnnamed) return true;
    for (int attempt = 0; attempt < maxAttempts; attempt++) {
        if (!nameAttempt(job, attempt)) return fail(job, failureOf(ENAMETOOLONG));
        Failure named = linkUnnamedFile(handle, job.directory, job.temporaryName);
        if (!hasFailed(named)) {
            job.temporaryUnnamed = false;
            return true;
        }
        if (named.error != EEXIST) return fail(job, named);
    }
    return fail(job, failureOf(EEXIST));
}

// Owner, group, mode and attributes of the old file on the new one.
bool takeOverEverything(const Job& job, int handle) {
    int old = openTarget(job, O_RDONLY);
    if (old < 0 || !stillTarget(job, old)) {
        if (old >= 0) close(old);
        return false;
    }
    bool same = carryOverEverything(old, job.target, handle);
    close(old);
    return same;
}

enum Whole { wholeDone, wholeStaged, wholeNotPossible, wholeFailed };

Whole giveUpTemporary(const Job& job, int handle, Whole outcome) {
    close(handle);
    if (!job.temporaryUnnamed) unlinkat(job.directory, job.temporaryName, 0);
    return outcome;
}

// A write that found no room: where an old file is there, it may still
// take the bytes in place.
Whole noRoom(Job& job, int handle, int error) {
    fail(job, failureOf(error));
    return giveUpTemporary(job, handle, refusedHere(job, error) ? wholeNotPossible : wholeFailed);
}

// The named new file waits for finishReplacements, which gets the held
// directory with it, and the file system they are on: the new file's
// (fileLooked: the result holds its status), else the directory's.
Whole stage(Job& job, bool fileLooked) {
    StagedFile& staged = job.result->staged;
    dev_t device = job.result->file.st_dev;
    struct stat directory;
    if (!fileLooked) {
        if (fstat(job.directory, &directory) != 0) {
            fail(job, failureOf(errno));
            unlinkat(job.directory, job.temporaryName, 0);
            return wholeFailed;
        }
        device = directory.st_dev;
    }
    staged.directory = job.directory;
    staged.device = device;
    std::memcpy(staged.name, job.name, sizeof staged.name);
    std::memcpy(staged.temporaryName, job.temporaryName, sizeof staged.temporaryName);
    job.result->renamePending = true;
    job.directory = -1;  // closed when finished
    return wholeStaged;
}

// A new file where none was, in an append-only directory: the whole
// unnamed file is linked in at its own name (a link never replaces a
// file that appeared there meanwhile).
Whole linkAtItsName(Job& job, int handle) {
    Failure linked = linkUnnamedFile(handle, job.directory, job.name);
    fstat(handle, &job.result->file);
    close(handle);
    if (hasFailed(linked)) {
        fail(job, linked);
        return wholeFailed;
    }
    step(stepRenamed);
    (void)!fsync(job.directory);
    return wholeDone;
}

// mustCarry: a new file that cannot take over everything the old had is
// given up (the old one is then written in place); otherwise it goes in
// with what did carry over.
Whole replaceWhole(Job& job, bool mustCarry) {
    // The rename would take the new file's temporary name away, which an
    // append-only directory refuses, and so its removal: nothing is made,
    // and the old file is written in place.
    job.keepsEveryName = appendOnly(job.directory);
    if (job.keepsEveryName && job.targetExists) {
        job.nameRefused = true;
        fail(job, failureBecause(EPERM, "the directory is append-only"));
        return wholeNotPossible;
    }
    int handle = -1;
    switch (createTemporary(job, handle)) {
        case newFileMade: break;
        case newFileRefused: return wholeNotPossible;
        case newFileFailed: return wholeFailed;
    }
    step(stepTemporaryCreated);
    if (job.targetExists && !takeOverEverything(job, handle) && mustCarry)
        return giveUpTemporary(job, handle, wholeNotPossible);
    step(stepTakenOver);
    if (!writeWholeAt(handle, job.request->bytes, job.request->count, 0)) return noRoom(job, handle, errno);
    step(stepWritten);
    bool deferred = job.request->deferSync && mustCarry && !job.keepsEveryName;
    if (!deferred && fsync(handle) != 0) return noRoom(job, handle, errno);
    step(stepSynced);
    if (job.keepsEveryName) return linkAtItsName(job, handle);
    if (!nameTemporary(job, handle)) return giveUpTemporary(job, handle, wholeFailed);
    bool looked = fstat(handle, &job.result->file) == 0;
    if (close(handle) != 0 && errno != EINTR) {
        fail(job, failureOf(errno));
        unlinkat(job.directory, job.temporaryName, 0);
        return wholeFailed;
    }
    if (deferred) return stage(job, looked);
    if (renameat(job.directory, job.temporaryName, job.directory, job.name) != 0) {
        // A sticky directory lets the user add files but not replace one of
        // another user's: that file is still written in place, unless its
        // other names may be a stranger's (then nothing is written).
        bool refused = errno == EACCES || errno == EPERM;
        job.nameRefused = refused;
        fail(job, failureOf(errno));
        unlinkat(job.directory, job.temporaryName, 0);
        return refused ? wholeNotPossible : wholeFailed;
    }
    step(stepRenamed);
    (void)!fsync(job.directory);
    return wholeDone;
}

// ---- writing the old file in place ----

bool writeInPlace(Job& job) {
    int handle = openTarget(job, O_RDWR);
    if (handle < 0) return fail(job, failureOf(errno));
    if (!stillTarget(job, handle)) {
        close(handle);
        return fail(job, failureOf(EAGAIN));
    }
    // The old bytes must all be had, to be written back after a failed write.
    Failure read = readCurrentBytes(handle, current);
    if (hasFailed(read) || !current.complete) {
        close(handle);
        return fail(job, hasFailed(read) ? read : failureOf(EFBIG));
    }
    const Replacement& request = *job.request;
    bool written = writeWholeAt(handle, request.bytes, request.count, 0) &&
                   ftruncate(handle, static_cast<off_t>(request.count)) == 0;
    step(stepInPlaceWritten);
    written = written && fsync(handle) == 0;
    if (!written) {
        int error = errno;
        // The old bytes go back where they were.
        writeWholeAt(handle, current.bytes, current.count, 0);
        (void)!ftruncate(handle, static_cast<off_t>(current.count));
        (void)!fsync(handle);
        close(handle);
        return fail(job, failureOf(error));
    }
    // A write by anyone but root clears the set-user-ID and set-group-ID
    // bits; the owner gets them back (another user cannot).
    struct stat now;
    if (fstat(handle, &now) == 0 && (now.st_mode & 07777) != (job.target.st_mode & 07777))
        (void)!fchmod(handle, job.target.st_mode & 07777);
    fstat(handle, &job.result->file);
    if (close(handle) != 0 && errno != EINTR) return fail(job, failureOf(errno));
    return true;
}

// ---- what a killed run left behind ----

// Is entry a new file that a replacement of name made under the program's
// own pattern, ".NAME.PID.RANDOM.tmp" (RANDOM: 16 hexadecimal digits as
// randomPart makes them)? Its process number, or 0.
pid_t leftoverProcess(const char* entry, const char* name) {
    size_t n = std::strlen(name);
    if (entry[0] != '.' || std::strncmp(entry + 1, name, n) != 0 || entry[n + 1] != '.') return 0;
    const char* c = entry + n + 2;
    long long pid = 0;
    if (*c < '1' || *c > '9') return 0;
    for (; *c >= '0' && *c <= '9'; c++) {
        pid = pid * 10 + (*c - '0');
        if (pid > 0x7fffffff) return 0;
    }
    if (*c++ != '.') return 0;
    for (int i = 0; i < 16; i++, c++)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return 0;
    return std::strcmp(c, ".tmp") == 0 ? static_cast<pid_t>(pid) : 0;
}

// Removes the leftover at entry when it is an ordinary file of the running
// user's own with no other name, judged on the file held open, and its
// process is gone.
void removeLeftover(int directory, const char* entry, pid_t pid) {
    if (pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) return;
    int handle = openat(directory, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return;
    struct stat file;
    bool ours = fstat(handle, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == geteuid() && file.st_nlink == 1;
    struct stat named;
    // Still the name of the file judged.
    ours = ours && fstatat(directory, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == file.st_dev &&
           named.st_ino == file.st_ino;
    if (ours) unlinkat(directory, entry, 0);
    close(handle);
}

// A kill between naming the new file and renaming it leaves it under its
// temporary name: the next replacement of the same file removes those of
// processes that are gone.
void removeLeftovers(const Job& job) {
    walkEntries(job.directory, ".", [&](int, const ListedEntry& entry) {
        pid_t pid = leftoverProcess(entry.name, job.name);
        if (pid != 0) removeLeftover(job.directory, entry.name, pid);
        return true;
    });
}

ReplaceOutcome replaceHeld(Job& job) {
    if (!findTarget(job)) return notReplaced;
    if (!job.request->listedNoLeftovers) removeLeftovers(job);
    step(stepResolved);
    if (job.targetExists && !S_ISREG(job.target.st_mode))
        return fail(job, notOrdinaryFailure(job.target.st_mode, EINVAL)), notReplaced;
    if (job.request->loaded != nullptr && !unchanged(job, *job.request->loaded))
        return fail(job, failureOfKind(FailureKind::changedSinceRead, EAGAIN, "%s", changedSinceReadReason)),
               notReplaced;
    if (job.targetExists && !writable(job)) return notReplaced;
    bool otherNames = job.targetExists && job.target.st_nlink > 1;
    if (otherNames && (job.request->links == replaceLinks || !linksAreOwners(job))) {
        // Where strangers make the names, another name of this file may be
        // any file of theirs choosing: the name gets a file of its own, and
        // the other names keep theirs.
        switch (replaceWhole(job, false)) {
            case wholeDone:
            case wholeStaged: return replacedApart;
            case wholeFailed: return notReplaced;
            case wholeNotPossible:
                return fail(job, failureBecause(job.result->error != 0 ? job.result->error : EACCES,
                                                job.nameRefused ? "it has other hard links, and the directory lets "
                                                                  "no new file take its name"
                                                                : "it has other hard links, and the directory takes "
                                                                  "no new file")),
                       notReplaced;
        }
    }
    if (!otherNames) {
        switch (replaceWhole(job, true)) {
            case wholeDone:
            case wholeStaged: return replacedWhole;
            case wholeFailed: return notReplaced;
            case wholeNotPossible: break;
        }
    }
    return writeInPlace(job) ? writtenInPlace : notReplaced;
}

}  // namespace

ReplaceResult replaceFile(const Replacement& replacement) {
    ReplaceResult result{};
    Job job{};
    job.request = &replacement;
    job.result = &result;
    job.directory = -1;
    HeldSignals held;
    if (!replacement.signalsHeld) holdSignals(held);
    result.outcome = replaceHeld(job);
    if (job.directory >= 0) close(job.directory);
    if (!replacement.signalsHeld) releaseSignals(held);
    if (result.outcome != notReplaced) passOn(result, Failure{});
    return result;
}

namespace {

// Syncs every file system that the staged files are on, once each.
void syncFileSystems(const StagedFile* staged, int count) {
    for (int i = 0; i < count; i++) {
        bool seen = false;
        for (int j = 0; j < i && !seen; j++) seen = staged[j].device == staged[i].device;
        if (!seen) (void)!syncfs(staged[i].directory);
    }
}

}  // namespace

void finishReplacements(StagedFile* staged, int count, ReplaceResult* results) {
    HeldSignals held;
    holdSignals(held);
    // Every new file is on disk before any takes the place of an old one.
    syncFileSystems(staged, count);
    for (int i = 0; i < count; i++) {
        results[i] = ReplaceResult{};
        StagedFile& file = staged[i];
        if (renameat(file.directory, file.temporaryName, file.directory, file.name) == 0) {
            results[i].outcome = replacedWhole;
            continue;
        }
        results[i].outcome = notReplaced;
        passOn(results[i], failureOf(errno));
        unlinkat(file.directory, file.temporaryName, 0);
    }
    step(stepRenamed);
    // The renames are on disk too.
    syncFileSystems(staged, count);
    for (int i = 0; i < count; i++) close(staged[i].directory);
    releaseSignals(held);
}
