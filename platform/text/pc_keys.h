// The PC keyboard's extended keys (those whose character code is 0) by
// name, with the scan code each delivers: the one table that the decoding
// of a terminal's keys, the screens that answer extended keys and the
// tests' key scripts all read. A modifier stands before the key's name,
// as in "Ctrl+Left" or "Alt+F7"; Shift+ only where the PC gives a code of
// its own (Shift+Tab and the function keys).
#pragma once
#include <cstdint>

struct PcKey {
    const char* name;
    uint8_t scanCode;
};

// clang-format off
inline constexpr PcKey pcKeys[] = {
    {"Ctrl+2", 0x03},       {"Alt+Backspace", 0x0E}, {"Shift+Tab", 0x0F},
    {"Alt+Q", 0x10},        {"Alt+W", 0x11},         {"Alt+E", 0x12},      {"Alt+R", 0x13},
    {"Alt+T", 0x14},        {"Alt+Y", 0x15},         {"Alt+U", 0x16},      {"Alt+I", 0x17},
    {"Alt+O", 0x18},        {"Alt+P", 0x19},         {"Alt+[", 0x1A},      {"Alt+]", 0x1B},
    {"Alt+Enter", 0x1C},    {"Alt+A", 0x1E},         {"Alt+S", 0x1F},      {"Alt+D", 0x20},
    {"Alt+F", 0x21},        {"Alt+G", 0x22},         {"Alt+H", 0x23},      {"Alt+J", 0x24},
    {"Alt+K", 0x25},        {"Alt+L", 0x26},         {"Alt+;", 0x27},      {"Alt+'", 0x28},
    {"Alt+`", 0x29},        {"Alt+\\", 0x2B},        {"Alt+Z", 0x2C},      {"Alt+X", 0x2D},
    {"Alt+C", 0x2E},        {"Alt+V", 0x2F},         {"Alt+B", 0x30},      {"Alt+N", 0x31},
    {"Alt+M", 0x32},        {"Alt+,", 0x33},         {"Alt+.", 0x34},      {"Alt+/", 0x35},
    {"F1", 0x3B},           {"F2", 0x3C},            {"F3", 0x3D},         {"F4", 0x3E},
    {"F5", 0x3F},           {"F6", 0x40},            {"F7", 0x41},         {"F8", 0x42},
    {"F9", 0x43},           {"F10", 0x44},           {"Home", 0x47},       {"Up", 0x48},
    {"PgUp", 0x49},         {"Left", 0x4B},          {"Right", 0x4D},      {"End", 0x4F},
    {"Down", 0x50},         {"PgDn", 0x51},          {"Ins", 0x52},        {"Del", 0x53},
    {"Shift+F1", 0x54},     {"Shift+F2", 0x55},      {"Shift+F3", 0x56},   {"Shift+F4", 0x57},
    {"Shift+F5", 0x58},     {"Shift+F6", 0x59},      {"Shift+F7", 0x5A},   {"Shift+F8", 0x5B},
    {"Shift+F9", 0x5C},     {"Shift+F10", 0x5D},     {"Ctrl+F1", 0x5E},    {"Ctrl+F2", 0x5F},
    {"Ctrl+F3", 0x60},      {"Ctrl+F4", 0x61},       {"Ctrl+F5", 0x62},    {"Ctrl+F6", 0x63},
    {"Ctrl+F7", 0x64},      {"Ctrl+F8", 0x65},       {"Ctrl+F9", 0x66},    {"Ctrl+F10", 0x67},
    {"Alt+F1", 0x68},       {"Alt+F2", 0x69},        {"Alt+F3", 0x6A},     {"Alt+F4", 0x6B},
    {"Alt+F5", 0x6C},       {"Alt+F6", 0x6D},        {"Alt+F7", 0x6E},     {"Alt+F8", 0x6F},
    {"Alt+F9", 0x70},       {"Alt+F10", 0x71},       {"Ctrl+Left", 0x73},  {"Ctrl+Right", 0x74},
    {"Ctrl+End", 0x75},     {"Ctrl+PgDn", 0x76},     {"Ctrl+Home", 0x77},  {"Alt+1", 0x78},
    {"Alt+2", 0x79},        {"Alt+3", 0x7A},         {"Alt+4", 0x7B},      {"Alt+5", 0x7C},
    {"Alt+6", 0x7D},        {"Alt+7", 0x7E},         {"Alt+8", 0x7F},      {"Alt+9", 0x80},
    {"Alt+0", 0x81},        {"Alt+-", 0x82},         {"Alt+=", 0x83},      {"Ctrl+PgUp", 0x84},
    {"F11", 0x85},          {"F12", 0x86},           {"Shift+F11", 0x87},  {"Shift+F12", 0x88},
    {"Ctrl+F11", 0x89},     {"Ctrl+F12", 0x8A},      {"Alt+F11", 0x8B},    {"Alt+F12", 0x8C},
    {"Ctrl+Up", 0x8D},      {"Ctrl+Down", 0x91},     {"Ctrl+Ins", 0x92},   {"Ctrl+Del", 0x93},
    {"Alt+Home", 0x97},     {"Alt+Up", 0x98},        {"Alt+PgUp", 0x99},   {"Alt+Left", 0x9B},
    {"Alt+Right", 0x9D},    {"Alt+End", 0x9F},       {"Alt+Down", 0xA0},   {"Alt+PgDn", 0xA1},
    {"Alt+Ins", 0xA2},      {"Alt+Del", 0xA3},       {"Alt+Tab", 0xA5},
};
// clang-format on

constexpr bool samePcKeyName(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// The scan code of the key of that name, 0 when the table has none.
constexpr uint8_t pcScanCodeOf(const char* name) {
    for (const PcKey& key : pcKeys)
        if (samePcKeyName(key.name, name)) return key.scanCode;
    return 0;
}

// The same where the name is known when compiling: a name the table lacks
// does not compile.
consteval uint8_t pcScan(const char* name) {
    uint8_t code = pcScanCodeOf(name);
    if (code == 0) throw "no PC key of that name";
    return code;
}
