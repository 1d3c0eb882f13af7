#include "tests/support/key_script.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/text/pc_keys.h"
#include "tests/support/scripted.h"

namespace {

struct CharacterKey {
    const char* name;
    uint8_t character;
};

// The keys that give a character of their own.
const CharacterKey characterKeys[] = {{"Esc", 27}, {"Enter", 13}, {"Tab", 9}, {"BS", 8}};

// A key named in braces: a key that gives a character, "Ctrl+" and a
// letter (its control character), a PC extended key by its name, or
// "ExtN", an extended key whose scan code is N, to show that it is not the
// character N.
bool pressNamedKey(const std::string& name) {
    for (const CharacterKey& key : characterKeys) {
        if (name == key.name) {
            pressKey(key.character);
            return true;
        }
    }
    if (name.size() == 6 && name.compare(0, 5, "Ctrl+") == 0 && name[5] >= 'A' && name[5] <= 'Z') {
        pressKey(static_cast<uint8_t>(name[5] - 'A' + 1));
        return true;
    }
    if (name.size() > 3 && name.compare(0, 3, "Ext") == 0) {
        pressExtended(static_cast<uint8_t>(std::atoi(name.c_str() + 3)));
        return true;
    }
    uint8_t scan = pcScanCodeOf(name.c_str());
    if (scan == 0) return false;
    pressExtended(scan);
    return true;
}

}  // namespace

void pressScript(const std::string& script) {
    for (size_t i = 0; i < script.size(); i++) {
        if (script[i] != '{') {
            pressKey(static_cast<uint8_t>(script[i]));
            continue;
        }
        size_t end = script.find('}', i);
        std::string name = script.substr(i + 1, end - i - 1);
        if (!pressNamedKey(name)) ADD_FAILURE() << "unknown key {" << name << "}";
        i = end;
    }
}
