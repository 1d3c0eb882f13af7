// The command line of moddesc and the run over its directories: the
// formats to collect (-f, --formats), -v (--verbose), -r (--recursive),
// -n (--dry-run), --help, --version,
// -- before a directory whose name begins with '-', and any number of
// directories, each described in turn as if moddesc had been run once for
// it. Options may stand anywhere before --. A directory that fails gets
// its line on standard error and the others are still done. An empty
// argument is a directory that fails (an unset variable in a cron line
// must not mean the current directory). With --recursive the walk below
// each directory holds every directory it goes through open and goes on
// from there, never through a link, so that a stranger who exchanges a
// directory of the tree for a link cannot lead it out of the tree.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

#include "common/held_directory.h"
#include "common/program_answer.h"
#include "moddesc/description_text.h"
#include "moddesc/moddesc.h"
#include "platform/shown_name.h"
#include "platform/signal_sets.h"

void (*runStepHook)(int step) = nullptr;
bool verbose = false;
bool recursive = false;
bool dryRun = false;

namespace {

// The help, around two parts made from the formats' own table
// (formats.cpp): the names --formats takes, and the table of proofs and
// titles.
const char usageStart[] =
    "Usage: moddesc [-f LIST] [-v] [-r] [-n] [--help] [--version] [--]\n"
    "               [DIRECTORY...]\n"
    "Writes FILE_ID.DIZ in each DIRECTORY in turn (the current directory when\n"
    "none is given) with one line for each music module there, at most %d,\n"
    "each with its type (the extension in capitals) and its title. An old\n"
    "description in any case of the name (file_id.diz) is replaced under its\n"
    "own name. Nothing is written where no module is found.\n"
    "An empty DIRECTORY (\"\") is not the current directory but one that fails.\n"
    "\n"
    "  -f, --formats LIST  the modules to take, by extension, format by format\n"
    "                      in the order of LIST, names separated by commas:\n";
const char usageOptions[] =
    "  -v, --verbose       one line per directory on standard output: what\n"
    "                      was written, or that there is no module\n"
    "  -r, --recursive     every directory below each DIRECTORY too, in name\n"
    "                      order, depth first; links and hidden directories\n"
    "                      (names beginning with '.') are not entered\n"
    "  -n, --dry-run       write nothing; show each description that would be\n"
    "                      written: a line DIRECTORY/FILE_ID.DIZ: then its lines\n"
    "\n"
    "The title is the format's title field wherever the file's first bytes\n"
    "prove a format, whatever its extension; else the file's first line: its\n"
    "bytes up to the first CR or NUL, every LF left out, at most 80 bytes\n"
    "read with the LFs left out counting among them (an LF as the 80th byte\n"
    "or after it is left out too, and the next other byte is the last).\n";
const char usageEnd[] =
    "A NUL ends the title, the blanks that pad the field are dropped, control\n"
    "codes become blanks, the codes 128 to 255 stay.\n"
    "\n"
    "Exit status: 0 all written or nothing found, 1 a directory failed (the\n"
    "others are still done) or this text could not be written, 2 usage error.\n";

// Where the columns of the table of formats begin: the proof, the title.
constexpr int proofColumn = 10;
constexpr int titleColumn = 51;

struct UsageText {
    char text[4096];
    size_t length;
};

[[gnu::format(printf, 2, 3)]] void add(UsageText& usage, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int n = std::vsnprintf(usage.text + usage.length, sizeof usage.text - usage.length, format, arguments);
    va_end(arguments);
    if (n > 0) usage.length = std::min(usage.length + static_cast<size_t>(n), sizeof usage.text - 1);
}

// A format's name as --formats takes it: its extension in small letters.
void addFormatName(UsageText& usage, int format) {
    for (const char* c = moduleFormats[format].extension; *c != 0; c++)
        add(usage, "%c", *c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
}

// The table's row of a format: its type, the first line of its proof and
// its title field, then the rest of the proof line by line.
void addFormatRow(UsageText& usage, const ModuleFormat& format) {
    const char* line = format.proof;
    const char* end = std::strchr(line, '\n');
    int count = end != nullptr ? static_cast<int>(end - line) : static_cast<int>(std::strlen(line));
    add(usage, "  %-*s%-*.*s%d bytes at %d\n", proofColumn - 2, format.extension, titleColumn - proofColumn, count,
        line, format.titleBytes, format.titleOffset);
    while (end != nullptr) {
        line = end + 1;
        end = std::strchr(line, '\n');
        count = end != nullptr ? static_cast<int>(end - line) : static_cast<int>(std::strlen(line));
        add(usage, "%*s%.*s\n", proofColumn, "", count, line);
    }
}

int showUsage() {
    UsageText usage{};
    add(usage, usageStart, maxModules);
    add(usage, "                      ");
    for (int f = 1; f <= formatCount; f++) {
        if (f > 1) add(usage, ",");
        addFormatName(usage, f);
    }
    add(usage, " or all\n                      (that order); ");
    for (int d = 0; d < defaultFormatCount; d++) {
        if (d > 0) add(usage, ",");
        addFormatName(usage, defaultFormats[d]);
    }
    add(usage, " when not given\n%s", usageOptions);
    add(usage, "  %-*s%-*stitle\n", proofColumn - 2, "format", titleColumn - proofColumn, "proof");
    for (int f = 1; f <= formatCount; f++) addFormatRow(usage, moduleFormats[f]);
    add(usage, "%s", usageEnd);
    return answerOnOutput("moddesc", usage.text, "help");
}

void step(int number) {
    if (runStepHook != nullptr) runStepHook(number);
}

int usageError(const char* what, const char* argument) {
    std::fprintf(stderr, "moddesc: %s", what);
    writeShownName(stderr, argument);
    std::fputs(" (try 'moddesc --help')\n", stderr);
    return 2;
}

// The names below the directory given that lead to the directory being
// described ("" for the one given itself), joined by '/'.
std::string below;

// Where the report on standard output first failed, and why (0: not).
int reportError = 0;

void noteReport() {
    if (reportError == 0 && std::ferror(stdout)) reportError = errno != 0 ? errno : EIO;
}

// The report on standard output (--verbose, --dry-run) reached its
// reader, or one line says it did not: 0 or 1.
int reportReached() {
    errno = 0;
    if (std::fflush(stdout) != 0 && reportError == 0) reportError = errno != 0 ? errno : EIO;
    noteReport();
    if (reportError == 0) return 0;
    std::fprintf(stderr, "moddesc: the report could not be written: %s\n", std::strerror(reportError));
    return 1;
}

// One part of a path on out, after a '/' unless it is the first or the
// part before ends with one.
void printPart(std::FILE* out, const char* part, bool& first, bool& slashEnded) {
    if (part == nullptr || part[0] == 0) return;
    if (!first && !slashEnded) std::fputc('/', out);
    writeShownName(out, part);
    first = false;
    slashEnded = part[std::strlen(part) - 1] == '/';
}

// A path as the user would write it, on out: the directory as given ("."
// for the current one when nothing follows, '' for an empty argument),
// the names below it that the walk took, then the name in it; every
// control code shows as '?'.
void printPath(std::FILE* out, const char* given, const char* name) {
    if (given != nullptr && given[0] == 0) {
        std::fputs("''", out);
        return;
    }
    bool first = true, slashEnded = false;
    printPart(out, given, first, slashEnded);
    printPart(out, below.c_str(), first, slashEnded);
    printPart(out, name, first, slashEnded);
    if (first) std::fputc('.', out);
}

// "moddesc: <what> <path>: <reason>", then what follows from it, if
// anything.
void tellFailure(const char* given, const RunFailure& failure, const char* consequence = "") {
    std::fprintf(stderr, "moddesc: %s ", failure.what);
    printPath(stderr, given, failure.name);
    // The reason may name a file too.
    std::fputs(": ", stderr);
    writeShownName(stderr, failure.reason);
    std::fprintf(stderr, "%s\n", consequence);
}

// Other spellings of the description beside the one written stay, and are
// named, so that the operator can remove them.
void tellOtherDescriptions(const char* given) {
    if (descriptionCount < 2) return;
    std::fputs("moddesc: wrote ", stderr);
    printPath(stderr, given, descriptionName.text);
    std::fputs("; other descriptions there, left as they are:", stderr);
    for (int i = 1; i <= descriptionCount; i++) {
        if (std::strcmp(descriptionNames[i].text, descriptionName.text) == 0) continue;
        std::fputc(' ', stderr);
        writeShownName(stderr, descriptionNames[i].text);
    }
    std::fputc('\n', stderr);
}

// With --verbose, what was done: "DIR/FILE_ID.DIZ: 3 modules (2 MOD, 1
// XM)", the types in the order of the lines, or "DIR: no module".
void tellDone(const char* given) {
    if (!verbose) return;
    if (moduleCount == 0) {
        printPath(stdout, given, "");
        std::fputs(": no module\n", stdout);
        return;
    }
    printPath(stdout, given, descriptionName.text);
    std::printf(": %d module%s (", moduleCount, moduleCount == 1 ? "" : "s");
    bool first = true;
    for (int i = 1; i <= moduleCount; i++) {
        Str80 type = typeOf(moduleNames[i]);
        bool told = false;
        for (int j = 1; j < i && !told; j++) told = typeOf(moduleNames[j]) == type;
        if (told) continue;
        int count = 0;
        for (int j = i; j <= moduleCount; j++) count += typeOf(moduleNames[j]) == type ? 1 : 0;
        std::printf("%s%d %s", first ? "" : ", ", count, chars(type));
        first = false;
    }
    std::fputs(")\n", stdout);
    noteReport();
}

// With --dry-run, the description that would be written: a line naming
// it, then its lines without their CR LF, shown inert.
void showDescription(int directory, const char* given) {
    static DescriptionText text;
    makeDescriptionText(directory, text);
    printPath(stdout, given, descriptionName.text);
    std::fputs(":\n", stdout);
    size_t start = 0;
    for (size_t i = 0; i + 1 < text.length; i++) {
        if (text.bytes[i] != 13 || text.bytes[i + 1] != 10) continue;
        writeShownText(stdout, reinterpret_cast<const char*>(text.bytes + start), i - start);
        std::fputc('\n', stdout);
        start = i + 2;
    }
    noteReport();
}

// The modules are found: their description, unless there is none.
RunFailure describeModules(int directory, const char* given) {
    // No module: no file is written and an old description stays as it is.
    if (moduleCount == 0) return runDone();
    step(stepModulesListed);
    if (dryRun) {
        showDescription(directory, given);
        return runDone();
    }
    RunFailure written = stageDescription(directory, given, below);
    if (!written.failed) tellOtherDescriptions(given);
    return written;
}

}  // namespace

RunFailure runDone() { return RunFailure{Failure{}, false, "", {0}}; }

RunFailure runFailed(const char* what, const char* name, const Failure& why) {
    RunFailure failure{Failure{}, true, what, {0}};
    std::snprintf(failure.name, sizeof failure.name, "%s", name);
    passOn(failure, why);
    return failure;
}

namespace {

// ---- the descriptors of a run ----
//
// The walk holds directories open on its way down, and each staged
// description holds its directory open until the batch ends: both come out
// of one budget, the limit on open files less what the run needs besides.
// The walk keeps a quarter of it (the top and the directory it is in
// always among them; a directory given up is had again through ".." for
// an open and a look), the batch the rest (a batch ended early costs two
// syncs). What would pass the budget closes the oldest directories held
// above, then ends the batch early. A step that still finds no descriptor
// frees all it can and is tried once more.

// What the run keeps free of its limit beside the directories held:
// standard input, output and error, what one description opens for itself
// at once (the listing or a module, then the replacement's directory, its
// new file and the old file it takes over from), and two to spare.
constexpr int descriptorsKeptFree = 8;
// The walk holds at most this many directories open whatever the limit;
// the others come back through "..".
constexpr int maxHeldDirectories = 32;

// The directories that the walk and the batch may hold open together, and
// the walk's share of them: set from the limit once, when the run starts.
int heldBudget = maxHeldDirectories;
int walkShare = maxHeldDirectories;

void shareDescriptors() {
    // Beyond this many the batch and the walk are full anyway.
    constexpr rlim_t plenty = 1 << 16;
    struct rlimit open {};
    rlim_t limit = getrlimit(RLIMIT_NOFILE, &open) == 0 ? open.rlim_cur : RLIM_INFINITY;
    if (limit == RLIM_INFINITY || limit > plenty) limit = plenty;
    heldBudget = static_cast<int>(limit) - descriptorsKeptFree;
    walkShare = std::clamp(heldBudget / 4, 2, maxHeldDirectories);
}

bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// "moddesc: cannot read directory PATH: REASON", and where the reason is a
// want of descriptors in a walk, that nothing below it is described: the
// directory itself may be, but the walk goes no further there.
void tellUnread(const char* given, const RunFailure& failure) {
    bool note = recursive && outOfDescriptors(failure.error);
    tellFailure(given, failure, note ? "; nothing below it is described" : "");
}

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

int heldDirectories(const std::vector<WalkLevel>& levels) {
    int open = 0;
    for (const WalkLevel& level : levels) open += level.handle >= 0 ? 1 : 0;
    return open;
}

// Closes the oldest directory held but the top and the deepest (the one
// the walk goes on from); false when there is none.
bool closeOldestAncestor(std::vector<WalkLevel>& levels) {
    for (size_t i = 1; i + 1 < levels.size(); i++) {
        if (levels[i].handle < 0) continue;
        close(levels[i].handle);
        levels[i].handle = -1;
        return true;
    }
    return false;
}

// Room for one more directory and its description, before it is opened:
// the walk keeps to its share, and the batch ends when the two would pass
// the budget. levels: the walk's (null for a directory given).
void makeRoom(std::vector<WalkLevel>* levels) {
    int held = 0;
    if (levels != nullptr) {
        while (heldDirectories(*levels) + 1 > walkShare && closeOldestAncestor(*levels)) {}
        held = heldDirectories(*levels);
    }
    if (held + stagedDescriptions() + 2 > heldBudget) finishStagedDescriptions();
}

// For a step that found no descriptor: closes every directory of the walk
// that it can give up and ends the batch. False when nothing was freed,
// so that trying again is no use.
bool freeDescriptors(std::vector<WalkLevel>* levels) {
    bool freed = false;
    while (levels != nullptr && closeOldestAncestor(*levels)) freed = true;
    if (stagedDescriptions() > 0) {
        finishStagedDescriptions();
        freed = true;
    }
    return freed;
}

// ---- signals that end the run ----
//
// A signal that asks the program to end (a hang-up, Ctrl+C, kill...) is
// noted and heard between two directories: the walk stops there, the
// batch is renamed as at the end of a run, and the program ends by that
// signal. A replacement holds every signal until it is done, so the
// directory being described when the signal came is done first. Signals
// ignored when moddesc started (nohup), or caught by someone else, are
// left as they were.

volatile sig_atomic_t endingSignal = 0;

void noteEndingSignal(int number) { endingSignal = number; }

bool stopping() { return endingSignal != 0; }

// The signals taken over, and what they did before.
bool takenOver[NSIG];
struct sigaction before[NSIG];

void takeOver(int number, const struct sigaction& noting) {
    struct sigaction now {};
    if (sigaction(number, nullptr, &now) != 0 || now.sa_handler != SIG_DFL || (now.sa_flags & SA_SIGINFO) != 0) return;
    takenOver[number] = sigaction(number, &noting, &before[number]) == 0;
}

void catchEndingSignals() {
    endingSignal = 0;
    struct sigaction noting {};
    noting.sa_handler = noteEndingSignal;
    noting.sa_flags = SA_RESTART;
    sigfillset(&noting.sa_mask);
    for (int i = 0; i < endingSignalCount; i++) {
        // A file-size limit met by standard output ends the program as
        // before (a replacement holds it back and fails its write).
        if (endingSignals[i] != SIGXFSZ) takeOver(endingSignals[i], noting);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; number++) takeOver(number, noting);
}

void releaseEndingSignals() {
    for (int number = 1; number < NSIG; number++) {
        if (!takenOver[number]) continue;
        sigaction(number, &before[number], nullptr);
        takenOver[number] = false;
    }
}

// The run stopped for the signal: said, then the program ends by it as it
// would have without moddesc's care.
void endBySignal(int number) {
    std::fprintf(stderr, "moddesc: stopped by a signal (%s); the directories not yet reached are not described\n",
                 strsignal(number));
    std::fflush(stderr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
}

// ---- one directory ----

// The modules of the open directory and its description; read: whether
// the directory could be read.
RunFailure describeOnce(int directory, const char* given, bool& read) {
    RunFailure failure = collectModules(directory);
    read = !failure.failed;
    if (!failure.failed) failure = describeModules(directory, given);
    return failure;
}

// Describes the open directory (kept open): its modules, its description,
// what is told; tried once more when a step found no descriptor and some
// could be freed (levels: the walk's, null for a directory given). Returns
// 0 or 1; read: whether the directory could be read (a walk does not go on
// below one that could not: it is told once).
int describeHeld(int directory, const char* given, bool& read, std::vector<WalkLevel>* levels) {
    step(stepDirectoryOpened);
    leaveAccessTimes(directory);
    RunFailure failure = describeOnce(directory, given, read);
    if (failure.failed && outOfDescriptors(failure.error) && freeDescriptors(levels))
        failure = describeOnce(directory, given, read);
    if (!failure.failed) {
        tellDone(given);
        return 0;
    }
    if (read)
        tellFailure(given, failure);
    else
        tellUnread(given, failure);
    return 1;
}

// ---- the walk ----

void setBelow(size_t length, const std::string& name) {
    below.resize(length);
    if (length > 0) below += '/';
    below += name;
}

RunFailure listLevel(WalkLevel& level) {
    struct stat info;
    if (fstat(level.handle, &info) != 0) return runFailed("cannot read directory", "", failureOf(errno));
    level.device = info.st_dev;
    level.inode = info.st_ino;
    return listSubdirectories(level.handle, level.subdirectories);
}

// The level of the open directory, its subdirectories listed; false
// (told, the list empty) when they cannot be read.
bool startLevel(std::vector<WalkLevel>& levels, int handle, const char* given) {
    WalkLevel level{handle, 0, 0, {}, 0, below.size()};
    RunFailure listed = listLevel(level);
    if (listed.failed && outOfDescriptors(listed.error) && freeDescriptors(&levels)) listed = listLevel(level);
    levels.push_back(std::move(level));
    if (listed.failed) tellUnread(given, listed);
    return !listed.failed;
}

// The walk keeps to its share of the budget: the oldest directories held
// but the top are closed.
void keepToWalkShare(std::vector<WalkLevel>& levels) {
    while (heldDirectories(levels) > walkShare && closeOldestAncestor(levels)) {}
}

int openParent(int done) { return openat(done, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

// The deepest directory is done: the walk goes back up to its parent,
// through ".." when the parent was closed, and only when ".." is the
// parent it left. Otherwise the tree changed (or no descriptor was left
// for ".."): the rest of the closed directories above is not done.
// Returns 0 or 1.
int climb(std::vector<WalkLevel>& levels, const char* given) {
    WalkLevel done = std::move(levels.back());
    levels.pop_back();
    if (levels.empty() || levels.back().handle >= 0) {
        close(done.handle);
        return 0;
    }
    int up = openParent(done.handle);
    if (up < 0 && outOfDescriptors(errno) && freeDescriptors(&levels)) up = openParent(done.handle);
    int error = up < 0 ? errno : 0;
    close(done.handle);
    WalkLevel& parent = levels.back();
    struct stat info;
    if (up >= 0 && fstat(up, &info) == 0 && info.st_dev == parent.device && info.st_ino == parent.inode) {
        leaveAccessTimes(up);
        parent.handle = up;
        return 0;
    }
    if (up >= 0) close(up);
    // The top is always held: the closed levels end below it.
    size_t belowLength = parent.belowLength;
    while (levels.back().handle < 0) {
        belowLength = levels.back().belowLength;
        levels.pop_back();
    }
    below.resize(belowLength);
    if (outOfDescriptors(error)) {
        std::fprintf(stderr, "moddesc: cannot go back up the tree: %s; the rest of ", std::strerror(error));
    } else {
        std::fputs("moddesc: the tree changed during the walk; the rest of ", stderr);
    }
    printPath(stderr, given, "");
    std::fputs(" is not described\n", stderr);
    return 1;
}

// Opens the subdirectory of the deepest directory held, never through a
// link: a name that has become a link since it was listed is not entered.
int openSubdirectory(const std::vector<WalkLevel>& levels, const std::string& name) {
    return openat(levels.back().handle, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Every directory below the open directory top (described already), in
// name order, depth first; top is closed at the end. Returns 0 or 1.
int describeBelow(int top, const char* given) {
    int worst = 0;
    std::vector<WalkLevel> levels;
    if (!startLevel(levels, top, given)) worst = 1;
    while (!levels.empty()) {
        if (stopping()) {
            for (const WalkLevel& held : levels)
                if (held.handle >= 0) close(held.handle);
            break;
        }
        WalkLevel& level = levels.back();
        if (level.next == level.subdirectories.size()) {
            worst = std::max(worst, climb(levels, given));
            continue;
        }
        std::string name = level.subdirectories[level.next++];
        setBelow(level.belowLength, name);
        makeRoom(&levels);
        int child = openSubdirectory(levels, name);
        if (child < 0 && outOfDescriptors(errno) && freeDescriptors(&levels)) child = openSubdirectory(levels, name);
        if (child < 0) {
            if (errno == ELOOP || errno == ENOTDIR) continue;
            tellUnread(given, runFailed("cannot read directory", "", failureOf(errno)));
            worst = 1;
            continue;
        }
        bool read = false;
        worst = std::max(worst, describeHeld(child, given, read, &levels));
        if (!read) {
            close(child);
            continue;
        }
        if (!startLevel(levels, child, given)) worst = 1;
        keepToWalkShare(levels);
    }
    return worst;
}

HeldDirectory holdGiven(const char* given) { return holdDirectoryItself(AT_FDCWD, given != nullptr ? given : "."); }

}  // namespace

int describeDirectory(const char* given) {
    if (stopping()) return 0;
    // Opened once, by a walk that follows a link of another user only to
    // a directory of theirs; from here on every name is looked up in this
    // directory. An empty name is no directory at all.
    below.clear();
    makeRoom(nullptr);
    HeldDirectory held = holdGiven(given);
    if (held.handle < 0 && outOfDescriptors(held.error) && freeDescriptors(nullptr)) held = holdGiven(given);
    int directory = held.handle;
    if (directory < 0) {
        tellUnread(given, runFailed("cannot read directory", "", held));
        return 1;
    }
    bool read = false;
    int code = describeHeld(directory, given, read, nullptr);
    if (!recursive || !read || stopping()) {
        close(directory);
        return code;
    }
    return std::max(code, describeBelow(directory, given));
}

namespace {

enum LongOnly { optionHelp = 256, optionVersion };

const char shortOptions[] = "-:f:vrn";  // '-': directories come in order, as code 1
const option longOptions[] = {{"formats", required_argument, nullptr, 'f'},
                              {"verbose", no_argument, nullptr, 'v'},
                              {"recursive", no_argument, nullptr, 'r'},
                              {"dry-run", no_argument, nullptr, 'n'},
                              {"help", no_argument, nullptr, optionHelp},
                              {"version", no_argument, nullptr, optionVersion},
                              {nullptr, 0, nullptr, 0}};

// The next item of the command line: an option, 1 with the directory in
// optarg, or -1 at the end (the directories after -- from optind on).
// at: the argument that the item came from.
int nextItem(int argc, char** argv, int& at) {
    at = optind == 0 ? 1 : optind;  // 0 starts the parser afresh at argument 1
    return getopt_long(argc, argv, shortOptions, longOptions, nullptr);
}

// Reads the options; -1 when the directories are to be done, else the
// exit code (usage, version or a usage error).
int readOptions(int argc, char** argv, int& directories) {
    chooseDefaultFormats();
    verbose = false;
    recursive = false;
    dryRun = false;
    directories = 0;
    opterr = 0;
    optind = 0;
    int at = 0;
    for (;;) {
        int item = nextItem(argc, argv, at);
        if (item == -1) break;
        switch (item) {
            case 1: directories++; break;
            case 'v': verbose = true; break;
            case 'r': recursive = true; break;
            case 'n': dryRun = true; break;
            case 'f': {
                char unknown[256];
                if (chooseFormats(optarg, unknown, sizeof unknown)) break;
                if (unknown[0] == 0) return usageError("empty name in the list of formats ", optarg);
                return usageError("unknown format ", unknown);
            }
            case optionHelp: return showUsage();
            case optionVersion: return answerOnOutput("moddesc", "moddesc " PX_VERSION "\n", "version");
            case ':': return usageError("missing list of formats after ", argv[at]);
            default: return usageError("unknown option ", argv[at]);
        }
    }
    directories += argc - optind;
    return -1;
}

}  // namespace

namespace {

// The end of the run: the last descriptions renamed; each that failed is
// told, named as the directory it was staged for, and the run fails.
int endRun(int worst) {
    for (const DescriptionFailure& failed : finishDescriptions()) {
        below = failed.below;
        tellFailure(failed.current ? nullptr : failed.given.c_str(), failed.failure);
        worst = std::max(worst, 1);
    }
    return worst;
}

}  // namespace

int runModdesc(int argc, char** argv) {
    // The whole command line is read first: a usage error or an answer to
    // --help or --version does no directory at all.
    int directories = 0;
    int answer = readOptions(argc, argv, directories);
    if (answer != -1) return answer;
    reportError = 0;
    shareDescriptors();
    catchEndingSignals();
    int worst = 0;
    if (directories == 0) {
        worst = describeDirectory(nullptr);
    } else {
        optind = 0;
        int at = 0;
        for (;;) {
            int item = nextItem(argc, argv, at);
            if (item == -1) break;
            if (item == 1) worst = std::max(worst, describeDirectory(optarg));
        }
        for (int i = optind; i < argc; i++) worst = std::max(worst, describeDirectory(argv[i]));
    }
    // The descriptions still staged are named, then the report is known
    // to have reached its reader or not.
    worst = endRun(worst);
    worst = std::max(worst, reportReached());
    int heard = endingSignal;
    releaseEndingSignals();
    if (heard != 0) endBySignal(heard);
    return worst;
}
