// pxsetup: the editor of PX.DAT in the current directory. Without
// arguments it is the editor; --print lists a PX.DAT, --help and --version
// say what the program is.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "../platform/terminal.h"
#include "edit_lock.h"
#include "listing.h"
#include "startup.h"
#include "unsaved_settings.h"

namespace {

const char usageText[] =
    "Usage: pxsetup                 edit PX.DAT in the current directory\n"
    "       pxsetup --print [FILE]  list the settings of FILE (default PX.DAT)\n"
    "       pxsetup --help          show this help\n"
    "       pxsetup --version       show the version\n";

int usageError(const char* argument) {
    std::fprintf(stderr, "pxsetup: unknown argument '%s' (try 'pxsetup --help')\n", argument);
    return 2;
}

// The command line other than none; returns the exit code.
int runCommandLine(int argc, char** argv) {
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 && argc == 2) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (std::strcmp(first, "--version") == 0 && argc == 2) {
        std::puts("pxsetup " PX_VERSION);
        return 0;
    }
    bool print = std::strcmp(first, "--print") == 0;
    if (print && argc <= 3) return printListing(argc == 3 ? argv[2] : nullptr);
    // The first argument that does not belong: an unknown one, or the one
    // after all that a known option takes.
    bool known = print || std::strcmp(first, "--help") == 0 || std::strcmp(first, "--version") == 0;
    return usageError(!known ? first : argv[print ? 3 : 2]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) return runCommandLine(argc, argv);
    // A file-size limit makes the write of PX.DAT fail, and the save report
    // it, instead of killing the program halfway through the save.
    std::signal(SIGXFSZ, SIG_IGN);
    // One editor at a time on the PX.DAT of this directory, refused before
    // the terminal is taken over.
    if (!lockForEditing(".")) {
        if (lockHolder > 0)
            std::fprintf(stderr, "pxsetup: PX.DAT is being edited by another pxsetup (process %ld)\n", lockHolder);
        else
            std::fputs("pxsetup: PX.DAT is being edited by another pxsetup\n", stderr);
        return 1;
    }
    if (!startTerminal("pxsetup")) return 1;
    keepUnsavedSettingsOnSignal();
    startUp();
    runDispatchLoop();
}
