// moddesc with a stranger in the upload directory, for the end-to-end
// tests: at the step of the run named by MODDESC_SWAP_AT (1 the directory
// is open, 2 its modules are found), the directory MODDESC_SWAP_DIRECTORY
// is renamed to the same name and ".old", and a symbolic link to
// MODDESC_SWAP_TO takes its place. With MODDESC_SWAP_COUNT the swap waits
// for that step's COUNTth time (a walk with --recursive hears each step
// once per directory), and with MODDESC_SWAP_OLD the directory is moved
// there instead (into another directory). Otherwise it is moddesc itself.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "moddesc/moddesc.h"

namespace {

int swapAt = 0;
const char* swapped = nullptr;
const char* swappedTo = nullptr;
const char* movedTo = nullptr;
int heardLeft = 1;

void swapDirectory(int step) {
    if (step != swapAt || --heardLeft != 0) return;
    std::string old = movedTo != nullptr ? std::string(movedTo) : std::string(swapped) + ".old";
    if (std::rename(swapped, old.c_str()) != 0 || symlink(swappedTo, swapped) != 0) {
        std::perror("moddesc_swapping");
        _exit(99);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* at = std::getenv("MODDESC_SWAP_AT");
    swapped = std::getenv("MODDESC_SWAP_DIRECTORY");
    swappedTo = std::getenv("MODDESC_SWAP_TO");
    if (at == nullptr || swapped == nullptr || swappedTo == nullptr) {
        std::fputs("moddesc_swapping: MODDESC_SWAP_AT, MODDESC_SWAP_DIRECTORY and MODDESC_SWAP_TO must be set\n",
                   stderr);
        return 127;
    }
    swapAt = std::atoi(at);
    movedTo = std::getenv("MODDESC_SWAP_OLD");
    if (const char* count = std::getenv("MODDESC_SWAP_COUNT")) heardLeft = std::atoi(count);
    runStepHook = swapDirectory;
    endProgram(runModdesc(argc, argv));
}
