#include "setup/editor/startup.h"

#include "common/files.h"
#include "common/screen.h"
#include "platform/platform.h"
#include "setup/settings/config.h"
#include "setup/editor/keyboard.h"
#include "setup/editor/main_menu.h"
#include "setup/editor/pages.h"
#include "setup/editor/save_or_abort.h"
#include "setup/editor/editor_exit.h"

namespace {

// What a menu result leads to: menuItem becomes the row's item (0 leaves
// it as it is), then the row's screen runs. A result that no row holds
// leads back to the menu.
struct DispatchRow {
    const char* result;
    int16_t item;
    void (*enter)();
};
constexpr int16_t keepMenuItem = 0;

const DispatchRow dispatchTable[] = {
    {"2", 2, runVirusScanPage},          {"3", 3, runPathPage},
    {"4", 4, runArchiverPage},           {"1", 1, runOptionsPage},
    {"6", keepMenuItem, runSaveOrAbort}, {"5", 5, runListChooser},
    {"", keepMenuItem, runSaveOrAbort},
};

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

void dispatchChoice(const Str80& choice) {
    for (const DispatchRow& row : dispatchTable) {
        if (!(textOf(row.result) == choice)) continue;
        if (row.item != keepMenuItem) menuItem = row.item;
        row.enter();
        return;
    }
}

void runDispatchLoop() {
    for (;;) {
        editRow = 24;
        editText = blanks(45);
        clearScreen();
        dispatchChoice(runMainMenu());
    }
}
