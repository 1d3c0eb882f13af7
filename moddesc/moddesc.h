// moddesc: writes FILE_ID.DIZ for the music modules of one directory, one
// line per module with its type and its title. No dialogue, nothing on
// standard output; exit code 0 when the description was written or no
// module was found, 1 when the directory or FILE_ID.DIZ failed (with one
// line on standard error), 2 for a usage error.
#pragma once
#include "common/files.h"
#include "common/str80.h"

constexpr int maxModules = 10;
// Room for a whole path: the directory, a separator and a whole name.
constexpr int pathCapacity = 4096 + 512;

// The directory as a prefix of every path: empty for the current directory,
// otherwise the directory as given, ending in '/'.
extern char directory[pathCapacity];
// The directory as the user named it, for messages ("." for none).
extern char shownDirectory[pathCapacity];

// The modules found, in the order found, whole names; slot 0 is never used.
extern FileName moduleNames[maxModules + 1];
extern int moduleCount;

// Fills moduleNames: the *.MOD files in directory order, then the *.S3M
// files, ten in all at most; ordinary files only.
void collectModules();
// Writes FILE_ID.DIZ beside the modules, replacing an old one safely.
void writeDescription();

// Joins directory and name into path; false when it does not fit.
bool pathOf(char (&path)[pathCapacity], const char* name);
// Ends the run with exit code 1 and "moddesc: <what> <path>: <reason>".
[[noreturn]] void failRun(const char* what, const char* path, int error);
[[noreturn]] void failRun(const char* what, const char* path, const char* reason);
