#include "setup/editor/save_or_abort.h"

#include <cstdio>
#include <cstring>

#include "common/screen.h"
#include "platform/shown_name.h"
#include "platform/platform.h"
#include "setup/settings/config.h"
#include "setup/editor/keyboard.h"
#include "setup/editor/editor_exit.h"

namespace {

// Why the last save that was asked for did not happen, as the save screen
// says it above its question and standard error says it when the program
// ends without a save after all.
struct SaveNote {
    char text[300];
};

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

// The file as the operator named it ("PX.DAT", "node1/px.dat"), shown
// inert, after before and followed by text.
SaveNote aboutTheFile(const char* text, const char* before = "") {
    SaveNote note{};
    copyShownText(note.text, sizeof note.text, before, std::strlen(before));
    size_t n = std::strlen(note.text);
    copyShownName(note.text + n, sizeof note.text - n, editedFile.shown);
    n = std::strlen(note.text);
    std::snprintf(note.text + n, sizeof note.text - n, "%s", text);
    return note;
}

// "PX.DAT was not saved: " and the reason.
SaveNote notSavedBecause(const char* reason) {
    SaveNote note = aboutTheFile(" was not saved: ");
    size_t n = std::strlen(note.text);
    std::snprintf(note.text + n, sizeof note.text - n, "%s", reason);
    return note;
}

// The save that was asked for did not happen: the edits are kept beside
// PX.DAT all the same, so that nothing typed is lost; the note, and where
// they are, on standard error.
[[noreturn]] void endWithoutSave(const SaveNote& note) {
    KeepResult kept = keepEdits();
    // Standard error names the program, as every line it says there does.
    char line[sizeof note.text + 160];
    std::snprintf(line, sizeof line, "pxsetup: %s", note.text);
    size_t n = std::strlen(line);
    if (kept.name != nullptr) {
        // The name as messages show names: no control code of a
        // directory's name reaches the terminal.
        std::snprintf(line + n, sizeof line - n, "; the edited settings are kept in ");
        n = std::strlen(line);
        copyShownName(line + n, sizeof line - n, kept.name);
    } else if (kept.error != 0)
        std::snprintf(line + n, sizeof line - n, "; the edited settings could not be kept either: %s",
                      std::strerror(kept.error));
    platform.sayAtExit(line);
    endEditor(1);
}

// PX.DAT is not what was read: written only when the operator says so.
SaveResult askToOverwrite() {
    showQuestion(aboutTheFile(" was changed by another program since it was read.").text, "<O>verwrite or <A>bort");
    for (;;) {
        Str80 key = waitForKey();
        if (isKey(key, 'O')) return saveConfig(editedFile, config, true);
        if (isKey(key, 'A')) endWithoutSave(notSavedBecause("it was changed by another program since it was read"));
    }
}

// Saves the record; false, with the reason in note and on the screen, when
// PX.DAT could not be written.
bool saveChanges(SaveNote& note) {
    SaveResult saved = saveConfig(editedFile, config);
    if (saved.outcome == saveChangedElsewhere) saved = askToOverwrite();
    if (saved.outcome == saveDone && saved.apartFromLinks) {
        SaveNote apart =
            aboutTheFile(" was saved as a file of its own: its other hard links keep the old settings", "pxsetup: ");
        platform.sayAtExit(apart.text);
    }
    if (saved.outcome == saveDone) return true;
    note = notSavedBecause(saved.reason);
    showQuestion(note.text, "<S>ave Changes or <A>bort");
    return false;
}

}  // namespace

void runSaveOrAbort() {
    bool saveFailedBefore = false;
    SaveNote note{};
    showQuestion(nullptr, "<S>ave Changes or <A>bort");
    for (;;) {
        Str80 key = waitForKey();
        if (key == charText('A') || key == charText('a')) {
            if (saveFailedBefore) endWithoutSave(note);
            endEditor(0);
        }
        if (saveChanges(note)) endEditor(0);
        saveFailedBefore = true;
    }
}
