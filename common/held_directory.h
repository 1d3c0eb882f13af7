// The directory that holds a file, opened once: every later step on the
// file (reading it, replacing it, locking, keeping a file beside it) works
// relative to this open directory, so that a directory swapped for a link
// meanwhile changes nothing of what those steps reach.
#pragma once
#include <cstddef>
#include <cstdint>

// What happens to a symbolic link that stands at the name of the file.
enum LinkRule : uint8_t {
    // The file it leads to is meant and the link stays, when the link is
    // trusted; any other link is refused.
    followTrustedLinks,
    // The link itself is the name, never followed: for directories that
    // strangers fill.
    replaceLinks,
};

// A link is trusted when it belongs to the running user, to root, or to
// the owner of what it leads to: a link that someone else planted cannot
// lead the program into a file of a third user. The directories on the way
// to the file follow the same rule, whatever the rule for the file itself.
struct HeldDirectory {
    int handle;       // the open directory; -1 when it could not be had
    char name[256];   // the file's name in it: one part, no slash
    int error;        // why not, when handle is -1
    char reason[256];
};

// Opens the directory of path (relative to base: an open directory, or
// AT_FDCWD), following the links of the way that the rules trust, and,
// with followTrustedLinks, a trusted link at the name to the file it leads
// to (in whatever directory that is). Each part of the way is opened
// without following a link, so that what is held is what was judged.
// The caller closes handle.
HeldDirectory holdDirectoryOf(int base, const char* path, LinkRule links);
