// The chooser of the three name lists and the 22-row page of each list.
#include "common/screen.h"
#include "setup/settings/config.h"
#include "setup/settings/fields.h"
#include "setup/editor/form.h"
#include "setup/editor/page_form.h"
#include "setup/editor/keyboard.h"
#include "setup/editor/pages.h"

namespace {

// The three lists by kind 1 to 3: the keys that open them (in either
// case), their titles and their pages in the table of fields.
struct NameList {
    char key;
    const char* title;
    SettingsPage page;
};

const NameList nameLists[] = {
    {'F', "Filenames that will be REJECTED Setup Page", rejectedNamesPage},
    {'E', "Extensions that will be rejected Setup Page", rejectedExtensionsPage},
    {'A', "Extensions that will be accepted 'as is'. No tests performed Setup", acceptedExtensionsPage},
};
constexpr int listKinds = sizeof nameLists / sizeof nameLists[0];

void drawListChooser() {
    clearScreen();
    setColor(14, 0);
    printPageLine("Extentions, Filename, and FileType Setup Page. <ESC> to exit.");
    setColor(15, 0);
    printPageLine("");
    printPageLine("");
    printMarked(
        join(textOf("<F>ilenames to Reject   <E>xtensions to Reject   <A>ccept as is"), textOf(" extensions.")));
}

// The kind of list a key opens, or 0. Only the key's text counts: F7,
// whose scan code reads as "A", opens the accepted extensions.
int chosenList(const Str80& key) {
    for (int kind = 1; kind <= listKinds; kind++) {
        char letter = nameLists[kind - 1].key;
        if (key == charText(letter) || key == charText(letter + ('a' - 'A'))) return kind;
    }
    return 0;
}

}  // namespace

void runListChooser() {
    for (;;) {
        drawListChooser();
        int kind = 0;
        while (kind == 0) {
            Str80 key = waitForKey();
            if (key == keyEsc) return;
            kind = chosenList(key);
        }
        runListPage(kind);
    }
}

void runListPage(int kind) {
    const NameList& list = nameLists[kind - 1];
    clearScreen();
    setColor(15, 0);
    printPageLine(list.title);

    form.top = 1;
    fillPageForm(list.page);
    editForm();
    copyFormBack();
}
