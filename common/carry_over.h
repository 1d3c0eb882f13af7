// What a file has besides its bytes, carried over to the new file that is
// to take its place: owner, group, mode, and the extended attributes (the
// access control lists among them).
#pragma once
#include <sys/stat.h>

// Gives the file open on to everything of the file open on from (whose
// status is old), each as far as the system lets it over; false when any
// of it does not carry over exactly.
bool carryOverEverything(int from, const struct stat& old, int to);
