// One run of moddesc as a record, passed to each part of it: what the
// command line asked, where the report stands (the directory named in
// every message), and where the walk stands with its share of the open
// files. The parts: the help (usage.cpp), the command line
// (command_line.cpp), the report (report.cpp), the signals that end the
// run (ending_signals.cpp), the walk (walk.cpp), one directory and the
// whole run (run.cpp); the batch of descriptions is description.cpp.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/held_directory.h"
#include "moddesc/moddesc.h"

// What the command line asked beside the formats and the directories.
struct RunOptions {
    // -v: one line on standard output for each directory done, what was
    // written or that no module was found.
    bool verbose;
    // -r: every directory below each one given is described as if given
    // too, in name order, depth first; links and hidden directories are
    // not entered.
    bool recursive;
    // -n: nothing is written; each description that would be written is
    // shown on standard output instead.
    bool dryRun;
};

// A directory on the way down: its handle (-1 while closed to keep the
// descriptors few), what it is (to know it again through ".."), its
// subdirectories and the next of them to do, and the length of below
// while it is the one described.
struct WalkLevel {
    int handle;
    dev_t device;
    ino_t inode;
    std::vector<std::string> subdirectories;
    size_t next;
    size_t belowLength;
};

struct ModdescRun {
    RunOptions options;
    // The directory as given (null: the current one), and the names below
    // it that the walk took to the directory being described ("" for the
    // one given itself), joined by '/'.
    const char* given;
    std::string below;
    // Why the report on standard output first failed (none: it has not).
    Failure report;
    // The directories that the walk and the batch may hold open together,
    // and the walk's share of them (walk.cpp).
    int heldBudget;
    int walkShare;
    // Every directory from the one given down to the one described; empty
    // while a directory given is described on its own.
    std::vector<WalkLevel> levels;
    // With --recursive, the subdirectories that the listing of the
    // directory just described found, for the walk to take over.
    std::vector<std::string> listed;
    // The directory that holds the last directory given, held open (-1:
    // none), and its path as given: the next directory given in it is
    // opened from there (walk.cpp).
    int givenParent = -1;
    std::string givenParentPath;
};

// ---- the help (usage.cpp) ----

// The help on standard output: 0, or 1 when it could not be written.
int showUsage();

// ---- the command line (command_line.cpp) ----

// Reads the options into run and counts the directories; -1 when the
// directories are to be done, else the exit code (usage, version or a
// usage error).
int readOptions(int argc, char** argv, RunOptions& options, int& directories);
// Calls describe for every directory of the command line in turn, in the
// order given; the worst of the codes it returns.
int forEachDirectory(int argc, char** argv, ModdescRun& run, int (*describe)(ModdescRun& run, const char* given));

// ---- the report (report.cpp) ----

// "moddesc: <what>ARGUMENT (try 'moddesc --help')" on standard error; 2.
int usageError(const char* what, const char* argument);
// Notes a failure of standard output since the last look.
void noteReport(ModdescRun& run);
// The report on standard output (--verbose, --dry-run) reached its
// reader, or one line says it did not: 0 or 1.
int reportReached(ModdescRun& run);
// "moddesc: <what> <path>: <reason>", then what follows from it, if
// anything.
void tellFailure(const ModdescRun& run, const RunFailure& failure, const char* consequence = "");
// "moddesc: cannot read directory PATH: REASON", and where the reason is a
// want of descriptors in a walk, that nothing below it is described.
void tellUnread(const ModdescRun& run, const RunFailure& failure);
// Other spellings of the description beside the one written.
void tellOtherDescriptions(const ModdescRun& run);
// With --verbose, what was done in the directory.
void tellDone(ModdescRun& run);
// With --dry-run, the description that would be written.
void showDescription(ModdescRun& run);
// The walk could not go back up (why; none when the tree changed): the
// rest of the directory given is not described.
void tellClimbFailed(const ModdescRun& run, const Failure& why);
// The run stopped for the signal.
void tellStopped(int number);

// ---- the signals that end the run (ending_signals.cpp) ----

void catchEndingSignals();
void releaseEndingSignals();
// A signal that asks the program to end has come: the number, or 0.
int endingSignalHeard();
bool stopping();
// Ends the program by the signal, as it would have without moddesc's care.
void endBySignal(int number);

// ---- the walk (walk.cpp) ----

// Opens the directory given (null: the current one) by the walk that
// judges every link on the way (held_directory.h); a directory in the same
// directory as the one given before is opened from that one, held open.
// The caller closes handle.
HeldDirectory holdGiven(ModdescRun& run, const char* given);
// Closes the directory of the last directory given.
void closeGivenParent(ModdescRun& run);

// Sets the budget of open files from the limit.
void shareDescriptors(ModdescRun& run);
// Room for one more directory and its description, before it is opened.
void makeRoom(ModdescRun& run);
// For a step that found no descriptor: frees what the walk and the batch
// can give up; false when nothing was freed.
bool freeDescriptors(ModdescRun& run);
// Every directory below the open directory top (described already), in
// name order, depth first; top is closed at the end. Returns 0 or 1.
int describeBelow(ModdescRun& run, int top, const struct stat& info);

// ---- one directory (run.cpp) ----

void step(int number);
// Describes the open directory (kept open), info: what it is (its fstat);
// read: whether it could be read. Returns 0 or 1.
int describeHeld(ModdescRun& run, int directory, const struct stat& info, bool& read);
