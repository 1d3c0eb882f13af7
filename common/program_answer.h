// The answer of a program to --help or --version: its text on standard
// output, or, when it could not be written there (a full disk, a closed
// output), one line on standard error that says so.
#pragma once

#include <cstdio>

// Exit code 0 when the text was written, 1 otherwise; program starts the
// line ("moddesc"), what names the text ("help").
int answerOnOutput(const char* program, const char* text, const char* what);

// The line that says a program's text did not reach its output: "pxsetup:
// the listing could not be written: No space left on device" on messages;
// error is errno after the failed write (0: the stream's error alone).
void tellNotWritten(std::FILE* messages, const char* program, const char* what, int error);
