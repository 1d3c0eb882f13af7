// pxsetup: the editor of PX.DAT in the current directory. Takes no
// arguments.
#include <csignal>

#include "../platform/terminal.h"
#include "startup.h"

int main() {
    // A file-size limit makes the write of PX.DAT fail, and the save report
    // it, instead of killing the program halfway through the save.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!startTerminal("pxsetup")) return 1;
    startUp();
    runDispatchLoop();
}
