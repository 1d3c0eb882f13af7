#include "setup/editor/editor_exit.h"

#include <unistd.h>

#include <cstring>

#include "common/files.h"
#include "platform/platform.h"
#include "platform/text/shown_name.h"
#include "platform/system/whole_buffer.h"
#include "setup/editor/form.h"
#include "setup/messages.h"

SettingsFile editedFile = {};

namespace {

void say(const char* text) {
    ssize_t ignored = write(2, text, std::strlen(text));
    (void)ignored;
}

// Once the terminal is given back: a line on standard error for whoever is
// still there to read it (built without the formatted output of the
// library), the name in it as messages show names: a control code in a
// directory's name reaches no terminal and breaks no line.
void keepEditsOfSignal(int) {
    KeepResult kept = keepEdits();
    if (kept.name != nullptr) {
        say("pxsetup: ");
        say(keptIn);
        writeShownNameTo(2, kept.name);
        say("\n");
    } else if (hasFailed(kept)) {
        say("pxsetup: the edited settings could not be kept beside ");
        writeShownNameTo(2, editedFile.shown);
        say("\n");
    }
}

}  // namespace

KeepResult keepEdits() {
    // The rows of a page still open count as edits: they are in the record
    // as soon as they are typed, as the operator sees them.
    keepFormRows();
    return keepUnsavedSettings(editedFile, config);
}

void keepEditsOnSignal() {
    planUnsavedSettings(editedFile);
    signalRescue = keepEditsOfSignal;
}

void endEditor(int code) {
    signalRescue = nullptr;
    tellOfUnsavedSettings(editedFile);
    endProgram(code);
}
