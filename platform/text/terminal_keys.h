// What a terminal's keyboard sends, turned into the keystrokes a PC
// keyboard gives: a character code, or character 0 and a scan code.
// Understands what xterm and its kin (tmux, screen, rxvt, the Linux
// console, VTE) send for the cursor, editing and function keys, with
// Shift, Ctrl and Alt; Alt+key as Esc then the key or as the eighth bit;
// and typed characters as UTF-8.
#pragma once
#include <cstdint>

#include "platform/platform.h"

// How long a lone Esc may wait for the rest of a sequence, in milliseconds,
// unless ESCDELAY says otherwise.
constexpr int defaultEscapeWaitMs = 25;

// The wait that an ESCDELAY value asks for: its milliseconds, 0 to 10000;
// the default when it is unset, empty or not such a number.
int escapeWaitFrom(const char* escdelay);

struct DecodedKey {
    int used;       // bytes taken from the front; 0: wait for more bytes
    bool isKey;     // false for a sequence that stands for no PC key
    KeyStroke key;  // when isKey
};

// Decodes the key at the front of bytes[0..count). complete says that no
// more bytes are coming soon (the escape wait is over): an Esc or a broken
// sequence at the end is then taken as it stands, and used is never 0.
DecodedKey decodeKey(const uint8_t* bytes, int count, bool complete);

// Keys that the terminal's own description names (its terminfo entry), on
// top of the built-in ones: a sequence that starts with Esc and the scan
// code it gives. The built-in decoding still wins for a cursor or function
// key sequence that it knows; a learned key wins over what the built-in
// decoding would take as Alt and a key, or as no key. False when the
// sequence is unfit (not Esc first, too long) or the table is full.
bool learnTerminalKey(const char* sequence, uint8_t scanCode);
void forgetTerminalKeys();
