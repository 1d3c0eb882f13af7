#include "key_script.h"

#include <gtest/gtest.h>

#include "scripted.h"

namespace {

struct NamedKey {
    const char* name;
    uint8_t character;
    uint8_t scanCode;
};

// As a PC keyboard delivers them. "ExtN" is an extended key whose scan code
// is N, to show that it is not the character N.
const NamedKey namedKeys[] = {
    {"Esc", 27, 0},      {"Enter", 13, 0},      {"Tab", 9, 0},       {"BS", 8, 0},
    {"Up", 0, 0x48},     {"Down", 0, 0x50},     {"Left", 0, 0x4B},   {"Right", 0, 0x4D},
    {"Del", 0, 0x53},    {"ShiftTab", 0, 0x0F}, {"F1", 0, 0x3B},     {"F2", 0, 0x3C},
    {"F7", 0, 0x41},     {"F10", 0, 0x44},      {"Shift+F2", 0, 0x55},
    {"Home", 0, 0x47},   {"End", 0, 0x4F},      {"PgUp", 0, 0x49},   {"PgDn", 0, 0x51},
    {"Ins", 0, 0x52},    {"Ctrl+A", 1, 0x1E},   {"Alt+N", 0, 0x31},  {"Alt+F", 0, 0x21},
    {"Ext27", 0, 27},    {"Ext13", 0, 13},      {"Ext8", 0, 8},      {"Ext9", 0, 9},
};

}  // namespace

void pressScript(const std::string& script) {
    for (size_t i = 0; i < script.size(); i++) {
        if (script[i] != '{') {
            pressKey(static_cast<uint8_t>(script[i]));
            continue;
        }
        size_t end = script.find('}', i);
        std::string name = script.substr(i + 1, end - i - 1);
        bool found = false;
        for (const NamedKey& key : namedKeys) {
            if (name == key.name) {
                pressKey(key.character, key.scanCode);
                found = true;
            }
        }
        if (!found) ADD_FAILURE() << "unknown key {" << name << "}";
        i = end;
    }
}
