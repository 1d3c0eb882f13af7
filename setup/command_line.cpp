#include "setup/command_line.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "common/program_answer.h"
#include "platform/text/shown_name.h"
#include "setup/script/print_command.h"
#include "setup/script/settings_command.h"
#include "setup/settings/fields.h"

namespace {

// The help; the widths are the pages' own (fields.h), filled in when it is
// shown.
const char usageFormat[] =
    "Usage: pxsetup [FILE | DIRECTORY]\n"
    "                               edit PX.DAT (default: in the current directory)\n"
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
    "FILE may be a DIRECTORY: its PX.DAT, found in any case of the name. The\n"
    "editor keeps its lock and the unsaved edits (PX.DAT.save) beside the file.\n"
    "NAME is a field's name as --print writes it, without its colon; case does\n"
    "not matter. A value is UTF-8 and gets what typing it on its page would give:\n"
    "no more than the page's width (%d, an extension %d, a rejected file name %d),\n"
    "capitals on the path and list pages, no blanks at its end. The preserved\n"
    "texts take up to %d characters, the preserved values 0 to 65535 (decimal,\n"
    "0x hex, or as --print writes them). If any value is refused, nothing is\n"
    "written (exit 2). A missing FILE is made only with --create. FILE is the\n"
    "PX.DAT of the current directory when not given; write ./ before a FILE\n"
    "whose name holds an = sign or begins with - (which is taken for a\n"
    "mistyped option: exit 2, nothing written).\n"
    "\n"
    "Examples:\n"
    "  pxsetup node2\n"
    "  pxsetup --get \"Virus scanner command line\"\n"
    "  pxsetup --set \"Path to SLMAIL=C:\\SLMAIL\" \"Rejected extension 9=exe\" node2/PX.DAT\n"
    "  pxsetup --print node1/PX.DAT | pxsetup --apply - node2/PX.DAT\n";

// What the command line asks for, by the option that names it.
enum Action { actionEdit, actionHelp, actionVersion, actionPrint, actionGet, actionSet, actionApply };

constexpr int createOption = 'c';

const option longOptions[] = {
    {"help", no_argument, nullptr, actionHelp},     {"version", no_argument, nullptr, actionVersion},
    {"print", no_argument, nullptr, actionPrint},   {"get", no_argument, nullptr, actionGet},
    {"set", no_argument, nullptr, actionSet},       {"apply", no_argument, nullptr, actionApply},
    {"create", no_argument, nullptr, createOption}, {nullptr, 0, nullptr, 0},
};

int showUsage() {
    char usage[sizeof usageFormat + 32];
    std::snprintf(usage, sizeof usage, usageFormat, lineWidth, extensionWidth, fileNameWidth, preservedWidth);
    return answerOnOutput("pxsetup", usage, "help");
}

int usageError(const char* argument) {
    std::fputs("pxsetup: unknown argument '", stderr);
    writeShownName(stderr, argument);
    std::fputs("' (try 'pxsetup --help')\n", stderr);
    return 2;
}

int missingArgument(const char* option, const char* what) {
    std::fprintf(stderr, "pxsetup: %s needs %s (try 'pxsetup --help')\n", option, what);
    return 2;
}

// Does the argument name one of the options, whole or as the start of
// exactly one of them (as the parser takes it)?
bool namesAnOption(const char* argument) {
    if (std::strncmp(argument, "--", 2) != 0) return false;
    const char* name = argument + 2;
    size_t n = std::strlen(name);
    int matches = 0;
    for (const option* o = longOptions; o->name != nullptr; o++) {
        if (std::strcmp(o->name, name) == 0) return true;
        if (std::strncmp(o->name, name, n) == 0) matches++;
    }
    return n > 0 && matches == 1;
}

// The argument the parser refused: the first that looks like an option and
// names none (before a --, after which everything is an operand).
const char* refusedOption(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (argv[i][0] == '-' && argv[i][1] != 0 && !namesAnOption(argv[i])) return argv[i];
    }
    return argv[argc - 1];
}

// An option as messages name it: "--print".
struct OptionName {
    char text[16];
};

// The name of the option of an action, for messages; empty for none.
OptionName optionName(int action) {
    OptionName name{};
    for (const option* o = longOptions; o->name != nullptr; o++)
        if (o->val == action) {
            std::snprintf(name.text, sizeof name.text, "--%s", o->name);
            break;
        }
    return name;
}

// A FILE of "-" is a standard input that FILE cannot be, and an empty one
// names no file (an unset variable in a script must not mean the current
// directory's PX.DAT): usage errors, before anything is read or written.
// ./- is the file of that name.
bool isStandardInput(const char* file) { return file != nullptr && (std::strcmp(file, "-") == 0 || file[0] == 0); }

// The last operand of --set is FILE when it is no assignment: it has no
// = sign, or a / before its first one (no field's name has a /).
bool isFileArgument(const char* argument) {
    const char* equals = std::strchr(argument, '=');
    const char* slash = std::strchr(argument, '/');
    return equals == nullptr || (slash != nullptr && slash < equals);
}

// The optional FILE after count operands that an action needs: the
// operand, or null; an operand more is a usage error.
int takeFile(char** operands, int count, int needed, const char*& file) {
    file = count > needed ? operands[needed] : nullptr;
    if (count > needed + 1) return usageError(operands[needed + 1]);
    if (isStandardInput(file)) return usageError(file);
    return 0;
}

int runAction(int action, char** operands, int count, bool create, bool& runEditor, const char*& editFile) {
    const char* file = nullptr;
    int refused = 0;
    switch (action) {
        case actionEdit:
            if ((refused = takeFile(operands, count, 0, file)) != 0) return refused;
            runEditor = true;
            editFile = file;
            return 0;
        case actionHelp:
            if (count > 0) return usageError(operands[0]);
            return showUsage();
        case actionVersion:
            if (count > 0) return usageError(operands[0]);
            return answerOnOutput("pxsetup", "pxsetup " PX_VERSION "\n", "version");
        case actionPrint:
            if ((refused = takeFile(operands, count, 0, file)) != 0) return refused;
            return printListing(file);
        case actionGet:
            if (count < 1) return missingArgument("--get", "a NAME");
            if ((refused = takeFile(operands, count, 1, file)) != 0) return refused;
            return printSetting(operands[0], file, stdout, stderr);
        case actionApply:
            if (count < 1) return missingArgument("--apply", "a LISTING");
            if ((refused = takeFile(operands, count, 1, file)) != 0) return refused;
            return applyListingFile(operands[0], file, create, stderr);
        default: break;
    }
    file = count > 0 && isFileArgument(operands[count - 1]) ? operands[count - 1] : nullptr;
    int assignments = file != nullptr ? count - 1 : count;
    if (assignments < 1) return missingArgument("--set", "NAME=VALUE");
    if (isStandardInput(file)) return usageError(file);
    return setSettings(operands, assignments, file, create, stderr);
}

}  // namespace

int runCommandLine(int argc, char** argv, bool& runEditor, const char*& editFile) {
    runEditor = false;
    editFile = nullptr;
    int action = actionEdit;
    bool create = false;
    opterr = 0;  // the refusal is this program's own message
    optind = 1;
    for (;;) {
        int got = getopt_long(argc, argv, "", longOptions, nullptr);
        if (got == -1) break;
        if (got == '?') return usageError(refusedOption(argc, argv));
        if (got == createOption) {
            create = true;
        } else if (action != actionEdit) {
            return usageError(optionName(got).text);  // a second action
        } else {
            action = got;
        }
    }
    if (create && action != actionSet && action != actionApply) return usageError("--create");
    return runAction(action, argv + optind, argc - optind, create, runEditor, editFile);
}
