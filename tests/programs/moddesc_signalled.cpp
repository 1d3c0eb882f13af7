// moddesc that is sent a signal in the middle of its run, for the
// end-to-end tests: the signal MODDESC_SIGNAL (its number) at the
// MODDESC_SIGNAL_COUNTth time of the moment MODDESC_SIGNAL_AT names:
// "directory", a directory of the run is open and nothing read of it yet;
// "written", a description's new file is written and not yet named (every
// signal held). The process sends it to itself, as kill from another
// process would. Otherwise it is moddesc itself.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/replace_file.h"
#include "moddesc/moddesc.h"

namespace {

// The step of a replacement at which its new file is written.
constexpr int replacementWritten = 4;

int signalNumber = 0;
int heardLeft = 1;

void signalAt(int step, int wanted) {
    if (step == wanted && --heardLeft == 0) kill(getpid(), signalNumber);
}

void atDirectory(int step) { signalAt(step, stepDirectoryOpened); }
void atWritten(int step) { signalAt(step, replacementWritten); }

}  // namespace

int main(int argc, char** argv) {
    const char* at = std::getenv("MODDESC_SIGNAL_AT");
    const char* number = std::getenv("MODDESC_SIGNAL");
    const char* count = std::getenv("MODDESC_SIGNAL_COUNT");
    if (at == nullptr || number == nullptr || count == nullptr) {
        std::fputs("moddesc_signalled: MODDESC_SIGNAL_AT, MODDESC_SIGNAL and MODDESC_SIGNAL_COUNT must be set\n",
                   stderr);
        return 127;
    }
    signalNumber = std::atoi(number);
    heardLeft = std::atoi(count);
    if (std::strcmp(at, "directory") == 0) {
        runStepHook = atDirectory;
    } else if (std::strcmp(at, "written") == 0) {
        replaceStepHook = atWritten;
    } else {
        std::fprintf(stderr, "moddesc_signalled: unknown moment %s\n", at);
        return 127;
    }
    endProgram(runModdesc(argc, argv));
}
