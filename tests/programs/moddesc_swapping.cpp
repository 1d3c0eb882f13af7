// moddesc with a stranger in the upload directory, for the end-to-end
// tests: at the step of the run named by MODDESC_SWAP_AT (1 the directory
// is open, 2 its modules are found), the directory MODDESC_SWAP_DIRECTORY
// is renamed to the same name and ".old", and a symbolic link to
// MODDESC_SWAP_TO takes its place. Otherwise it is moddesc itself.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "moddesc/moddesc.h"

namespace {

int swapAt = 0;
const char* swapped = nullptr;
const char* swappedTo = nullptr;

void swapDirectory(int step) {
    if (step != swapAt) return;
    std::string old = std::string(swapped) + ".old";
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
    runStepHook = swapDirectory;
    endProgram(runModdesc(argc, argv));
}
