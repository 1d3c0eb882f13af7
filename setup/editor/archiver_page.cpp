// The archiver page, the list of the eight archive types, and the
// installation page of one of them.
#include "common/screen.h"
#include "setup/settings/config.h"
#include "setup/settings/fields.h"
#include "setup/editor/form.h"
#include "setup/editor/page_form.h"
#include "setup/editor/keyboard.h"
#include "setup/editor/pages.h"

namespace {

void drawArchiverPage() {
    clearScreen();
    setColor(14, 0);
    printPageLine("Compression/Decompression/Integrity Setup Page");
    setColor(15, 0);
    printPageLine("");
    printPageLine("");
    printPageLine("This page let you setup your external compression/decompression");
    printPageLine("programs. These may include PKZIP, PKUNZIP, LHA, ARC, ARJ and");
    printPageLine("other similar programs. Press <ESC> to exit back to the main menu.");
    printPageLine("");
    for (int n = 1; n <= archiveTypes; n++) {
        setColor(11, 0);
        printText(numberText(static_cast<int16_t>(n)));
        printText(blanks(2));
        if (length(config.archiveExtension[n]) == 0) {
            setColor(3, 0);
            printText(textOf("<blank>"));
        } else {
            printText(config.archiveExtension[n]);
        }
        newLine();
    }
}

// The entry a key chooses, or 0. Only the key's text counts: an extended
// key whose scan code reads as a digit chooses like the digit.
int chosenEntry(const Str80& key) {
    int entry = textToNumber(key);
    return entry >= 1 && entry <= archiveTypes ? entry : 0;
}

}  // namespace

void runArchiverPage() {
    for (;;) {
        drawArchiverPage();
        int entry = 0;
        while (entry == 0) {
            Str80 key = waitForKey();
            if (key == keyEsc) return;
            entry = chosenEntry(key);
        }
        runInstallationPage(entry);
    }
}

void runInstallationPage(int entry) {
    clearScreen();
    setColor(14, 0);
    printPageLine("External Installation Setup Page");
    setColor(15, 0);
    printPageLine("");
    printPageLine("Enter information and command lines for your extensions. F2 to ");
    printPageLine("restore original data. ");

    form.top = 10;
    fillPageForm(installationPage, entry);
    editForm();
    copyFormBack();
}
