#include "common/replace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

char replaceReason[256] = {0};
int replaceError = 0;
void (*replaceStepHook)(int step) = nullptr;

namespace {

constexpr int linkHops = 40;  // as the system's own limit on links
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

const Replacement* job = nullptr;
char targetPath[pathCapacity];     // what the name leads to, relative to the directory
char temporaryPath[pathCapacity];  // the new file until the rename
struct stat target;                // the file there, when targetExists
bool targetExists = false;

// The bytes of the file as it is now, read for the comparison with what was
// loaded and to write them back after a failed write in place.
unsigned char currentBytes[keptBytesCapacity];
size_t currentCount = 0;
bool currentComplete = false;

// Buffers for carrying the extended attributes over.
char attributeNames[keptBytesCapacity];
char otherNames[keptBytesCapacity];
unsigned char attributeValue[keptBytesCapacity];

void step(int number) {
    if (replaceStepHook != nullptr) replaceStepHook(number);
}

bool fail(int error) {
    replaceError = error;
    std::snprintf(replaceReason, sizeof replaceReason, "%s", std::strerror(error));
    return false;
}

bool refuse(int error, const char* reason) {
    replaceError = error;
    std::snprintf(replaceReason, sizeof replaceReason, "%s", reason);
    return false;
}

}  // namespace

void holdSignals(HeldSignals& held) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &held.before);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &held.sizeLimitBefore);
}

void releaseSignals(const HeldSignals& held) {
    // A file-size limit met while held is still pending: ignoring the signal
    // once more discards it, before the program's own handling returns.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
    sigaction(SIGXFSZ, &held.sizeLimitBefore, nullptr);
    sigprocmask(SIG_SETMASK, &held.before, nullptr);
}

namespace {

size_t directoryLength(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

bool copyPath(char* to, const char* from) {
    if (std::strlen(from) >= pathCapacity) return false;
    std::strcpy(to, from);
    return true;
}

// A link is followed when it belongs to the running user or to the owner of
// the file it leads to: a link that someone else planted cannot make the
// save write a file of a third user.
bool linkTrusted(const struct stat& link) {
    if (link.st_uid == geteuid()) return true;
    struct stat leadsTo;
    return fstatat(job->directory, targetPath, &leadsTo, 0) == 0 && leadsTo.st_uid == link.st_uid;
}

// Follows the name to the file to write: targetPath, and target when a
// file is there.
bool findTarget() {
    targetExists = false;
    if (!copyPath(targetPath, job->name)) return fail(ENAMETOOLONG);
    for (int hop = 0; hop < linkHops; hop++) {
        struct stat info;
        if (fstatat(job->directory, targetPath, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? true : fail(errno);
        if (!S_ISLNK(info.st_mode)) {
            target = info;
            targetExists = true;
            return true;
        }
        if (job->links == replaceLinks) return true;  // the link goes, as if no file were there
        if (!linkTrusted(info)) {
            char reason[sizeof replaceReason];
            std::snprintf(reason, sizeof reason,
                          "%.120s is a symbolic link of another user, not followed", targetPath);
            return refuse(EACCES, reason);
        }
        char link[pathCapacity];
        ssize_t n = readlinkat(job->directory, targetPath, link, sizeof link - 1);
        if (n < 0) return fail(errno);
        link[n] = 0;
        size_t keep = link[0] == '/' ? 0 : directoryLength(targetPath);
        if (keep + static_cast<size_t>(n) >= pathCapacity) return fail(ENAMETOOLONG);
        std::memmove(targetPath + keep, link, static_cast<size_t>(n) + 1);
    }
    return fail(ELOOP);
}

int openTarget(int access) {
    return openat(job->directory, targetPath, access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Is handle still the file that findTarget saw?
bool stillTarget(int handle) {
    struct stat now;
    return fstat(handle, &now) == 0 && now.st_dev == target.st_dev && now.st_ino == target.st_ino;
}

// Reads the whole file open on handle into currentBytes (as far as they
// hold it); false on a failed read.
bool readCurrent(int handle) {
    currentCount = 0;
    currentComplete = false;
    for (;;) {
        unsigned char spare;
        bool full = currentCount == keptBytesCapacity;
        ssize_t got = full ? pread(handle, &spare, 1, static_cast<off_t>(currentCount))
                           : pread(handle, currentBytes + currentCount, keptBytesCapacity - currentCount,
                                   static_cast<off_t>(currentCount));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) {
            currentComplete = true;
            return true;
        }
        if (full) return true;  // more than the buffer holds
        currentCount += static_cast<size_t>(got);
    }
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Is the file what was loaded: the same file (device and inode), the same
// size and the same bytes?
bool unchangedSinceRead(const FileSnapshot& loaded) {
    if (!loaded.present || !targetExists) return loaded.present == targetExists;
    if (target.st_dev != loaded.device || target.st_ino != loaded.inode || target.st_size != loaded.size)
        return false;
    int handle = openTarget(O_RDONLY);
    if (handle < 0) return sameTime(target.st_mtim, loaded.modified);  // not readable: its time must do
    bool read = stillTarget(handle) && readCurrent(handle);
    close(handle);
    if (!read) return false;
    if (!currentComplete || loaded.byteCount < static_cast<size_t>(loaded.size))
        return sameTime(target.st_mtim, loaded.modified) && currentCount >= loaded.byteCount &&
               std::memcmp(currentBytes, loaded.bytes, loaded.byteCount) == 0;
    return currentCount == loaded.byteCount && std::memcmp(currentBytes, loaded.bytes, currentCount) == 0;
}

// A file without any write permission is read-only even for a user whom
// the system would let write it anyway; one the user may not write is
// refused as the system would refuse it.
bool writable() {
    if ((target.st_mode & 0222) == 0) return refuse(EACCES, "the file is read-only");
    if (faccessat(job->directory, targetPath, W_OK, AT_EACCESS) != 0) return fail(errno);
    return true;
}

bool writeAll(int handle, const unsigned char* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t put = pwrite(handle, bytes + done, count - done, static_cast<off_t>(done));
        if (put > 0) {
            done += static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put == 0) errno = ENOSPC;
        return false;
    }
    return true;
}

void syncDirectory() {
    size_t keep = directoryLength(targetPath);
    if (keep == 0 && job->directory != AT_FDCWD) {
        (void)!fsync(job->directory);
        return;
    }
    char directory[pathCapacity];
    if (keep == 0) {
        std::strcpy(directory, ".");
    } else {
        std::memcpy(directory, targetPath, keep);
        directory[keep] = 0;
    }
    int handle = openat(job->directory, directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return;
    (void)!fsync(handle);
    close(handle);
}

// ---- the new file beside the old one ----

enum NewFile { newFileMade, newFileRefused, newFileFailed };

// The new file is made without a name (where the file system can), so that
// not even a kill that cannot be held back (SIGKILL) leaves it behind; it
// is named just before the rename. Elsewhere it is made under a name of its
// own beside the old file.
bool temporaryUnnamed = false;

// A temporary name beside the target: ".NAME.PID.RANDOM.tmp". The random
// part is what keeps a stranger who shares the directory from taking every
// name the save could try beforehand.
bool nameAttempt(int attempt) {
    unsigned long long random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        random = static_cast<unsigned long long>(now.tv_nsec) * 1000003ULL + static_cast<unsigned long long>(attempt);
    }
    size_t keep = directoryLength(targetPath);
    int n = std::snprintf(temporaryPath, sizeof temporaryPath, "%.*s.%s.%ld.%016llx.tmp", static_cast<int>(keep),
                          targetPath, targetPath + keep, static_cast<long>(getpid()), random);
    return n >= 0 && n < static_cast<int>(sizeof temporaryPath);
}

bool refusedHere(int error) { return targetExists && (error == EACCES || error == EPERM); }

NewFile createTemporary(int& handle) {
    mode_t mode = targetExists ? 0600 : 0666;
    char directory[pathCapacity];
    size_t keep = directoryLength(targetPath);
    std::memcpy(directory, targetPath, keep);
    std::strcpy(directory + keep, keep == 0 ? "." : "");
    handle = openat(job->directory, directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (handle >= 0) {
        temporaryUnnamed = true;
        return newFileMade;
    }
    // A directory that refuses new files can still have its old file
    // written in place.
    if (refusedHere(errno)) return newFileRefused;
    temporaryUnnamed = false;
    for (int attempt = 0; attempt < maxAttempts; attempt++) {
        if (!nameAttempt(attempt)) {
            fail(ENAMETOOLONG);
            return newFileFailed;
        }
        handle = openat(job->directory, temporaryPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (handle >= 0) return newFileMade;
        if (errno == EEXIST) continue;
        if (refusedHere(errno)) return newFileRefused;
        fail(errno);
        return newFileFailed;
    }
    fail(EEXIST);
    return newFileFailed;
}

// Gives the unnamed new file its temporary name, for the rename.
bool nameTemporary(int handle) {
    if (!temporaryUnnamed) return true;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle);
    for (int attempt = 0; attempt < maxAttempts; attempt++) {
        if (!nameAttempt(attempt)) return fail(ENAMETOOLONG);
        int named = linkat(AT_FDCWD, self, job->directory, temporaryPath, AT_SYMLINK_FOLLOW);
        // Without /proc, a user who may link any file links it directly.
        if (named != 0 && errno == ENOENT) named = linkat(handle, "", job->directory, temporaryPath, AT_EMPTY_PATH);
        if (named == 0) {
            temporaryUnnamed = false;
            return true;
        }
        if (errno != EEXIST) return fail(errno);
    }
    return fail(EEXIST);
}

bool listAttributes(int handle, char* names, ssize_t& size) {
    size = flistxattr(handle, names, keptBytesCapacity);
    if (size >= 0) return true;
    size = 0;
    return errno == ENOTSUP;  // a file system without attributes has none to keep
}

bool nameListed(const char* names, ssize_t size, const char* name) {
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1)
        if (std::strcmp(names + at, name) == 0) return true;
    return false;
}

// Gives the new file exactly the extended attributes of the old one (its
// access control lists among them); an attribute that the directory gave
// the new file and the old one lacks goes.
bool takeOverAttributes(int from, int to) {
    ssize_t size = 0;
    ssize_t otherSize = 0;
    if (!listAttributes(from, attributeNames, size) || !listAttributes(to, otherNames, otherSize)) return false;
    for (ssize_t at = 0; at < otherSize; at += static_cast<ssize_t>(std::strlen(otherNames + at)) + 1)
        if (!nameListed(attributeNames, size, otherNames + at) && fremovexattr(to, otherNames + at) != 0)
            return false;
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(attributeNames + at)) + 1) {
        const char* name = attributeNames + at;
        ssize_t length = fgetxattr(from, name, attributeValue, sizeof attributeValue);
        if (length < 0) {
            if (errno == ENODATA) continue;
            return false;
        }
        if (fsetxattr(to, name, attributeValue, static_cast<size_t>(length), 0) != 0) return false;
    }
    return true;
}

// Owner, group, mode and attributes of the old file on the new one, each as
// far as the system lets them over; false when any of them does not carry
// over exactly.
bool takeOverEverything(int handle) {
    int old = openTarget(O_RDONLY);
    if (old < 0 || !stillTarget(old)) {
        if (old >= 0) close(old);
        return false;
    }
    struct stat made;
    bool same = fstat(handle, &made) == 0;
    if (same && (made.st_uid != target.st_uid || made.st_gid != target.st_gid) &&
        fchown(handle, target.st_uid, target.st_gid) != 0) {
        same = false;
        (void)!fchown(handle, static_cast<uid_t>(-1), target.st_gid);  // not allowed to give it away: the group
    }
    if (fchmod(handle, target.st_mode & 07777) != 0) same = false;
    if (!takeOverAttributes(old, handle)) same = false;
    close(old);
    // The system may quietly drop a bit (set-group-ID for a group the user
    // is not in): what the new file ended with must be what the old had.
    return same && fstat(handle, &made) == 0 && made.st_uid == target.st_uid && made.st_gid == target.st_gid &&
           (made.st_mode & 07777) == (target.st_mode & 07777);
}

enum Whole { wholeDone, wholeNotPossible, wholeFailed };

Whole giveUpTemporary(int handle, Whole outcome) {
    close(handle);
    if (!temporaryUnnamed) unlinkat(job->directory, temporaryPath, 0);
    return outcome;
}

// mustCarry: a new file that cannot take over everything the old had is
// given up (the old one is then written in place); otherwise it goes in
// with what did carry over.
Whole replaceWhole(bool mustCarry) {
    int handle = -1;
    switch (createTemporary(handle)) {
        case newFileMade: break;
        case newFileRefused: return wholeNotPossible;
        case newFileFailed: return wholeFailed;
    }
    step(stepTemporaryCreated);
    if (targetExists && !takeOverEverything(handle) && mustCarry) return giveUpTemporary(handle, wholeNotPossible);
    step(stepTakenOver);
    if (!writeAll(handle, job->bytes, job->count)) {
        fail(errno);
        return giveUpTemporary(handle, wholeFailed);
    }
    step(stepWritten);
    if (fsync(handle) != 0) {
        fail(errno);
        return giveUpTemporary(handle, wholeFailed);
    }
    step(stepSynced);
    if (!nameTemporary(handle)) return giveUpTemporary(handle, wholeFailed);
    if (close(handle) != 0 && errno != EINTR) {
        fail(errno);
        unlinkat(job->directory, temporaryPath, 0);
        return wholeFailed;
    }
    if (renameat(job->directory, temporaryPath, job->directory, targetPath) != 0) {
        // A sticky directory lets the user add files but not replace one of
        // another user's: that file is still written in place.
        bool refused = errno == EACCES || errno == EPERM;
        fail(errno);
        unlinkat(job->directory, temporaryPath, 0);
        return refused ? wholeNotPossible : wholeFailed;
    }
    step(stepRenamed);
    syncDirectory();
    return wholeDone;
}

// ---- writing the old file in place ----

bool writeInPlace() {
    int handle = openTarget(O_RDWR);
    if (handle < 0) return fail(errno);
    if (!stillTarget(handle)) {
        close(handle);
        return fail(EAGAIN);
    }
    if (!readCurrent(handle) || !currentComplete) {
        int error = currentComplete ? errno : EFBIG;
        close(handle);
        return fail(error);
    }
    bool written = writeAll(handle, job->bytes, job->count) && ftruncate(handle, static_cast<off_t>(job->count)) == 0;
    step(stepInPlaceWritten);
    written = written && fsync(handle) == 0;
    if (!written) {
        int error = errno;
        // The old bytes go back where they were.
        writeAll(handle, currentBytes, currentCount);
        (void)!ftruncate(handle, static_cast<off_t>(currentCount));
        (void)!fsync(handle);
        close(handle);
        return fail(error);
    }
    // A write by anyone but root clears the set-user-ID and set-group-ID
    // bits; the owner gets them back (another user cannot).
    struct stat now;
    if (fstat(handle, &now) == 0 && (now.st_mode & 07777) != (target.st_mode & 07777))
        (void)!fchmod(handle, target.st_mode & 07777);
    if (close(handle) != 0 && errno != EINTR) return fail(errno);
    return true;
}

ReplaceOutcome replaceHeld() {
    if (!findTarget()) return notReplaced;
    step(stepResolved);
    if (targetExists && S_ISDIR(target.st_mode)) return fail(EISDIR), notReplaced;
    if (targetExists && !S_ISREG(target.st_mode)) return refuse(EINVAL, "it is not an ordinary file"), notReplaced;
    if (job->loaded != nullptr && !unchangedSinceRead(*job->loaded)) return changedSinceRead;
    if (targetExists && !writable()) return notReplaced;
    bool otherNames = targetExists && target.st_nlink > 1;
    if (otherNames && job->links == replaceLinks) {
        // Where strangers make the names, another name of this file may be
        // any file of theirs choosing: the name gets a file of its own, and
        // the other names keep theirs.
        switch (replaceWhole(false)) {
            case wholeDone: return replacedWhole;
            case wholeFailed: return notReplaced;
            case wholeNotPossible:
                return refuse(replaceError != 0 ? replaceError : EACCES,
                              "it has other hard links, and the directory takes no new file"),
                       notReplaced;
        }
    }
    if (!otherNames) {
        switch (replaceWhole(true)) {
            case wholeDone: return replacedWhole;
            case wholeFailed: return notReplaced;
            case wholeNotPossible: break;
        }
    }
    return writeInPlace() ? writtenInPlace : notReplaced;
}

}  // namespace

ReplaceOutcome replaceFile(const Replacement& replacement) {
    replaceReason[0] = 0;
    replaceError = 0;
    job = &replacement;
    HeldSignals held;
    holdSignals(held);
    ReplaceOutcome outcome = replaceHeld();
    job = nullptr;
    releaseSignals(held);
    return outcome;
}

void takeSnapshot(int handle, FileSnapshot& snapshot) {
    snapshot.present = false;
    snapshot.byteCount = 0;
    struct stat info;
    if (handle < 0 || fstat(handle, &info) != 0) return;
    snapshot.present = true;
    snapshot.device = info.st_dev;
    snapshot.inode = info.st_ino;
    snapshot.size = info.st_size;
    snapshot.modified = info.st_mtim;
    while (snapshot.byteCount < keptBytesCapacity) {
        ssize_t got = pread(handle, snapshot.bytes + snapshot.byteCount, keptBytesCapacity - snapshot.byteCount,
                            static_cast<off_t>(snapshot.byteCount));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        snapshot.byteCount += static_cast<size_t>(got);
    }
}
