// The directory that holds a file, opened once: every later step on the
// file (reading it, replacing it, locking, keeping a file beside it) works
// relative to this open directory, so that a directory swapped for a link
// meanwhile changes nothing of what those steps reach.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "common/failure.h"

// What happens to a symbolic link that stands at the name of the file.
enum LinkRule : uint8_t {
    // The file it leads to is meant and the link stays, when the link is
    // trusted; any other link is refused.
    followTrustedLinks,
    // The link itself is the name, never followed: for directories that
    // strangers fill.
    replaceLinks,
};

// A link is judged by who could have put it where it stands, not by its
// owner alone: where hard links are not protected, anyone who may write a
// directory can give a link of root's (or of the user's) a second name
// there, for a moment or for good.
// - In a directory that only root or the running user may write, a link is
//   its owner's doing.
// - In a directory that only another user may write, a link is that
//   user's doing, whoever owns it.
// - In a directory that others may write too (group or others), a link of
//   the running user or of root may be anyone's copy, and is refused; a
//   link of another user is its owner's doing.
// A link so judged the running user's or root's is followed. A link of
// another user (or one that another user put there) is followed too,
// but binds the walk to that user: what the walk finally holds (the file
// at the name in the held directory, or the held directory itself when no
// file is there yet) must belong to them, so that it cannot lead the
// program into a file of a third user, however its text climbs with "..".
// The judgement is made on the directory held open and what the walk
// holds, never on the link's text looked up again, which a stranger may
// change meanwhile. The directories on the way to the file follow the same
// rule, whatever the rule for the file itself.
constexpr uid_t anyOwner = static_cast<uid_t>(-1);

// Why a link was refused, as the refusal words it.
enum LinkDoubt : uint8_t {
    linkOfAnotherUser,            // a link of another user led elsewhere
    linkInAnotherUsersDirectory,  // a link that the directory's owner may have put there led elsewhere
    linkWhereOthersMayWrite,      // a link of the user or root in a directory others may write
};

// The owner that what is held must belong to: the owner of the links of
// another user followed on the way (anyOwner when none was), the first of
// those links as a refusal names it, and why it binds. A later step that
// opens the file checks its descriptor against it again.
struct LinkOwner {
    uid_t owner;
    char link[128];
    LinkDoubt doubt;
};
constexpr LinkOwner noLinkOwner = {anyOwner, {0}, linkOfAnotherUser};

// The failure of a walk that met a link leading where it may not, of kind
// linkNotFollowed: "LINK is a symbolic link of another user, not followed", "LINK is a
// symbolic link in a directory of another user, not followed" or "LINK is
// a symbolic link in a directory that others may write, not followed".
Failure linkRefusal(const LinkOwner& bound);

// The failure says why not, when handle is -1 (linkNotFollowed: a link
// was refused by the rules above).
struct HeldDirectory : Failure {
    int handle;      // the open directory; -1 when it could not be had
    char name[256];  // the file's name in it: one part, no slash
    LinkOwner bound;
    bool lookUpOnly;  // handle is opened only to look up names in it (O_PATH)
    // What stood at the name when the walk judged it, never followed
    // (nameInfo, when namePresent); for holdDirectoryItself, the directory.
    bool namePresent;
    struct stat nameInfo;
};

// Opens the directory of path (relative to base: an open directory, or
// AT_FDCWD), following the links of the way by the rules above, and, with
// followTrustedLinks, a link at the name to the file it leads to (in
// whatever directory that is). Each part of the way is opened without
// following a link, so that what is held is what was judged. bound: what
// an earlier walk to base was bound to, which binds this one too. The
// caller closes handle.
HeldDirectory holdDirectoryOf(int base, const char* path, LinkRule links, const LinkOwner& bound = noLinkOwner);

// Does the open file or directory belong to the owner that the walk bound
// it to?
bool heldByOwner(int handle, uid_t owner);

// Opens the directory at path itself for reading, by the same walk and
// rules (a link of another user on the way leads only to a directory of
// that user). An empty path is no directory. The caller closes handle.
HeldDirectory holdDirectoryItself(int base, const char* path);
