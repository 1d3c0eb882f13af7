// The command line of moddesc and the run over its directories: --help,
// --version, -- before a directory whose name begins with '-', and any
// number of directories, each described in turn as if moddesc had been run
// once for it. A directory that fails gets its line on standard error and
// the others are still done. An empty argument is a directory that fails
// (an unset variable in a cron line must not mean the current directory).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/program_answer.h"
#include "common/shown_name.h"
#include "moddesc.h"

RunFailure runFailure = {"", {0}, {0}};
void (*runStepHook)(int step) = nullptr;

namespace {

const char usageText[] =
    "Usage: moddesc [--help] [--version] [--] [DIRECTORY...]\n"
    "Writes FILE_ID.DIZ in each DIRECTORY in turn (the current directory when\n"
    "none is given) with one line for each music module there: *.MOD, then\n"
    "*.S3M, at most 10, each with its type and its title. An old description\n"
    "in any case of the name (file_id.diz) is replaced under its own name.\n"
    "Nothing is written where no module is found.\n"
    "An empty DIRECTORY (\"\") is not the current directory but one that fails.\n"
    "Exit status: 0 all written or nothing found, 1 a directory failed (the\n"
    "others are still done) or this text could not be written, 2 usage error.\n";

void step(int number) {
    if (runStepHook != nullptr) runStepHook(number);
}

int usageError(const char* what, const char* argument) {
    std::fprintf(stderr, "moddesc: %s", what);
    writeShownName(stderr, argument);
    std::fputs(" (try 'moddesc --help')\n", stderr);
    return 2;
}

// A path as the user would write it: the directory as given ("." for the
// current one when nothing follows, '' for an empty argument), then the
// name in it; every control code shows as '?'.
void printPath(const char* given, const char* name) {
    if (given == nullptr) {
        writeShownName(stderr, name[0] == 0 ? "." : name);
        return;
    }
    if (given[0] == 0) {
        std::fputs("''", stderr);
        return;
    }
    size_t n = std::strlen(given);
    writeShownName(stderr, given);
    if (name[0] != 0 && given[n - 1] != '/') std::fputc('/', stderr);
    writeShownName(stderr, name);
}

// "moddesc: <what> <path>: <reason>"
void tellFailure(const char* given) {
    std::fprintf(stderr, "moddesc: %s ", runFailure.what);
    printPath(given, runFailure.name);
    // The reason may name a file too.
    std::fputs(": ", stderr);
    writeShownName(stderr, runFailure.reason);
    std::fputc('\n', stderr);
}

// Other spellings of the description beside the one written stay, and are
// named, so that the operator can remove them.
void tellOtherDescriptions(const char* given) {
    if (descriptionCount < 2) return;
    std::fputs("moddesc: wrote ", stderr);
    printPath(given, descriptionName.text);
    std::fputs("; other descriptions there, left as they are:", stderr);
    for (int i = 1; i <= descriptionCount; i++) {
        if (std::strcmp(descriptionNames[i].text, descriptionName.text) == 0) continue;
        std::fputc(' ', stderr);
        writeShownName(stderr, descriptionNames[i].text);
    }
    std::fputc('\n', stderr);
}

// The modules are found: their description, unless there is none.
bool describeModules(int directory, const char* given) {
    // No module: no file is written and an old description stays as it is.
    if (moduleCount == 0) return true;
    step(stepModulesListed);
    if (!writeDescription(directory)) return false;
    tellOtherDescriptions(given);
    return true;
}

}  // namespace

bool failRun(const char* what, const char* name, const char* reason) {
    runFailure.what = what;
    std::snprintf(runFailure.name, sizeof runFailure.name, "%s", name);
    std::snprintf(runFailure.reason, sizeof runFailure.reason, "%s", reason);
    return false;
}

int describeDirectory(const char* given) {
    // Opened once; from here on every name is looked up in this directory.
    // An empty name is no directory at all (the system says so).
    int directory = open(given != nullptr ? given : ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    bool done = false;
    if (directory < 0) {
        failRun("cannot read directory", "", std::strerror(errno));
    } else {
        step(stepDirectoryOpened);
        done = collectModules(directory) && describeModules(directory, given);
        close(directory);
    }
    if (done) return 0;
    tellFailure(given);
    return 1;
}

int runModdesc(int argc, char** argv) {
    // The whole command line is read first: a usage error or an answer to
    // --help or --version does no directory at all.
    bool options = true;
    int directories = 0;
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if (options && std::strcmp(argument, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(argument, "--help") == 0) {
            return answerOnOutput("moddesc", usageText, "help");
        } else if (options && std::strcmp(argument, "--version") == 0) {
            return answerOnOutput("moddesc", "moddesc " PX_VERSION "\n", "version");
        } else if (options && argument[0] == '-' && argument[1] != 0) {
            return usageError("unknown option ", argument);
        } else {
            directories++;
        }
    }
    if (directories == 0) return describeDirectory(nullptr);
    int worst = 0;
    options = true;
    for (int i = 1; i < argc; i++) {
        if (options && std::strcmp(argv[i], "--") == 0) {
            options = false;
            continue;
        }
        int code = describeDirectory(argv[i]);
        if (code > worst) worst = code;
    }
    return worst;
}
