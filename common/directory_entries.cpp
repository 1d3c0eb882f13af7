/*
 * Hands out directory records one at a time from a buffer that getdents64 fills, asking the system
 * again only once at has reached length. Starting or opening a listing sets both to 0, so the
 * first nextEntry always reads.
 */
#include "common/directory_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool startListing(Listing& listing, int directory) {
    listing.directory = directory;
    listing.length = 0;
    listing.at = 0;
    return lseek(directory, 0, SEEK_SET) == 0;
}

bool nextEntry(Listing& listing, ListedEntry& entry, int& error) {
    error = 0;
    if (listing.at >= listing.length) {
        ssize_t got = getdents64(listing.directory, listing.bytes, sizeof listing.bytes);
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            return false;
        }
        listing.length = got;
        listing.at = 0;
    }
    // The name still lies in listing.bytes, so a refill overwrites it. Records vary in length,
    // hence the step by d_reclen.
    const auto* record = reinterpret_cast<const dirent64*>(listing.bytes + listing.at);
    listing.at += record->d_reclen;
    entry.type = record->d_type;
    entry.name = record->d_name;
    return true;
}

bool openListing(Listing& listing, int at, const char* name) {
    listing.directory = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    listing.length = 0;
    listing.at = 0;
    return listing.directory >= 0;
}

void closeListing(Listing& listing) {
    if (listing.directory >= 0) close(listing.directory);
    // With -1 here, a second closeListing does nothing.
    listing.directory = -1;
}

bool nextEntryInside(Listing& listing, ListedEntry& entry, int& error) {
    while (nextEntry(listing, entry, error)) {
        const char* name = entry.name;
        // Only the exact names are passed over: "..a" has 'a' at index 2 and is given.
        bool dots = name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
        if (!dots) return true;
    }
    return false;
}
