// What an xterm sends for the keys (normal cursor-key mode), and the PC
// keystroke each must give: character and scan code as the PC's keyboard
// delivers them (character 0: an extended key, known by its scan code).
// One table for every test that types at a terminal: the key decoding, the
// keyboard poll and the programs on a pseudo-terminal. Extended keys carry
// the names of the PC's table (platform/text/pc_keys.h); the scan codes here are
// the PC's own, written down apart from that table so that each checks the
// other.
#pragma once
#include <cstdint>

struct XtermKey {
    const char* name;
    const char* bytes;
    uint8_t character;
    uint8_t scanCode;
};

inline constexpr XtermKey xtermKeys[] = {
    {"a", "a", 'a', 0},
    {"Z", "Z", 'Z', 0},
    {"blank", " ", ' ', 0},
    {"Esc", "\x1b", 27, 0},
    {"Enter", "\r", 13, 0},
    {"Tab", "\t", 9, 0},
    {"Backspace", "\x7f", 8, 0},
    {"Ctrl+H", "\x08", 8, 0},
    {"Ctrl+A", "\x01", 1, 0},
    {"Ctrl+O", "\x0f", 15, 0},
    {"Ctrl+Z", "\x1a", 26, 0},
    {"Up", "\x1b[A", 0, 0x48},
    {"Down", "\x1b[B", 0, 0x50},
    {"Right", "\x1b[C", 0, 0x4D},
    {"Left", "\x1b[D", 0, 0x4B},
    {"Home", "\x1b[H", 0, 0x47},
    {"End", "\x1b[F", 0, 0x4F},
    {"PgUp", "\x1b[5~", 0, 0x49},
    {"PgDn", "\x1b[6~", 0, 0x51},
    {"Ins", "\x1b[2~", 0, 0x52},
    {"Del", "\x1b[3~", 0, 0x53},
    {"Shift+Tab", "\x1b[Z", 0, 0x0F},
    {"F1", "\x1bOP", 0, 0x3B},
    {"F2", "\x1bOQ", 0, 0x3C},
    {"F3", "\x1bOR", 0, 0x3D},
    {"F4", "\x1bOS", 0, 0x3E},
    {"F5", "\x1b[15~", 0, 0x3F},
    {"F6", "\x1b[17~", 0, 0x40},
    {"F7", "\x1b[18~", 0, 0x41},
    {"F8", "\x1b[19~", 0, 0x42},
    {"F9", "\x1b[20~", 0, 0x43},
    {"F10", "\x1b[21~", 0, 0x44},
    {"F11", "\x1b[23~", 0, 0x85},
    {"F12", "\x1b[24~", 0, 0x86},
    {"Shift+F1", "\x1b[1;2P", 0, 0x54},
    {"Shift+F5", "\x1b[15;2~", 0, 0x58},
    {"Shift+F10", "\x1b[21;2~", 0, 0x5D},
    {"Shift+F11", "\x1b[23;2~", 0, 0x87},
    {"Ctrl+F1", "\x1b[1;5P", 0, 0x5E},
    {"Ctrl+F4", "\x1b[1;5S", 0, 0x61},
    {"Ctrl+F10", "\x1b[21;5~", 0, 0x67},
    {"Ctrl+F12", "\x1b[24;5~", 0, 0x8A},
    {"Alt+F1", "\x1b[1;3P", 0, 0x68},
    {"Alt+F7", "\x1b[18;3~", 0, 0x6E},
    {"Alt+F10", "\x1b[21;3~", 0, 0x71},
    {"Alt+F12", "\x1b[24;3~", 0, 0x8C},
    {"Ctrl+Left", "\x1b[1;5D", 0, 0x73},
    {"Ctrl+Right", "\x1b[1;5C", 0, 0x74},
    {"Ctrl+Home", "\x1b[1;5H", 0, 0x77},
    {"Ctrl+PgDn", "\x1b[6;5~", 0, 0x76},
    {"Alt+Up", "\x1b[1;3A", 0, 0x98},
    {"Alt+Q", "\x1bq", 0, 0x10},
    {"Alt+P", "\x1bp", 0, 0x19},
    {"Alt+A",
     "\x1b"
     "a",
     0, 0x1E},
    {"Alt+L", "\x1bl", 0, 0x26},
    {"Alt+Z", "\x1bz", 0, 0x2C},
    {"Alt+M", "\x1bm", 0, 0x32},
    {"Alt+N", "\x1bn", 0, 0x31},
    {"Alt+1",
     "\x1b"
     "1",
     0, 0x78},
    {"Alt+9",
     "\x1b"
     "9",
     0, 0x80},
    {"Alt+0",
     "\x1b"
     "0",
     0, 0x81},
    {"Alt+Backspace", "\x1b\x7f", 0, 0x0E},
    {"typed e acute", "\xc3\xa9", 0x82, 0},
    {"typed double corner", "\xe2\x95\x94", 0xC9, 0},
};

constexpr bool sameXtermKeyName(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// The bytes of the key of that name; a name the table lacks does not
// compile.
consteval const char* xtermBytes(const char* name) {
    for (const XtermKey& key : xtermKeys)
        if (sameXtermKeyName(key.name, name)) return key.bytes;
    throw "no xterm key of that name";
}

// The keys by name, for sending: term.send(xterm::down), xterm::f[7].
namespace xterm {
inline constexpr const char* esc = xtermBytes("Esc");
inline constexpr const char* enter = xtermBytes("Enter");
inline constexpr const char* tab = xtermBytes("Tab");
inline constexpr const char* shiftTab = xtermBytes("Shift+Tab");
inline constexpr const char* backspace = xtermBytes("Backspace");  // DEL, as xterm sends it
inline constexpr const char* up = xtermBytes("Up");
inline constexpr const char* down = xtermBytes("Down");
inline constexpr const char* left = xtermBytes("Left");
inline constexpr const char* right = xtermBytes("Right");
inline constexpr const char* home = xtermBytes("Home");
inline constexpr const char* end = xtermBytes("End");
inline constexpr const char* pageUp = xtermBytes("PgUp");
inline constexpr const char* pageDown = xtermBytes("PgDn");
inline constexpr const char* insert = xtermBytes("Ins");
inline constexpr const char* del = xtermBytes("Del");
// F1..F12 at index 1..12 (index 0 is empty).
inline constexpr const char* f[13] = {"",
                                      xtermBytes("F1"),
                                      xtermBytes("F2"),
                                      xtermBytes("F3"),
                                      xtermBytes("F4"),
                                      xtermBytes("F5"),
                                      xtermBytes("F6"),
                                      xtermBytes("F7"),
                                      xtermBytes("F8"),
                                      xtermBytes("F9"),
                                      xtermBytes("F10"),
                                      xtermBytes("F11"),
                                      xtermBytes("F12")};
}  // namespace xterm
