// The real terminal that pxsetup runs on: the 80 x 25 screen model shown
// by the program's own screen encoder in the capabilities that terminfo
// gives the type, the keyboard read as a PC keyboard, the local time of
// day, the bell, and every way out leaving the terminal as it was.
#pragma once

// Takes over the terminal and fills platform with its services. The first
// call of the program: it refuses, with a message on standard error and
// before anything reaches the screen, when standard input or output is not
// a terminal, TERM is unset, "dumb" or unknown, or the terminal is smaller
// than 80 x 25. The program then ends with exit code 1. programName starts
// the messages.
bool startTerminal(const char* programName = "pxsetup");
