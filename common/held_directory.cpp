#include "common/held_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/files.h"
#include "platform/text/shown_name.h"

namespace {

constexpr int linkHops = 40;  // as the system's own limit on links

HeldDirectory failed(const Failure& why) {
    HeldDirectory held{};
    held.handle = -1;
    held.bound = noLinkOwner;
    passOn(held, why);
    return held;
}

// A directory opened without following a link: for reading where the
// user may, else only to look up names in it (lookUpOnly).
int openDirectory(int at, const char* name, bool& lookUpOnly) {
    lookUpOnly = false;
    int handle = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle >= 0 || errno != EACCES) return handle;
    lookUpOnly = true;
    return openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool trustedUser(uid_t user) { return user == geteuid() || user == 0; }

// Who is taken to have made the link (info) that stands in the held
// directory at: its owner, the directory's owner, or no one (anyOwner:
// anyone may have put a link of the user or root there); and the doubt a
// refusal of it names.
uid_t linkMaker(int at, const struct stat& link, LinkDoubt& doubt) {
    doubt = linkOfAnotherUser;
    struct stat directory;
    if (fstat(at, &directory) != 0) {
        doubt = linkWhereOthersMayWrite;
        return anyOwner;
    }
    if ((directory.st_mode & 022) != 0) {
        if (!trustedUser(link.st_uid)) return link.st_uid;
        doubt = linkWhereOthersMayWrite;
        return anyOwner;
    }
    if (trustedUser(directory.st_uid) || directory.st_uid == link.st_uid) return link.st_uid;
    doubt = linkInAnotherUsersDirectory;
    return directory.st_uid;
}

// The link at name, opened itself: its status and its text. False when the
// name is no link any more (it is looked at again) or cannot be read.
enum LinkRead { linkRead, linkGone, linkFailed };
LinkRead readLink(int at, const char* name, struct stat& info, char* text, size_t capacity) {
    int handle = openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) return errno == ENOENT ? linkGone : linkFailed;
    bool read = fstat(handle, &info) == 0;
    if (read && !S_ISLNK(info.st_mode)) {
        close(handle);
        return linkGone;
    }
    ssize_t n = read ? readlinkat(handle, "", text, capacity - 1) : -1;
    int error = errno;
    close(handle);
    if (n < 0) {
        errno = error;
        return linkFailed;
    }
    text[n] = 0;
    return linkRead;
}

// The way still to go: the rest of the path, and where it starts; the
// owner that a link of another user bound the walk to, and that link as
// the refusal names it.
struct Walk {
    int at;
    char rest[pathCapacity];
    LinkOwner bound;
    bool lookUpOnly;  // at is opened only to look up names in it
};

// Puts the link's text in front of what follows it on the way (after, which
// may be empty); an absolute link starts again at the root.
bool followLink(Walk& walk, const char* link, const char* after) {
    char joined[pathCapacity];
    int n = std::snprintf(joined, sizeof joined, "%s%s%s", link, after[0] != 0 ? "/" : "", after);
    if (n < 0 || n >= static_cast<int>(sizeof joined)) return false;
    std::memcpy(walk.rest, joined, static_cast<size_t>(n) + 1);
    return true;
}

void moveTo(Walk& walk, int handle, bool lookUpOnly = false) {
    if (walk.at != AT_FDCWD) close(walk.at);
    walk.at = handle;
    walk.lookUpOnly = lookUpOnly;
}

// Goes on into the directory part of the way, opened without following a
// link; false (errno says why) when it is no directory or cannot be had.
bool goOnInto(Walk& walk, const char* part, const char* after) {
    bool lookUpOnly = false;
    int next = openDirectory(walk.at, part, lookUpOnly);
    if (next < 0) return false;
    moveTo(walk, next, lookUpOnly);
    std::memmove(walk.rest, after, std::strlen(after) + 1);
    return true;
}

HeldDirectory giveUp(Walk& walk, HeldDirectory why) {
    moveTo(walk, AT_FDCWD);
    return why;
}

HeldDirectory refused(Walk& walk) { return giveUp(walk, failed(linkRefusal(walk.bound))); }

// The link as the user named it: the path given up to the link while no
// link has been followed yet, else the link's own name.
void nameLink(char* to, size_t capacity, const Walk& walk, const char* path, int hop, const char* name,
              size_t nameLength) {
    size_t shown = std::strlen(path) - std::strlen(walk.rest) + nameLength;
    if (hop > 0 || shown > std::strlen(path)) {
        path = name;
        shown = nameLength;
    }
    std::snprintf(to, capacity, "%.*s", static_cast<int>(shown < 120 ? shown : 120), path);
}

// A link that its maker leaves to the running user or root leads
// wherever it leads; one of another user's making binds the walk to that
// user; a walk already bound to someone else, or a link that anyone may
// have put there, is refused.
bool bindToLinkMaker(Walk& walk, const struct stat& link, const char* path, int hop, const char* name,
                     size_t nameLength) {
    LinkDoubt doubt = linkOfAnotherUser;
    uid_t maker = linkMaker(walk.at, link, doubt);
    if (maker != anyOwner && trustedUser(maker)) return true;
    LinkOwner& bound = walk.bound;
    if (maker == anyOwner || (bound.owner != anyOwner && bound.owner != maker)) {
        nameLink(bound.link, sizeof bound.link, walk, path, hop, name, nameLength);
        bound.doubt = doubt;
        return false;
    }
    if (bound.owner == anyOwner) {
        nameLink(bound.link, sizeof bound.link, walk, path, hop, name, nameLength);
        bound.doubt = doubt;
    }
    bound.owner = maker;
    return true;
}

// At the end of the walk: the file at the name (info, when present and no
// link), else the directory that will hold it, belongs to the owner that
// the walk is bound to.
bool endOwnedAsBound(const Walk& walk, bool present, const struct stat& info) {
    uid_t owner = walk.bound.owner;
    if (owner == anyOwner) return true;
    if (present && !S_ISLNK(info.st_mode)) return info.st_uid == owner;
    return heldByOwner(walk.at, owner);
}

}  // namespace

Failure linkRefusal(const LinkOwner& bound) {
    const char* why = "of another user";
    if (bound.doubt == linkInAnotherUsersDirectory) why = "in a directory of another user";
    if (bound.doubt == linkWhereOthersMayWrite) why = "in a directory that others may write";
    return failureOfKind(FailureKind::linkNotFollowed, EACCES, "%s is a symbolic link %s, not followed", bound.link,
                         why);
}

bool heldByOwner(int handle, uid_t owner) {
    struct stat info;
    return owner == anyOwner || (fstat(handle, &info) == 0 && info.st_uid == owner);
}

HeldDirectory holdDirectoryOf(int base, const char* path, LinkRule links, const LinkOwner& bound) {
    Walk walk{AT_FDCWD, {0}, bound, false};
    if (std::strlen(path) >= sizeof walk.rest) return failed(failureOf(ENAMETOOLONG));
    std::strcpy(walk.rest, path);
    // A path from the root starts there, not where base is.
    if (path[0] != '/') {
        bool lookUpOnly = false;
        int start = openDirectory(base, ".", lookUpOnly);
        if (start < 0) return failed(failureOf(errno));
        moveTo(walk, start, lookUpOnly);
    }
    for (int hop = 0; hop <= linkHops;) {
        if (walk.rest[0] == '/') {
            bool lookUpOnly = false;
            int root = openDirectory(AT_FDCWD, "/", lookUpOnly);
            if (root < 0) return giveUp(walk, failed(failureOf(errno)));
            moveTo(walk, root, lookUpOnly);
            size_t skip = std::strspn(walk.rest, "/");
            std::memmove(walk.rest, walk.rest + skip, std::strlen(walk.rest + skip) + 1);
        }
        char part[256];
        const char* slash = std::strchr(walk.rest, '/');
        size_t partLength = slash != nullptr ? static_cast<size_t>(slash - walk.rest) : std::strlen(walk.rest);
        if (partLength >= sizeof part) return giveUp(walk, failed(failureOf(ENAMETOOLONG)));
        std::memcpy(part, walk.rest, partLength);
        part[partLength] = 0;
        const char* after = slash != nullptr ? slash + strspn(slash, "/") : walk.rest + partLength;
        bool last = *after == 0;
        // A path that ends in a slash names no file.
        if (part[0] == 0) return giveUp(walk, failed(failureOf(EISDIR)));
        // A directory on the way is opened without following a link, and
        // so judged at once; only what is not a directory (a link, most
        // often) is looked at first, as below.
        if (!last && goOnInto(walk, part, after)) continue;
        if (!last && errno != ELOOP && errno != ENOTDIR) return giveUp(walk, failed(failureOf(errno)));
        struct stat info;
        bool present = fstatat(walk.at, part, &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (!present && (errno != ENOENT || !last)) return giveUp(walk, failed(failureOf(errno)));
        bool link = present && S_ISLNK(info.st_mode);
        if (link && (!last || links == followTrustedLinks)) {
            char target[pathCapacity];
            switch (readLink(walk.at, part, info, target, sizeof target)) {
                case linkRead: break;
                case linkGone: hop++; continue;  // changed meanwhile: looked at again
                case linkFailed: return giveUp(walk, failed(failureOf(errno)));
            }
            if (!bindToLinkMaker(walk, info, path, hop, part, partLength)) return refused(walk);
            char remaining[pathCapacity];
            std::snprintf(remaining, sizeof remaining, "%s", after);
            if (!followLink(walk, target, remaining)) return giveUp(walk, failed(failureOf(ENAMETOOLONG)));
            hop++;
            continue;
        }
        if (last) {
            if (!endOwnedAsBound(walk, present, info)) return refused(walk);
            HeldDirectory held{};
            held.handle = walk.at;
            held.lookUpOnly = walk.lookUpOnly;
            held.bound = walk.bound;
            held.namePresent = present;
            if (present) held.nameInfo = info;
            std::memcpy(held.name, part, partLength + 1);
            return held;
        }
        if (goOnInto(walk, part, after)) continue;
        if (errno == ELOOP) {
            hop++;  // a link now, where a directory stood: looked at again
            continue;
        }
        return giveUp(walk, failed(failureOf(errno)));
    }
    return giveUp(walk, failed(failureOf(ELOOP)));
}

HeldDirectory holdDirectoryItself(int base, const char* path) {
    if (path[0] == 0) return failed(failureOf(ENOENT));
    // Its "." is the last part of the walk: what the walk ends on is the
    // directory itself, judged as a file at the name would be.
    char inside[pathCapacity];
    int n = std::snprintf(inside, sizeof inside, "%s/.", path);
    if (n < 0 || n >= static_cast<int>(sizeof inside)) return failed(failureOf(ENAMETOOLONG));
    HeldDirectory held = holdDirectoryOf(base, inside, replaceLinks);
    // What the walk ended on is held for reading already, unless it could
    // only be opened to look up names in it: then it is opened again to
    // be read, and fails as the system says.
    if (held.handle < 0 || !held.lookUpOnly) return held;
    int readable = openat(held.handle, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    int error = errno;
    close(held.handle);
    if (readable < 0) return failed(failureOf(error));
    held.handle = readable;
    held.lookUpOnly = false;
    return held;
}
