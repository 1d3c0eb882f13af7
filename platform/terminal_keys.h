// What a terminal's keyboard sends, turned into the keystrokes a PC
// keyboard gives: a character code, or character 0 and a scan code.
// Understands what xterm and its kin (tmux, screen, rxvt, the Linux
// console, VTE) send for the cursor, editing and function keys, with
// Shift, Ctrl and Alt; Alt+key as Esc then the key or as the eighth bit;
// and typed characters as UTF-8.
#pragma once
#include <cstdint>

#include "platform.h"

// How long a lone Esc may wait for the rest of a sequence, in milliseconds.
constexpr int escapeWaitMs = 25;

struct DecodedKey {
    int used;       // bytes taken from the front; 0: wait for more bytes
    bool isKey;     // false for a sequence that stands for no PC key
    KeyStroke key;  // when isKey
};

// Decodes the key at the front of bytes[0..count). complete says that no
// more bytes are coming soon (the escape wait is over): an Esc or a broken
// sequence at the end is then taken as it stands, and used is never 0.
DecodedKey decodeKey(const uint8_t* bytes, int count, bool complete);
