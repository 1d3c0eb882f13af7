// The command line of moddesc: the formats to collect (-f, --formats),
// -v (--verbose), -r (--recursive), -n (--dry-run), --help, --version,
// -- before a directory whose name begins with '-', and any number of
// directories. Options may stand anywhere before --; the directories come
// in the order given, read by the same parser again.
#include <getopt.h>

#include <algorithm>

#include "common/program_answer.h"
#include "moddesc/run_record.h"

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

}  // namespace

int readOptions(int argc, char** argv, RunOptions& options, int& directories) {
    chooseDefaultFormats();
    options = RunOptions{false, false, false};
    directories = 0;
    opterr = 0;
    optind = 0;
    int at = 0;
    for (;;) {
        int item = nextItem(argc, argv, at);
        if (item == -1) break;
        switch (item) {
            case 1: directories++; break;
            case 'v': options.verbose = true; break;
            case 'r': options.recursive = true; break;
            case 'n': options.dryRun = true; break;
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

int forEachDirectory(int argc, char** argv, ModdescRun& run, int (*describe)(ModdescRun& run, const char* given)) {
    int worst = 0;
    optind = 0;
    int at = 0;
    for (;;) {
        int item = nextItem(argc, argv, at);
        if (item == -1) break;
        if (item == 1) worst = std::max(worst, describe(run, optarg));
    }
    for (int i = optind; i < argc; i++) worst = std::max(worst, describe(run, argv[i]));
    return worst;
}
