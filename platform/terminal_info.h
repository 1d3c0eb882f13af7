// What the terminal description (terminfo) says about a terminal type,
// asked before the screen is set up.
#pragma once

enum TerminalTypeCheck { typeUsable, typeUnknown, noTerminfo, typeCannotAddress };

// Looks the type up; on typeUsable, rowsOut and columnsOut hold its size as the
// description states it (0 when it states none).
TerminalTypeCheck checkTerminalType(const char* type, int* rowsOut, int* columnsOut);
