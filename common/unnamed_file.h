// A new file made without a name, so that not even a kill that cannot be
// held back (SIGKILL) leaves half of it under a name, and named once it is
// complete; and the random part of names that a stranger who shares the
// directory cannot take beforehand. Async-signal-safe: the rescue of a
// signal handler makes its file so.
#pragma once

#include "common/failure.h"

// 16 random hexadecimal digits and a NUL into out (room for 17); salt
// varies them where the system gives no randomness.
void randomPart(char* out, int salt);

// Gives the unnamed file open on handle the name in directory; never
// replaces a file there (EEXIST then). Failure{}, or why not.
Failure linkUnnamedFile(int handle, int directory, const char* name);
