// moddesc: writes FILE_ID.DIZ for the music modules of each directory it is
// given, one line per module with its type and its title. No dialogue,
// nothing on standard output but what --verbose asks for; exit code 0 when
// every description was written or no module was found, 1 when a
// directory or its description failed (one line on standard error for
// each), 2 for a usage error.
//
// Everything but main is this library: the command line and the run over
// the directories, the formats, the module search, the titles and the
// description writer. One directory's run works on the directory opened
// once: every module and the description are reached through that open
// directory, so a directory renamed or replaced by a link during the run
// changes nothing.
#pragma once
#include "common/failure.h"
#include "common/files.h"
#include "common/str80.h"

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

constexpr int maxModules = 10;

// ---- the formats (formats.cpp) ----

// A module format: the extension that names its files, where its title
// field stands, and what in a file's first bytes proves the format. --help
// shows the table from here.
struct ModuleFormat {
    const char* extension;  // in capitals, the type written; in any case, the name --formats takes
    int titleOffset;
    int titleBytes;
    bool (*proves)(const unsigned char* header, int length);
    // What proves it, as --help says it: lines of at most 40 characters,
    // '\n' between them; then the tags, if any.
    const char* proof;
    // The tags of which any one proves it (at the place the proof says),
    // named by --help after the proof; nullptr for none.
    const char* const* tags;
    int tagCount;
};

// Every proof and every title field lies within the first headerBytes of a
// file (the MOD tag at 1080 is the farthest).
constexpr int headerBytes = 1084;
constexpr int formatCount = 11;
// MOD, S3M, XM, IT, MTM, STM, 669, PTM, ULT, FAR, AMF; slot 0 is never used.
extern const ModuleFormat moduleFormats[formatCount + 1];

// The formats collected when --formats is not given, in this order: MOD,
// then S3M.
constexpr int defaultFormatCount = 2;
constexpr int defaultFormats[defaultFormatCount] = {1, 2};

// The formats whose files are collected, in the order collected; slot 0 is
// never used.
extern int chosenFormats[formatCount + 1];
extern int chosenCount;
// The default formats.
void chooseDefaultFormats();
// The formats of a --formats list: names separated by commas, in any case,
// or all; a name given twice counts once. False for an unknown (or empty)
// name, copied to unknown, and the choice is the default again.
bool chooseFormats(const char* list, char* unknown, size_t unknownSize);

// The format that the name's extension names, or 0.
int formatOfName(const char* name);
// The format that the first length bytes of a file prove: the named one
// when they prove it, else the first of the table that they prove, or 0.
int provenFormat(const unsigned char* header, int length, int named);

// ---- the module search (modules.cpp) ----

// The first bytes of a module as read (every proof and title lies within
// them), and how many the file held.
struct ModuleHeader {
    unsigned char bytes[headerBytes];
    int length;
};

// The modules found, in the order found: whole names, and the first bytes
// of each as read when it was found; slot 0 is never used.
extern FileName moduleNames[maxModules + 1];
extern ModuleHeader moduleHeaders[maxModules + 1];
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
// Whether the listing held a hidden name that a killed run may have left
// beside a description (".FILE_ID.DIZ." in any case, then anything): the
// writer looks for leftovers only then.
extern bool leftoversListed;

// How a step went: the failure (its kind none when it went well, see
// hasFailed), what failed, and the name in the directory (empty for the
// directory itself).
struct RunFailure : Failure {
    const char* what;
    char name[256];
};
// What failed, worded once for every step that tells it (report.cpp).
extern const char cannotReadDirectory[];
extern const char cannotWrite[];
// A step that went well, and one that failed.
RunFailure runDone();
RunFailure runFailed(const char* what, const char* name, const Failure& why);

// Reads the open directory once: fills moduleNames (the files of each
// chosen format by extension, format by format in the chosen order, each in
// directory order, ten in all at most; ordinary files only, no hidden
// names, none that a stranger may have linked in) and moduleHeaders (each
// read by readModule as it was found), descriptionNames and
// descriptionName. Failed when the directory cannot be read.
RunFailure collectModules(int directory);
// The same, with what the open directory is (its fstat) known already;
// subdirectories, when given: the names of the directories in it found by
// the same listing, as the walk of --recursive takes them (never links to
// one, no hidden names), sorted by name (strcmp).
RunFailure collectModules(int directory, const struct stat& known, std::vector<std::string>* subdirectories = nullptr);

// What readModule made of a name.
enum ModuleLook {
    moduleRead,      // an ordinary file of the directory: header holds its first bytes
    moduleUnopened,  // an ordinary file that could not be opened (errno says why): a module with no title
    notModule,       // gone, or no ordinary file, or a file that a stranger may have linked in
};
// Opens the name in the open directory (owner: its fstat) to read it as a
// module: never through a link, never waiting for a FIFO or a device,
// without marking it read where the system lets the user ask that; judges
// it on what is open, and reads its first headerBytes. handle: what was
// opened, for the caller to close (-1 for none).
ModuleLook readModule(int directory, const struct stat& owner, const char* name, ModuleHeader& header, int& handle);

// Does the error say that no descriptor was left?
bool outOfDescriptors(int error);

// A file with other hard links may be any file of the system that a
// stranger linked into the directory (where the system lets anyone link
// any file): it is taken as a module only when it belongs to the
// directory's owner and everyone may read it anyway.
bool linkedByStranger(const struct stat& file, const struct stat& directory);
// May the entry of the listing be a module, before it is opened? Its type
// as the listing gives it (DT_REG), or where the listing does not tell
// (DT_UNKNOWN), its name in the open directory (owner: its fstat), not
// followed: an ordinary file that no stranger linked in. So a FIFO or a
// device is never opened, whatever the file system tells of it; what the
// name holds once open is judged again on what is open.
bool mayBeModule(int directory, const struct stat& owner, unsigned char type, const char* name);
// May the entry be an old description, replaced (never followed)? An
// ordinary file or a symbolic link, as the listing tells its type or,
// where it does not, as the name holds it, not followed.
bool mayBeDescription(int directory, unsigned char type, const char* name);

// ---- the subdirectories (subdirectories.cpp) ----

// Sorts the names of subdirectories as the walk takes them: by name
// (strcmp), whatever order the directory holds them in.
void sortByName(std::vector<std::string>& names);
// Is the entry of the listing a directory itself, never a link to one? Its
// type as the listing gives it (DT_DIR, DT_LNK...), or where the listing
// does not tell (DT_UNKNOWN: file systems that keep no types, some network
// file systems), its name in the open directory, not followed.
bool isSubdirectory(int directory, unsigned char type, const char* name);

// Reading through the open directory leaves its access time as it was,
// where the system lets the running user ask that (the owner, root): a
// dry run changes no time of the tree.
void leaveAccessTimes(int directory);

// ---- titles (titles.cpp) ----

// The type of a module: the extension of its name (what follows the last
// '.'), in capitals (MOD, S3M, XM...).
Str80 typeOf(const FileName& name);

// The title of the module name in the open directory: the title field of
// the format that the file's first bytes prove, whatever its extension
// (up to a NUL, without the blanks that pad the field), else its first
// line (up to CR or NUL, without LF, at most 80 characters); every control
// code a blank, the codes 128 to 255 kept; empty when it cannot be opened
// as an ordinary file or a stranger may have linked it in.
Str80 titleOf(int directory, const FileName& name);
// The same title from the first length bytes of a file (headerBytes hold
// every title) whose name names the format named (0 for none): the title
// field of the format they prove, at most its width, else the first line,
// at most 80 characters; no control code in either.
Str80 titleOfHeader(const unsigned char* header, int length, int named);

// ---- the description (description.cpp) ----

// Writes the description of the modules found under descriptionName in the
// open directory, replacing the old one safely. Failed when it cannot be
// written.
RunFailure writeDescription(int directory);

// The replacement of the description under descriptionName in the open
// directory; deferred: named beside the old one, its rename left to the
// batch (batch.cpp).
// signalsHeld: the batch holds every signal already.
struct ReplaceResult;
ReplaceResult replaceDescription(int directory, bool deferred, bool signalsHeld = false);

// ---- the batch (batch.cpp) ----

// The same as writeDescription, in the run's batch: the new description is written and named
// beside the old one, and renamed over it when the batch ends (when full,
// and at finishDescriptions). given and below: the directory as given
// (null: the current one) and the names below it that the walk took to
// the directory described, kept for the message of a rename that fails
// when the walk has gone on elsewhere.
RunFailure stageDescription(int directory, const char* given, const std::string& below);

// A description whose rename failed, and the directory it was staged for:
// as given, and the names below it.
struct DescriptionFailure {
    bool current;  // the current directory (given as nothing)
    std::string given;
    std::string below;
    RunFailure failure;
};
// The descriptions staged and not yet renamed: each holds its directory
// open.
int stagedDescriptions();
// A batch holds every signal from its first description to its renames,
// so that each of its replacements need not hold them again; a signal
// that comes meanwhile waits. Whether the batch holds them now, and the
// end of that hold before anything is told (a file-size limit met by the
// report ends the program, as it would without the hold).
bool batchHoldsSignals();
void letSignalsThrough();
// Ends the batch now, to free the directories it holds; the renames that
// failed wait for finishDescriptions.
void finishStagedDescriptions();
// Ends the last batch; every rename that failed since the last call, in
// order.
std::vector<DescriptionFailure> finishDescriptions();

// ---- one run (run.cpp, and the parts of run_record.h) ----

// Moments of one directory's run, as the step hook hears them.
enum RunStep {
    stepDirectoryOpened = 1,  // the directory is open, nothing read of it yet
    stepModulesListed = 2,    // the modules are found, no title read yet
};
// Called at every step with its number (tests change the directory there);
// nullptr in the program.
extern void (*runStepHook)(int step);

// The whole command line: usage, version, or every directory in turn.
// Returns the exit code: the worst of the runs, or 2 for a usage error.
// A signal that asks the program to end stops the run between two
// directories: the batch is renamed, and the program ends by that signal
// instead of returning.
int runModdesc(int argc, char** argv);
