#include "setup/editor/save_or_abort.h"

#include <cstdio>
#include <cstring>

#include "common/files.h"
#include "common/screen.h"
#include "platform/platform.h"
#include "platform/text/shown_name.h"
#include "platform/video.h"
#include "setup/editor/editor_exit.h"
#include "setup/editor/keyboard.h"
#include "setup/editor/message_rows.h"
#include "setup/messages.h"
#include "setup/settings/config.h"

namespace {

// What is said of the edited file after its name (" was not saved: " and
// why), when the last save that was asked for did not happen: the save
// screen says it above its question, and standard error when the program
// ends without a save after all.
struct SaveNote {
    char said[300];
};

SaveNote noteOf(const char* words, const char* more = "", const char* rest = "") {
    SaveNote note{};
    std::snprintf(note.said, sizeof note.said, "%s%s%s", words, more, rest);
    return note;
}

// The message above the question, about the file as the operator named it
// ("PX.DAT", "node1/px.dat"): each row centred, the last at row 8, all of
// it plain text in the look of the question's text, so that no "<" or ">"
// of a name shows as a key.
void showMessage(const char* said) {
    MessageRows message = messageRows(editedFile.shown, said);
    setColor(3, 0);
    for (int i = 0; i < message.count; i++) {
        int n = length(message.rows[i]);
        locate(8 - (message.count - 1) + i, (screenColumns - n) / 2);
        printText(message.rows[i]);
    }
}

void showQuestion(const char* said, const char* question) {
    clearScreen();
    if (said != nullptr) showMessage(said);
    locate(10, 25);
    printMarked(textOf(question));
}

bool isKey(const Str80& key, char letter) {
    return key == charText(static_cast<uint8_t>(letter)) || key == charText(static_cast<uint8_t>(letter + 32));
}

// "pxsetup: ", the file as the operator named it, shown inert, and what is
// said of it, into line.
void lineAboutTheFile(char* line, size_t capacity, const char* said) {
    std::snprintf(line, capacity, "pxsetup: ");
    size_t n = std::strlen(line);
    copyShownName(line + n, capacity - n, editedFile.shown);
    n = std::strlen(line);
    std::snprintf(line + n, capacity - n, "%s", said);
}

// The save that was asked for did not happen: the edits are kept beside
// PX.DAT all the same, so that nothing typed is lost; the note, and where
// they are, on standard error, with the file's whole name.
[[noreturn]] void endWithoutSave(const SaveNote& note) {
    KeepResult kept = keepEdits();
    // Standard error names the program, as every line it says there does;
    // room for the file's name and that of the file that keeps the edits.
    char line[2 * pathCapacity + sizeof note.said + 160];
    lineAboutTheFile(line, sizeof line, note.said);
    size_t n = std::strlen(line);
    if (kept.name != nullptr) {
        // The name as messages show names: no control code of a
        // directory's name reaches the terminal.
        std::snprintf(line + n, sizeof line - n, "; %s", keptIn);
        n = std::strlen(line);
        copyShownName(line + n, sizeof line - n, kept.name);
    } else if (hasFailed(kept))
        std::snprintf(line + n, sizeof line - n, "; the edited settings could not be kept either: %s", kept.reason);
    platform.sayAtExit(line);
    endEditor(1);
}

// PX.DAT is not what was read (changed says so): written only when the
// operator says so.
SaveResult askToOverwrite(const SaveResult& changed) {
    showQuestion(noteOf(changedSinceRead, ".").said, "<O>verwrite or <A>bort");
    for (;;) {
        Str80 key = waitForKey();
        if (isKey(key, 'O')) return saveConfig(editedFile, config, true);
        if (isKey(key, 'A')) endWithoutSave(noteOf(notSaved, changed.reason));
    }
}

// Saves the record; false, with the reason in note and on the screen, when
// PX.DAT could not be written.
bool saveChanges(SaveNote& note) {
    SaveResult saved = saveConfig(editedFile, config);
    if (saved.kind == FailureKind::changedSinceRead) saved = askToOverwrite(saved);
    if (saved.remark != nullptr) {
        char line[pathCapacity + sizeof note.said + 16];
        lineAboutTheFile(line, sizeof line, saved.remark);
        platform.sayAtExit(line);
    }
    if (!hasFailed(saved)) return true;
    note = noteOf(notSaved, saved.reason);
    showQuestion(note.said, "<S>ave Changes or <A>bort");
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
