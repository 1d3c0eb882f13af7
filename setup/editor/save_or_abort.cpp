#include "setup/editor/save_or_abort.h"

#include <cstdio>
#include <cstring>

#include "common/screen.h"
#include "common/shown_name.h"
#include "platform/platform.h"
#include "setup/settings/config.h"
#include "setup/editor/keyboard.h"
#include "setup/editor/editor_exit.h"

namespace {

const char changedLine[] = "PX.DAT was changed by another program since it was read.";
char messageLine[300];

// A line of the save screen above its question, centred, in the look of
// the question's text.
void showMessage(const char* line) {
    int n = static_cast<int>(std::strlen(line));
    locate(8, n < 80 ? (80 - n) / 2 : 0);
    setColor(3, 0);
    printMarked(textOf(line));
}

void showQuestion(const char* message, const char* question) {
    clearScreen();
    if (message != nullptr) showMessage(message);
    locate(10, 25);
    printMarked(textOf(question));
}

bool isKey(const Str80& key, char letter) {
    return key == charText(static_cast<uint8_t>(letter)) || key == charText(static_cast<uint8_t>(letter + 32));
}

// "PX.DAT was not saved: " and the reason: on the screen, and on standard
// error when the program ends without a save after all.
void noteFailure(const char* reason) {
    std::snprintf(messageLine, sizeof messageLine, "PX.DAT was not saved: %s", reason);
}

// The save that was asked for did not happen: the edits are kept beside
// PX.DAT all the same, so that nothing typed is lost.
[[noreturn]] void endWithoutSave() {
    KeepResult kept = keepEdits();
    size_t n = std::strlen(messageLine);
    if (kept.name != nullptr) {
        // The name as messages show names: no control code of a
        // directory's name reaches the terminal.
        std::snprintf(messageLine + n, sizeof messageLine - n, "; the edited settings are kept in ");
        n = std::strlen(messageLine);
        copyShownName(messageLine + n, sizeof messageLine - n, kept.name);
    } else if (kept.error != 0)
        std::snprintf(messageLine + n, sizeof messageLine - n, "; the edited settings could not be kept either: %s",
                      std::strerror(kept.error));
    platform.sayAtExit(messageLine);
    endEditor(1);
}

// PX.DAT is not what was read: written only when the operator says so.
SaveResult askToOverwrite() {
    showQuestion(changedLine, "<O>verwrite or <A>bort");
    for (;;) {
        Str80 key = waitForKey();
        if (isKey(key, 'O')) return saveConfig(editedFile, config, true);
        if (isKey(key, 'A')) {
            noteFailure("it was changed by another program since it was read");
            endWithoutSave();
        }
    }
}

// Saves the record; false, with the reason on the screen, when PX.DAT
// could not be written.
bool saveChanges() {
    SaveResult saved = saveConfig(editedFile, config);
    if (saved.outcome == saveChangedElsewhere) saved = askToOverwrite();
    if (saved.outcome == saveDone && saved.apartFromLinks)
        platform.sayAtExit("pxsetup: PX.DAT was saved as a file of its own: its other hard links keep the old settings");
    if (saved.outcome == saveDone) return true;
    noteFailure(saved.reason);
    showQuestion(messageLine, "<S>ave Changes or <A>bort");
    return false;
}

}  // namespace

void runSaveOrAbort() {
    bool saveFailedBefore = false;
    showQuestion(nullptr, "<S>ave Changes or <A>bort");
    for (;;) {
        Str80 key = waitForKey();
        if (key == charText('A') || key == charText('a')) {
            if (saveFailedBefore) endWithoutSave();
            endEditor(0);
        }
        if (saveChanges()) endEditor(0);
        saveFailedBefore = true;
    }
}
