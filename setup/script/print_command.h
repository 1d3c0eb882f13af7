// pxsetup --print: the listing of a PX.DAT on standard output.
#pragma once
#include <cstdio>

// Lists the settings file at path (a FILE or a DIRECTORY), or the PX.DAT of
// the current directory (found as the editor finds it) when path is null,
// on standard output. Touches no file. Returns the exit code: 0 when
// listed, 1 when the file cannot be read or the listing cannot be written;
// a line on standard error then says why.
int printListing(const char* path);
// The same, writing the listing to out and the message to messages.
int printListingTo(const char* path, std::FILE* out, std::FILE* messages);
