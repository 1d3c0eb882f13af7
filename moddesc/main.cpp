// The entry of moddesc: the command line, the runs, the exit code.
#include "moddesc/moddesc.h"

int main(int argc, char** argv) { endProgram(runModdesc(argc, argv)); }
