// The entry of moddesc: the command line, the runs, the exit code.
#include "moddesc.h"

int main(int argc, char** argv) { endProgram(runModdesc(argc, argv)); }
