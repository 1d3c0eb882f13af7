// Reading an open directory's entries straight from the system, from its
// start: one seek and the reads of the entries, with no handle or stream
// of its own beside the directory held. The directory's offset is the
// listing's while it reads.
#pragma once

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
