// The command line of moddesc: one optional directory, --help, --version,
// and -- before a directory whose name begins with '-'.
#include "moddesc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// The prefix that pathOf puts before a name: empty for the current directory, otherwise ending in
// '/'.
char directory[pathCapacity];
// The directory as it was typed, without an added '/', or "." when the prefix is empty.
char shownDirectory[pathCapacity];

namespace {

const char usageText[] =
    "Usage: moddesc [--help] [--version] [--] [DIRECTORY]\n"
    "Writes DIRECTORY/FILE_ID.DIZ (the current directory when none is given)\n"
    "with one line for each music module there: *.MOD, then *.S3M, at most 10,\n"
    "each with its type and its title. Nothing is written when no module is found.\n"
    "Exit status: 0 written or nothing found, 1 failure, 2 usage error.\n";

// Does not return, so readCommandLine can go on after its checks without a way out of its own.
[[noreturn]] void usageError(const char* what, const char* argument) {
    std::fprintf(stderr, "moddesc: %s%s (try 'moddesc --help')\n", what, argument);
    endProgram(2);
}

void takeDirectory(const char* given) {
    size_t n = std::strlen(given);
    // The directory, a '/' and the longest file name must fit.
    if (n + 2 + 256 > sizeof directory) failRun("cannot read directory", given, ENAMETOOLONG);
    // n + 1 takes the NUL along; the length check above has already made sure that it fits.
    std::memcpy(shownDirectory, given, n + 1);
    std::memcpy(directory, given, n + 1);
    // "mods" becomes "mods/", while "/" and "mods/" stay as they are, so a name can be appended
    // directly.
    if (n > 0 && directory[n - 1] != '/') {
        directory[n] = '/';
        directory[n + 1] = 0;
    }
}

// Arguments take effect in the order given: "a --help b" prints the help and ends with 0, but "a b
// --help" ends with 2 at b. The directory is only remembered here and copied once the whole line
// has been accepted.
void readCommandLine(int argc, char** argv) {
    const char* given = nullptr;
    bool options = true;
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if (options && std::strcmp(argument, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(argument, "--help") == 0) {
            std::fputs(usageText, stdout);
            endProgram(0);
        } else if (options && std::strcmp(argument, "--version") == 0) {
            std::fputs("moddesc " PX_VERSION "\n", stdout);
            endProgram(0);
        } else if (options && argument[0] == '-' && argument[1] != 0) {
            usageError("unknown option ", argument);
        } else if (given != nullptr) {
            usageError("more than one directory: ", argument);
        } else {
            // A lone "-" also arrives here as a directory name, as does the first argument after
            // "--", even one like "--help".
            given = argument;
        }
    }
    // An empty argument selects the current directory, yet it still counts as the one directory
    // allowed, so another one after it is a usage error.
    if (given == nullptr || given[0] == 0) {
        directory[0] = 0;
        std::strcpy(shownDirectory, ".");
    } else {
        takeDirectory(given);
    }
}

}  // namespace

// False when the joined path was cut to fit; path then names something else and must not be used.
bool pathOf(char (&path)[pathCapacity], const char* name) {
    int n = std::snprintf(path, sizeof path, "%s%s", directory, name);
    // snprintf returns the length it needed without the NUL, so a result equal to the size already
    // means a lost character.
    return n >= 0 && n < static_cast<int>(sizeof path);
}

// Turns an errno value into its text and hands it to the overload below, which prints the message
// and ends the program with 1.
void failRun(const char* what, const char* path, int error) { failRun(what, path, std::strerror(error)); }

void failRun(const char* what, const char* path, const char* reason) {
    std::fprintf(stderr, "moddesc: %s %s: %s\n", what, path, reason);
    endProgram(1);
}

int main(int argc, char** argv) {
    // Comes first because it fills the directory prefix, and ends the program itself for --help,
    // --version and usage errors.
    readCommandLine(argc, argv);
    collectModules();
    // No module: no file is written and an old FILE_ID.DIZ stays as it is.
    if (moduleCount == 0) endProgram(0);
    writeDescription();
    endProgram(0);
}
