// pxsetup: the editor of PX.DAT in the current directory. Without
// arguments it is the editor; --print lists a PX.DAT, --get, --set and
// --apply read and change settings by name from a script, --help and
// --version say what the program is.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/program_answer.h"
#include "common/shown_name.h"
#include "platform/signal_sets.h"
#include "platform/terminal.h"
#include "setup/session/edit_lock.h"
#include "setup/settings/listing.h"
#include "setup/script/settings_command.h"
#include "setup/editor/startup.h"
#include "setup/session/unsaved_settings.h"

namespace {

const char usageText[] =
    "Usage: pxsetup                 edit PX.DAT in the current directory\n"
    "       pxsetup --print [FILE]  list the settings of FILE (default PX.DAT)\n"
    "       pxsetup --get NAME [FILE]\n"
    "                               print the value of one setting\n"
    "       pxsetup --set [--create] NAME=VALUE... [FILE]\n"
    "                               change settings and save FILE\n"
    "       pxsetup --apply [--create] LISTING [FILE]\n"
    "                               set every field that LISTING names (a listing\n"
    "                               as --print writes it; - for standard input)\n"
    "       pxsetup --help          show this help\n"
    "       pxsetup --version       show the version\n"
    "\n"
    "NAME is a field's name as --print writes it, without its colon; case does\n"
    "not matter. A value is UTF-8 and gets what typing it on its page would give:\n"
    "no more than the page's width (55, an extension 3, a rejected file name 13),\n"
    "capitals on the path and list pages, no blanks at its end. The preserved\n"
    "texts take up to 80 characters, the preserved values 0 to 65535 (decimal,\n"
    "0x hex, or as --print writes them). If any value is refused, nothing is\n"
    "written (exit 2). A missing FILE is made only with --create. FILE is the\n"
    "PX.DAT of the current directory when not given; write ./ before a FILE\n"
    "whose name holds an = sign or begins with - (which is taken for a\n"
    "mistyped option: exit 2, nothing written).\n"
    "\n"
    "Examples:\n"
    "  pxsetup --get \"Virus scanner command line\"\n"
    "  pxsetup --set \"Path to SLMAIL=C:\\SLMAIL\" \"Rejected extension 9=exe\" node2/PX.DAT\n"
    "  pxsetup --print node1/PX.DAT | pxsetup --apply - node2/PX.DAT\n";

int usageError(const char* argument) {
    std::fputs("pxsetup: unknown argument '", stderr);
    writeShownName(stderr, argument);
    std::fputs("' (try 'pxsetup --help')\n", stderr);
    return 2;
}

// A FILE that begins with '-' is an option mistyped or misplaced (--bogus,
// or - for a standard input that FILE cannot be): a usage error, before
// anything is read or written. ./-name is the file of that name.
bool looksLikeOption(const char* file) { return file != nullptr && file[0] == '-'; }

int missingArgument(const char* option, const char* what) {
    std::fprintf(stderr, "pxsetup: %s needs %s (try 'pxsetup --help')\n", option, what);
    return 2;
}

bool is(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

// The last argument of --set is FILE when it is no assignment: it has no
// = sign, or a / before its first one (no field's name has a /).
bool isFileArgument(const char* argument) {
    const char* equals = std::strchr(argument, '=');
    const char* slash = std::strchr(argument, '/');
    return equals == nullptr || (slash != nullptr && slash < equals);
}

// --get, --set and --apply, with the arguments after the option (and
// without --create, which create tells of).
int runSettingsOption(const char* option, char** arguments, int count, bool create) {
    if (is(option, "--get")) {
        if (count < 1) return missingArgument(option, "a NAME");
        if (count > 2 || create) return usageError(create ? "--create" : arguments[2]);
        if (count == 2 && looksLikeOption(arguments[1])) return usageError(arguments[1]);
        return printSetting(arguments[0], count == 2 ? arguments[1] : nullptr, stdout, stderr);
    }
    if (is(option, "--apply")) {
        if (count < 1) return missingArgument(option, "a LISTING");
        if (count > 2) return usageError(arguments[2]);
        if (count == 2 && looksLikeOption(arguments[1])) return usageError(arguments[1]);
        return applyListingFile(arguments[0], count == 2 ? arguments[1] : nullptr, create, stderr);
    }
    const char* file = count > 0 && isFileArgument(arguments[count - 1]) ? arguments[count - 1] : nullptr;
    int assignments = file != nullptr ? count - 1 : count;
    if (assignments < 1) return missingArgument(option, "NAME=VALUE");
    if (looksLikeOption(file)) return usageError(file);
    return setSettings(arguments, assignments, file, create, stderr);
}

// The command line other than none; returns the exit code.
int runCommandLine(int argc, char** argv) {
    const char* first = argv[1];
    if (is(first, "--help") && argc == 2) return answerOnOutput("pxsetup", usageText, "help");
    if (is(first, "--version") && argc == 2) return answerOnOutput("pxsetup", "pxsetup " PX_VERSION "\n", "version");
    bool print = is(first, "--print");
    if (print && argc == 3 && looksLikeOption(argv[2])) return usageError(argv[2]);
    if (print && argc <= 3) return printListing(argc == 3 ? argv[2] : nullptr);
    // --create may stand anywhere among the arguments of --set and --apply.
    char* arguments[64];
    int count = 0;
    bool create = false;
    for (int i = 2; i < argc; i++) {
        if (is(argv[i], "--create")) create = true;
        else if (count < 64) arguments[count++] = argv[i];
        else return usageError(argv[i]);
    }
    if (is(first, "--set") || is(first, "--apply") || is(first, "--get"))
        return runSettingsOption(first, arguments, count, create);
    // The first argument that does not belong: an unknown one, or the one
    // after all that a known option takes.
    bool known = print || is(first, "--help") || is(first, "--version");
    return usageError(!known ? first : argv[print ? 3 : 2]);
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit makes the write of PX.DAT fail, and the save report
    // it, instead of killing the program halfway through the save.
    ignoreFileSizeLimit();
    if (argc > 1) return runCommandLine(argc, argv);
    // One editor at a time on the PX.DAT of this directory, refused before
    // the terminal is taken over.
    if (!lockForEditing("PX.DAT")) {
        if (lockHolder > 0)
            std::fprintf(stderr, "pxsetup: PX.DAT is being edited by another pxsetup (process %ld)\n", lockHolder);
        else
            std::fputs("pxsetup: PX.DAT is being edited by another pxsetup\n", stderr);
        return 1;
    }
    if (!startTerminal("pxsetup")) return 1;
    startUp();
    // From here on the record holds what was read, and a signal keeps what
    // differs from it (not a record half read).
    keepUnsavedSettingsOnSignal();
    runDispatchLoop();
}
