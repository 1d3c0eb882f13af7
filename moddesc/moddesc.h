// moddesc: writes FILE_ID.DIZ for the music modules of each directory it is
// given, one line per module with its type and its title. No dialogue,
// nothing on standard output; exit code 0 when every description was
// written or no module was found, 1 when a directory or its description
// failed (one line on standard error for each), 2 for a usage error.
//
// Everything but main is this library: the command line and the run over
// the directories, the module search, the titles and the description
// writer. One directory's run works on the directory opened once: every
// module and the description are reached through that open directory, so
// a directory renamed or replaced by a link during the run changes nothing.
#pragma once
#include "common/files.h"
#include "common/str80.h"

constexpr int maxModules = 10;

// ---- the module search (modules.cpp) ----

// The modules found, in the order found, whole names; slot 0 is never used.
extern FileName moduleNames[maxModules + 1];
extern int moduleCount;

// The existing descriptions: ordinary files (or links) whose name is
// FILE_ID.DIZ in any case, in name order; slot 0 is never used. A name of
// eleven letters and signs has at most 2^9 spellings.
constexpr int maxDescriptionSpellings = 512;
struct DescriptionName {
    char text[12];
};
extern DescriptionName descriptionNames[maxDescriptionSpellings + 1];
extern int descriptionCount;
// The name the description is written under: FILE_ID.DIZ exactly when it
// is among them, else the first in name order, else FILE_ID.DIZ.
extern DescriptionName descriptionName;

// Reads the open directory once: fills moduleNames (the *.MOD files in
// directory order, then the *.S3M files, ten in all at most; ordinary files
// only, no hidden names), descriptionNames and descriptionName. False when
// the directory cannot be read (runFailure tells why).
bool collectModules(int directory);

// ---- titles (titles.cpp) ----

// The type of a module: the last three characters of its name, in
// capitals (MOD or S3M).
Str80 typeOf(const FileName& name);

// The title of the module name in the open directory: its format's title
// field when the file carries its format's tag, else its first line (up to
// CR or NUL, without LF, at most 80 characters); every control code a
// blank; empty when it cannot be opened as an ordinary file.
Str80 titleOf(int directory, const FileName& name);

// ---- the description (description.cpp) ----

// Writes the description of the modules found under descriptionName in the
// open directory, replacing the old one safely. False when it cannot be
// written (runFailure tells why).
bool writeDescription(int directory);

// ---- one run (run.cpp) ----

// Why the last step failed: what failed, the name in the directory (empty
// for the directory itself) and the reason.
struct RunFailure {
    const char* what;
    char name[256];
    char reason[256];
};
extern RunFailure runFailure;
// Sets runFailure; always false, for the caller to return.
bool failRun(const char* what, const char* name, const char* reason);

// Moments of one directory's run, as the step hook hears them.
enum RunStep {
    stepDirectoryOpened = 1,  // the directory is open, nothing read of it yet
    stepModulesListed = 2,    // the modules are found, no title read yet
};
// Called at every step with its number (tests change the directory there);
// nullptr in the program.
extern void (*runStepHook)(int step);

// Describes one directory as given (null: the current one; an empty name
// fails as no directory); messages on standard error. Returns the exit code
// of that run: 0 or 1.
int describeDirectory(const char* given);
// The whole command line: usage, version, or every directory in turn.
// Returns the exit code: the worst of the runs, or 2 for a usage error.
int runModdesc(int argc, char** argv);
