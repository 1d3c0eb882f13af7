#include "setup/editor/startup.h"

#include "common/files.h"
#include "common/screen.h"
#include "platform/platform.h"
#include "setup/settings/config.h"
#include "setup/editor/keyboard.h"
#include "setup/editor/main_menu.h"
#include "setup/editor/save_or_abort.h"
#include "setup/editor/editor_exit.h"

namespace {

void askToGoOnWithoutFile() {
    printText(textOf("Not Found"));
    newLine();
    locate(11, 25);
    printMarked(textOf("Create <Y>es <N>o ?"));
    Str80 answer = toUpper(waitForKey());
    if (!(answer == charText('N'))) return;
    clearScreen();
    setColor(7, 0);
    printText(textOf("PX.DAT not created. PX version 3.0+ will not be able to"));
    newLine();
    printText(textOf("properly operate without this file."));
    newLine();
    platform.keepRowsAtExit(2);
    endEditor(0);
}

}  // namespace

void startUp() {
    initScreen();
    menuItem = 1;
    clearScreen();
    locate(10, 25);
    setColor(15, 0);
    printText(textOf("Reading PX.DAT ... "));
    // On the screen while the file is read: a slow file system shows it.
    platform.showNow();
    if (hasFailed(loadConfig(editedFile, config))) askToGoOnWithoutFile();
}

// The digit of an item leads to what the menu's table says of it (the bar
// coming back to it or not); Esc's empty result to the save-or-abort
// question. Any other result leads back to the menu.
void dispatchChoice(const Str80& choice) {
    if (length(choice) == 0) runSaveOrAbort();
    int item = choice.text[0] - '0';
    if (length(choice) != 1 || item < 1 || item > menuItems) return;
    const MenuEntry& entry = menuEntries[item];
    if (entry.comesBack) menuItem = static_cast<int16_t>(item);
    entry.enter();
}

void runDispatchLoop() {
    for (;;) {
        editRow = 24;
        editText = blanks(45);
        clearScreen();
        dispatchChoice(runMainMenu());
    }
}
