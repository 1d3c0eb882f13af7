// What the terminal description (terminfo) says about a terminal type:
// asked before the screen is set up, and the keys it names once it is.
#pragma once

enum TerminalTypeCheck { typeUsable, typeUnknown, noTerminfo, typeCannotAddress };

// Looks the type up; on typeUsable, rowsOut and columnsOut hold its size as the
// description states it (0 when it states none).
TerminalTypeCheck checkTerminalType(const char* type, int* rowsOut, int* columnsOut);

// Teaches the key decoding the cursor, editing and function keys and the
// back-tab of the terminal set up (its terminfo entry), as the PC keys
// they are.
void learnTerminfoKeys();
