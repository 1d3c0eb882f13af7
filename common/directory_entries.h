// A directory's entries read straight from the system, with no stream.
// startListing and nextEntry read a directory held from its start: one
// seek and the reads of the entries, with no handle of their own beside
// it; the directory's offset is the listing's while it reads. walkEntries
// opens the directory anew and walks the entries inside it through that
// descriptor of its own, so that the directory held keeps its offset and a
// walk may run while another listing of the same directory is under way.
#pragma once
#include <cerrno>

#include "common/failure.h"

// An open directory being read from its start, and the entries read of it
// that are not yet taken.
struct Listing {
    int directory;
    alignas(8) char bytes[32768];
    long length;
    long at;
};
// One entry: its type as the listing gives it (DT_REG, DT_DIR, DT_LNK...,
// DT_UNKNOWN where it does not tell) and its name, valid until the next.
struct ListedEntry {
    unsigned char type;
    const char* name;
};
// False when the directory cannot be read from its start (errno says why).
bool startListing(Listing& listing, int directory);
// The next entry; false at the end, or with error set when the directory
// cannot be read.
bool nextEntry(Listing& listing, ListedEntry& entry, int& error);

// Opens the directory named, relative to at ("." for at itself), anew for
// a listing of its own from its start. False when it cannot be opened
// (errno says why); else closeListing gives the descriptor back.
bool openListing(Listing& listing, int at, const char* name);
void closeListing(Listing& listing);
// The next entry inside the directory: as nextEntry, passing over "." (the
// directory itself) and ".." (its parent). Every other name is given,
// hidden ones as well.
bool nextEntryInside(Listing& listing, ListedEntry& entry, int& error);

// How a walk of a directory ended: the failure says why the directory
// could not be opened, or read to its end (Failure{} when it was).
struct WalkEnd : Failure {
    bool opened;  // false when the directory could not be opened at all
};

// Visits each entry inside the directory named (as openListing opens it),
// in the order the system lists them, until visit(directory, entry)
// returns false: directory is the walk's own descriptor of it, for names
// relative to it while the visit runs. The walk gives its descriptor back
// before it returns. Its Listing (32 KiB) is on the caller's stack, a walk
// within a walk twice that: no walk runs on a thread of a small stack.
template <class Visit>
WalkEnd walkEntries(int at, const char* name, Visit visit) {
    Listing listing;
    if (!openListing(listing, at, name)) return WalkEnd{failureOf(errno), false};
    ListedEntry entry{};
    int error = 0;
    while (nextEntryInside(listing, entry, error) && visit(listing.directory, entry)) {}
    closeListing(listing);
    return WalkEnd{error != 0 ? failureOf(error) : Failure{}, true};
}
