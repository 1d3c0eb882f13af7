// The walk of --recursive below each directory given: it holds every
// directory it goes through open and goes on from there, never through a
// link, so that a stranger who exchanges a directory of the tree for a
// link cannot lead it out of the tree.
//
// The walk holds directories open on its way down, and each staged
// description holds its directory open until the batch ends: both come out
// of one budget, the limit on open files less what the run needs besides.
// The walk keeps a quarter of it (the top and the directory it is in
// always among them; a directory given up is had again through ".." for
// an open and a look), the batch the rest (a batch ended early costs two
// syncs). What would pass the budget closes the oldest directories held
// above, then ends the batch early. A step that still finds no descriptor
// frees all it can and is tried once more.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "moddesc/run_record.h"

namespace {

// What the run keeps free of its limit beside the directories held:
// standard input, output and error, what one description opens for itself
// at once (the listing or a module, then the replacement's directory, its
// new file and the old file it takes over from), and two to spare.
constexpr int descriptorsKeptFree = 8;
// The walk holds at most this many directories open whatever the limit;
// the others come back through "..".
constexpr int maxHeldDirectories = 32;

}  // namespace

void shareDescriptors(ModdescRun& run) {
    // Beyond this many the batch and the walk are full anyway.
    constexpr rlim_t plenty = 1 << 16;
    struct rlimit open {};
    rlim_t limit = getrlimit(RLIMIT_NOFILE, &open) == 0 ? open.rlim_cur : RLIM_INFINITY;
    if (limit == RLIM_INFINITY || limit > plenty) limit = plenty;
    run.heldBudget = static_cast<int>(limit) - descriptorsKeptFree;
    run.walkShare = std::clamp(run.heldBudget / 4, 2, maxHeldDirectories);
}

bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

namespace {

int heldDirectories(const std::vector<WalkLevel>& levels) {
    int open = 0;
    for (const WalkLevel& level : levels) open += level.handle >= 0 ? 1 : 0;
    return open;
}

// Opens the directory name in the open directory at, never through a
// link, and without marking it read where the system lets the running
// user ask that (the owner, root): a dry run changes no time of the tree.
int openDirectoryAt(int at, const char* name) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int handle = openat(at, name, flags | O_NOATIME);
    if (handle < 0 && errno == EPERM) handle = openat(at, name, flags);
    return handle;
}

// The whole walk to the directory given, from the current directory or
// the root.
HeldDirectory walkToGiven(const char* given) {
    HeldDirectory held = holdDirectoryItself(AT_FDCWD, given != nullptr ? given : ".");
    if (held.handle >= 0) leaveAccessTimes(held.handle);
    return held;
}

// The directory that holds the directory given, by the same walk, held
// for the next ones given in it: only when no link of another user bound
// the walk, so that a directory opened from it is judged as the whole walk
// would judge it. -1 when it cannot be held.
int heldParentOf(ModdescRun& run, const std::string& path, const char* given) {
    if (run.givenParent >= 0 && run.givenParentPath == path) return run.givenParent;
    closeGivenParent(run);
    HeldDirectory parent = holdDirectoryOf(AT_FDCWD, given, replaceLinks);
    if (parent.handle < 0) return -1;
    if (parent.bound.owner != anyOwner) {
        close(parent.handle);
        return -1;
    }
    run.givenParent = parent.handle;
    run.givenParentPath = path;
    return parent.handle;
}

// Closes the oldest directory held but the top and the deepest (the one
// the walk goes on from); false when there is none.
bool closeOldestAncestor(std::vector<WalkLevel>& levels) {
    for (size_t i = 1; i + 1 < levels.size(); i++) {
        if (levels[i].handle < 0) continue;
        close(levels[i].handle);
        levels[i].handle = -1;
        return true;
    }
    return false;
}

}  // namespace

HeldDirectory holdGiven(ModdescRun& run, const char* given) {
    if (given == nullptr) return walkToGiven(given);
    const char* slash = std::strrchr(given, '/');
    const char* name = slash != nullptr ? slash + 1 : given;
    // Only a name of its own is opened on its own: not "", "." or "..".
    if (name[0] == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return walkToGiven(given);
    int parent = AT_FDCWD;
    if (slash != nullptr) {
        std::string path(given, static_cast<size_t>(slash - given));
        parent = heldParentOf(run, path.empty() ? "/" : path, given);
        if (parent < 0) return walkToGiven(given);
    }
    // What cannot be opened so (a link, most often) is left to the whole
    // walk, which judges it and words why not.
    HeldDirectory held{};
    held.handle = openDirectoryAt(parent, name);
    if (held.handle < 0) return walkToGiven(given);
    if (fstat(held.handle, &held.nameInfo) != 0) {
        close(held.handle);
        return walkToGiven(given);
    }
    held.bound = noLinkOwner;
    held.namePresent = true;
    std::strcpy(held.name, ".");
    return held;
}

void closeGivenParent(ModdescRun& run) {
    if (run.givenParent >= 0) close(run.givenParent);
    run.givenParent = -1;
    run.givenParentPath.clear();
}

// The walk keeps to its share, and the batch ends when the two would pass
// the budget.
void makeRoom(ModdescRun& run) {
    while (heldDirectories(run.levels) + 1 > run.walkShare && closeOldestAncestor(run.levels)) {}
    int held = heldDirectories(run.levels) + (run.givenParent >= 0 ? 1 : 0);
    if (held + stagedDescriptions() + 2 > run.heldBudget) finishStagedDescriptions();
}

// Closes every directory of the walk that it can give up and ends the
// batch. False when nothing was freed, so that trying again is no use.
bool freeDescriptors(ModdescRun& run) {
    bool freed = run.givenParent >= 0;
    closeGivenParent(run);
    while (closeOldestAncestor(run.levels)) freed = true;
    if (stagedDescriptions() > 0) {
        finishStagedDescriptions();
        freed = true;
    }
    return freed;
}

namespace {

void setBelow(ModdescRun& run, size_t length, const std::string& name) {
    run.below.resize(length);
    if (length > 0) run.below += '/';
    run.below += name;
}

// The level of the open directory (info: what it is), described just
// now: its subdirectories are those that its listing found.
void startLevel(ModdescRun& run, int handle, const struct stat& info) {
    run.levels.push_back(WalkLevel{handle, info.st_dev, info.st_ino, std::move(run.listed), 0, run.below.size()});
    run.listed.clear();
}

// The walk keeps to its share of the budget: the oldest directories held
// but the top are closed.
void keepToWalkShare(ModdescRun& run) {
    while (heldDirectories(run.levels) > run.walkShare && closeOldestAncestor(run.levels)) {}
}

int openParent(int done) { return openDirectoryAt(done, ".."); }

// The deepest directory is done: the walk goes back up to its parent,
// through ".." when the parent was closed, and only when ".." is the
// parent it left. Otherwise the tree changed (or no descriptor was left
// for ".."): the rest of the closed directories above is not done.
// Returns 0 or 1.
int climb(ModdescRun& run) {
    std::vector<WalkLevel>& levels = run.levels;
    WalkLevel done = std::move(levels.back());
    levels.pop_back();
    if (levels.empty() || levels.back().handle >= 0) {
        close(done.handle);
        return 0;
    }
    int up = openParent(done.handle);
    if (up < 0 && outOfDescriptors(errno) && freeDescriptors(run)) up = openParent(done.handle);
    int error = up < 0 ? errno : 0;
    close(done.handle);
    WalkLevel& parent = levels.back();
    struct stat info;
    if (up >= 0 && fstat(up, &info) == 0 && info.st_dev == parent.device && info.st_ino == parent.inode) {
        parent.handle = up;
        return 0;
    }
    if (up >= 0) close(up);
    // The top is always held: the closed levels end below it.
    size_t belowLength = parent.belowLength;
    while (levels.back().handle < 0) {
        belowLength = levels.back().belowLength;
        levels.pop_back();
    }
    run.below.resize(belowLength);
    tellClimbFailed(run, outOfDescriptors(error) ? failureOf(error) : Failure{});
    return 1;
}

// Opens the subdirectory of the deepest directory held, never through a
// link: a name that has become a link since it was listed is not entered.
int openSubdirectory(const std::vector<WalkLevel>& levels, const std::string& name) {
    return openDirectoryAt(levels.back().handle, name.c_str());
}

}  // namespace

int describeBelow(ModdescRun& run, int top, const struct stat& info) {
    int worst = 0;
    std::vector<WalkLevel>& levels = run.levels;
    startLevel(run, top, info);
    while (!levels.empty()) {
        WalkLevel& level = levels.back();
        if (level.next == level.subdirectories.size()) {
            worst = std::max(worst, climb(run));
            continue;
        }
        // A signal that asks the program to end stops the walk before the
        // next directory.
        if (stopping()) {
            for (const WalkLevel& held : levels)
                if (held.handle >= 0) close(held.handle);
            break;
        }
        std::string name = level.subdirectories[level.next++];
        setBelow(run, level.belowLength, name);
        makeRoom(run);
        int child = openSubdirectory(levels, name);
        if (child < 0 && outOfDescriptors(errno) && freeDescriptors(run)) child = openSubdirectory(levels, name);
        if (child < 0) {
            if (errno == ELOOP || errno == ENOTDIR) continue;
            tellUnread(run, runFailed(cannotReadDirectory, "", failureOf(errno)));
            worst = 1;
            continue;
        }
        struct stat childInfo;
        if (fstat(child, &childInfo) != 0) {
            tellUnread(run, runFailed(cannotReadDirectory, "", failureOf(errno)));
            close(child);
            worst = 1;
            continue;
        }
        bool read = false;
        worst = std::max(worst, describeHeld(run, child, childInfo, read));
        if (!read) {
            close(child);
            continue;
        }
        startLevel(run, child, childInfo);
        keepToWalkShare(run);
    }
    levels.clear();
    return worst;
}
