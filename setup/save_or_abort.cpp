/*
 * Waits for one key and ends the program by it: exit code 0 after an abort or a good save, 1 after
 * a failed one.
 */
#include "save_or_abort.h"

#include <cstdio>
#include <cstring>

#include "../common/files.h"
#include "../common/screen.h"
#include "../platform/platform.h"
#include "config.h"
#include "keyboard.h"

namespace {

// A longer message is cut by snprintf to 255 characters.
char saveFailureLine[256];

[[noreturn]] void endAfterFailedSave() {
    snprintf(saveFailureLine, sizeof saveFailureLine, "PX.DAT was not saved: %s", strerror(saveError));
    platform.sayAtExit(saveFailureLine);
    endProgram(1);
}

}  // namespace

void runSaveOrAbort() {
    clearScreen();
    locate(10, 25);
    printMarked(textOf("<S>ave Changes or <A>bort"));
    Str80 key = waitForKey();
    if (key == charText('A') || key == charText('a')) endProgram(0);
    if (!saveConfig(config)) endAfterFailedSave();
    endProgram(0);
}
