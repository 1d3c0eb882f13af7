// What the terminal description (terminfo) says about a terminal type: its
// capabilities for the screen encoder, and the keys it names.
#pragma once
#include "platform/text/screen_encoder.h"

enum TerminalTypeCheck { typeUsable, typeUnknown, noTerminfo, typeCannotAddress };

// Looks the type up; on typeUsable, rowsOut and columnsOut hold its size as
// the description states it (0 when it states none), and caps its
// capabilities (the strings stay valid for the rest of the program).
TerminalTypeCheck checkTerminalType(const char* type, int* rowsOut, int* columnsOut, TerminalCapabilities* caps);

// Teaches the key decoding the cursor, editing and function keys and the
// back-tab of the type looked up, as the PC keys they are.
void learnTerminfoKeys();
