// pxsetup: the editor of a PX.DAT, and its script options (command_line.h).
#include <cstdio>

#include "platform/text/shown_name.h"
#include "platform/system/signal_sets.h"
#include "platform/terminal/terminal.h"
#include "setup/command_line.h"
#include "setup/editor/editor_exit.h"
#include "setup/editor/startup.h"
#include "setup/session/edit_lock.h"

int main(int argc, char** argv) {
    // A file-size limit makes the write of PX.DAT fail, and the save report
    // it, instead of killing the program halfway through the save.
    ignoreFileSizeLimit();
    bool runEditor = false;
    const char* editFile = nullptr;
    int code = runCommandLine(argc, argv, runEditor, editFile);
    if (!runEditor) return code;
    findSettingsFile(editFile, editedFile);
    // A directory that is not there (or no directory), and a link of
    // another user that is not followed, leave nothing that could be saved:
    // said before anything is locked or the terminal is taken over.
    LoadResult refusal = refusedBeforeLock(editedFile);
    bool refused = refusal.kind == FailureKind::linkNotFollowed;
    if (editedFile.directory < 0 || refused) {
        std::fputs("pxsetup: cannot edit ", stderr);
        writeShownName(stderr, editedFile.shown);
        std::fputs(": ", stderr);
        writeShownName(stderr, refused ? refusal.reason : editedFile.failure.reason);
        std::fputc('\n', stderr);
        return 1;
    }
    // One editor at a time on a PX.DAT, refused before the terminal is
    // taken over.
    LockResult lock = lockForEditing(editedFile);
    if (hasFailed(lock)) {
        tellLockRefused(stderr, editedFile, lock, "");
        return 1;
    }
    if (!startTerminal("pxsetup")) return 1;
    startUp();
    // From here on the record holds what was read, and a signal keeps what
    // differs from it (not a record half read).
    keepEditsOnSignal();
    runDispatchLoop();
}
