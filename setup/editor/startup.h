// The start of pxsetup and its main loop.
#pragma once

#include "common/str80.h"

// Start-up: "Reading PX.DAT ... ", the load, and when the file cannot be
// opened the question whether to go on without it ("N" ends the program).
void startUp();
// Shows the menu again and again and enters what the operator chose, until
// the save-or-abort screen ends the program.
[[noreturn]] void runDispatchLoop();
// One menu result through the menu's table of items: enters its page or
// the save-or-abort screen; a result of no item does nothing.
void dispatchChoice(const Str80& choice);
