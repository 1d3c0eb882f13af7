// The editing pages behind menu items 1 to 5. Each draws itself, edits its
// rows of the settings record through the form editor and returns when the
// operator presses Esc.
#pragma once

#include "common/screen.h"

// Item 2: the virus scanner command line.
void runVirusScanPage();
// Item 3: the SLMAIL and rejects directories.
void runPathPage();
// Item 4: the list of the eight archive types; a digit opens one.
void runArchiverPage();
// The extension and command lines of archive type entry (1 to 8).
void runInstallationPage(int entry);
// Item 1: the text appended to FILE_ID.DIZ and the recompress, comment and
// delete settings.
void runOptionsPage();
// Item 5: the chooser of the three name lists.
void runListChooser();
// One name list as a 22-row form: 1 rejected file names, 2 rejected
// extensions, 3 extensions accepted as they are.
void runListPage(int kind);

// A printed line of a page: the text at the cursor, then a new line.
inline void printPageLine(const char* text) {
    printText(textOf(text));
    newLine();
}
