// The answer of a program to --help or --version: its text on standard
// output, or, when it could not be written there (a full disk, a closed
// output), one line on standard error that says so.
#pragma once

// Exit code 0 when the text was written, 1 otherwise; program starts the
// line ("moddesc"), what names the text ("help").
int answerOnOutput(const char* program, const char* text, const char* what);
