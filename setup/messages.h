// The words of pxsetup's messages that more than one of its parts says,
// each worded here once: the editor's save screen, its lines on standard
// error (a signal handler's among them) and the settings commands say the
// same thing in the same words. Plain texts, so that a handler may write
// them as they are.
#pragma once

#include "common/replace_file.h"

// After the file's name: the file is not what was read, in the words of
// the save's reason without its "it" (changedSinceReadReason): the save
// screen says so as a sentence ("PX.DAT was changed by ... read."), a save
// given up gives the reason itself.
inline constexpr const char* changedSinceRead = changedSinceReadReason + 2;
static_assert(changedSinceReadReason[0] == 'i' && changedSinceReadReason[1] == 't', "the reason says it of the file");
// After the file's name: the save did not happen; the reason follows.
inline constexpr char notSaved[] = " was not saved: ";
// After the file's name: the save replaced the file under that name and
// left its other hard links as they were.
inline constexpr char savedApart[] = " was saved as a file of its own: its other hard links keep the old settings";
// Where the edits of a session that ended unsaved went; the name of their
// file follows.
inline constexpr char keptIn[] = "the edited settings are kept in ";
