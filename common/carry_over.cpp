#include "common/carry_over.h"

#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t attributesCapacity = 64 * 1024;

// Buffers for the names and values of the attributes.
char attributeNames[attributesCapacity];
char otherNames[attributesCapacity];
unsigned char attributeValue[attributesCapacity];

bool listAttributes(int handle, char* names, ssize_t& size) {
    size = flistxattr(handle, names, attributesCapacity);
    if (size >= 0) return true;
    size = 0;
    return errno == ENOTSUP;  // a file system without attributes has none to keep
}

bool nameListed(const char* names, ssize_t size, const char* name) {
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1)
        if (std::strcmp(names + at, name) == 0) return true;
    return false;
}

// Gives the new file exactly the extended attributes of the old one; an
// attribute that the directory gave the new file and the old one lacks goes.
bool carryOverAttributes(int from, int to) {
    ssize_t size = 0;
    ssize_t otherSize = 0;
    if (!listAttributes(from, attributeNames, size) || !listAttributes(to, otherNames, otherSize)) return false;
    for (ssize_t at = 0; at < otherSize; at += static_cast<ssize_t>(std::strlen(otherNames + at)) + 1)
        if (!nameListed(attributeNames, size, otherNames + at) && fremovexattr(to, otherNames + at) != 0) return false;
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

}  // namespace

bool carryOverEverything(int from, const struct stat& old, int to) {
    struct stat made;
    bool same = fstat(to, &made) == 0;
    if (same && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) && fchown(to, old.st_uid, old.st_gid) != 0) {
        same = false;
        (void)!fchown(to, static_cast<uid_t>(-1), old.st_gid);  // not allowed to give it away: the group
    }
    if (fchmod(to, old.st_mode & 07777) != 0) same = false;
    if (!carryOverAttributes(from, to)) same = false;
    // The system may quietly drop a bit (set-group-ID for a group the user
    // is not in): what the new file ended with must be what the old had.
    return same && fstat(to, &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid &&
           (made.st_mode & 07777) == (old.st_mode & 07777);
}
