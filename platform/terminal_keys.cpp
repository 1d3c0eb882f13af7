#include "terminal_keys.h"

#include "cp437.h"

namespace {

constexpr uint8_t esc = 0x1B;

// The cursor and editing keys: their scan codes alone, with Ctrl and with
// Alt (Shift gives the plain key).
enum EditKey { up, down, right, left, home, end, pageUp, pageDown, insert, del, editKeyCount };
struct EditScans {
    uint8_t plain, ctrl, alt;
};
const EditScans editScans[editKeyCount] = {
    {0x48, 0x8D, 0x98}, {0x50, 0x91, 0xA0}, {0x4D, 0x74, 0x9D}, {0x4B, 0x73, 0x9B}, {0x47, 0x77, 0x97},
    {0x4F, 0x75, 0x9F}, {0x49, 0x84, 0x99}, {0x51, 0x76, 0xA1}, {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3},
};

// Scan codes of the letters a to z, for Alt+letter.
const uint8_t letterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

struct AltScan {
    uint8_t character, scan;
};
// Alt with the other keys of the main block that give a PC scan code.
const AltScan altScans[] = {
    {'-', 0x82}, {'=', 0x83}, {'[', 0x1A}, {']', 0x1B}, {';', 0x27}, {'\'', 0x28}, {'`', 0x29}, {'\\', 0x2B},
    {',', 0x33}, {'.', 0x34}, {'/', 0x35}, {0x7F, 0x0E}, {0x08, 0x0E}, {'\r', 0x1C}, {'\t', 0xA5},
};

// Modifiers as xterm numbers them in its sequences: 1 + the sum of Shift 1,
// Alt 2, Ctrl 4 (Meta 8 counts as Alt).
struct Modifiers {
    bool shift, alt, ctrl;
};

Modifiers modifiersOf(int parameter) {
    int bits = parameter > 1 ? parameter - 1 : 0;
    return Modifiers{(bits & 1) != 0, (bits & 10) != 0, (bits & 4) != 0};
}

DecodedKey waitForMore() { return DecodedKey{0, false, {0, 0}}; }
DecodedKey noKey(int used) { return DecodedKey{used, false, {0, 0}}; }
DecodedKey character(int used, uint8_t code) { return DecodedKey{used, true, {code, 0}}; }
DecodedKey extended(int used, uint8_t scan) { return DecodedKey{used, true, {0, scan}}; }

DecodedKey editKey(int used, EditKey key, Modifiers mods) {
    const EditScans& scans = editScans[key];
    return extended(used, mods.alt ? scans.alt : mods.ctrl ? scans.ctrl : scans.plain);
}

// F1 to F12 (number 1..12) with their modifiers.
DecodedKey functionKey(int used, int number, Modifiers mods) {
    if (number <= 10) {
        int base = mods.alt ? 0x68 : mods.ctrl ? 0x5E : mods.shift ? 0x54 : 0x3B;
        return extended(used, static_cast<uint8_t>(base + number - 1));
    }
    int base = mods.alt ? 0x8B : mods.ctrl ? 0x89 : mods.shift ? 0x87 : 0x85;
    return extended(used, static_cast<uint8_t>(base + number - 11));
}

// Alt and a character of the main block; no key for the rest.
bool altKey(uint8_t c, uint8_t* scan) {
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') {
        *scan = letterScans[c - 'A'];
        return true;
    }
    if (c >= '1' && c <= '9') {
        *scan = static_cast<uint8_t>(0x78 + c - '1');
        return true;
    }
    if (c == '0') {
        *scan = 0x81;
        return true;
    }
    for (const AltScan& a : altScans) {
        if (a.character == c) {
            *scan = a.scan;
            return true;
        }
    }
    return false;
}

// The final letter of "CSI ... letter" and of "SS3 letter".
DecodedKey letterKey(int used, uint8_t final, Modifiers mods) {
    switch (final) {
        case 'A': return editKey(used, up, mods);
        case 'B': return editKey(used, down, mods);
        case 'C': return editKey(used, right, mods);
        case 'D': return editKey(used, left, mods);
        case 'H': return editKey(used, home, mods);
        case 'F': return editKey(used, end, mods);
        case 'P': return functionKey(used, 1, mods);
        case 'Q': return functionKey(used, 2, mods);
        case 'R': return functionKey(used, 3, mods);
        case 'S': return functionKey(used, 4, mods);
        case 'Z': return extended(used, 0x0F);  // Shift+Tab
        default: return noKey(used);
    }
}

// "CSI number ~" (rxvt: "$" for Shift, "^" Ctrl, "@" Ctrl+Shift).
DecodedKey tildeKey(int used, int number, Modifiers mods) {
    switch (number) {
        case 1:
        case 7: return editKey(used, home, mods);
        case 2: return editKey(used, insert, mods);
        case 3: return editKey(used, del, mods);
        case 4:
        case 8: return editKey(used, end, mods);
        case 5: return editKey(used, pageUp, mods);
        case 6: return editKey(used, pageDown, mods);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return functionKey(used, number - 10, mods);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return functionKey(used, number - 11, mods);
        case 23:
        case 24: return functionKey(used, number - 12, mods);
        default: return noKey(used);
    }
}

// After "ESC [": parameters, intermediates, one final byte.
DecodedKey csiKey(const uint8_t* bytes, int count, bool complete) {
    int i = 2;
    if (i < count && bytes[i] == '[') {
        // The Linux console's F1 to F5: ESC [ [ A .. E.
        if (count < 4) return complete ? noKey(count) : waitForMore();
        if (bytes[3] >= 'A' && bytes[3] <= 'E') return functionKey(4, bytes[3] - 'A' + 1, Modifiers{});
        return noKey(4);
    }
    int numbers[4] = {0, 0, 0, 0};
    int n = 0;
    while (i < count && bytes[i] >= 0x30 && bytes[i] <= 0x3F) {
        if (bytes[i] >= '0' && bytes[i] <= '9') {
            if (n < 4 && numbers[n] < 1000) numbers[n] = numbers[n] * 10 + (bytes[i] - '0');
        } else if (bytes[i] == ';') {
            n++;
        } else {
            n = 5;  // private markers ("<", "?", ...): no key of ours
        }
        i++;
    }
    // rxvt ends its Shift sequences in "$", elsewhere an intermediate.
    if (i < count && bytes[i] == '$' && n <= 4) return tildeKey(i + 1, numbers[0], Modifiers{true, false, false});
    while (i < count && bytes[i] >= 0x20 && bytes[i] <= 0x2F) i++;
    if (i >= count) return complete ? noKey(count) : waitForMore();
    uint8_t final = bytes[i];
    int used = i + 1;
    if (final < 0x40 || final > 0x7E) return noKey(i);  // broken: drop up to the stray byte
    if (n > 4) return noKey(used);
    Modifiers mods = modifiersOf(numbers[1]);
    switch (final) {
        case '~': return tildeKey(used, numbers[0], mods);
        case '^': return tildeKey(used, numbers[0], Modifiers{false, false, true});
        case '@': return tildeKey(used, numbers[0], Modifiers{true, false, true});
        default: return letterKey(used, final, mods);
    }
}

// After "ESC O": an optional modifier digit (old xterm) and the final.
DecodedKey ss3Key(const uint8_t* bytes, int count, bool complete) {
    int i = 2;
    int modifier = 0;
    while (i < count && bytes[i] >= '0' && bytes[i] <= '9') modifier = modifier * 10 + (bytes[i++] - '0');
    if (i >= count) {
        if (!complete) return waitForMore();
        if (count == 2) return extended(2, letterScans['O' - 'A']);  // Alt+O after all
        return noKey(count);
    }
    uint8_t final = bytes[i];
    int used = i + 1;
    // The keypad in application mode.
    if (final == 'M') return character(used, '\r');
    if (final == 'X') return character(used, '=');
    if (final >= 'j' && final <= 'y') return character(used, static_cast<uint8_t>("*+,-./0123456789"[final - 'j']));
    return letterKey(used, final, modifiersOf(modifier));
}

DecodedKey escapeKey(const uint8_t* bytes, int count, bool complete) {
    if (count < 2) return complete ? character(1, esc) : waitForMore();
    uint8_t next = bytes[1];
    if (next == '[') return csiKey(bytes, count, complete);
    if (next == 'O') return ss3Key(bytes, count, complete);
    uint8_t scan = 0;
    if (altKey(next, &scan)) return extended(2, scan);
    return character(1, esc);  // an Esc of its own; the next byte is a key again
}

int utf8Length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// A byte with the eighth bit set: a UTF-8 character, or Alt (the meta bit)
// with a character of the main block.
DecodedKey highKey(const uint8_t* bytes, int count, bool complete) {
    int length = utf8Length(bytes[0]);
    int i = 1;
    while (i < length && i < count && (bytes[i] & 0xC0) == 0x80) i++;
    if (length > 0 && i == length) {
        uint32_t codePoint = bytes[0] & (0x7F >> length);
        for (int k = 1; k < length; k++) codePoint = (codePoint << 6) | (bytes[k] & 0x3F);
        int code = cp437Code(codePoint);
        if (code >= 0x80) return character(length, static_cast<uint8_t>(code));
        return noKey(length);
    }
    if (length > 0 && i == count && !complete) return waitForMore();
    if (i > 1) return noKey(i);  // a character cut short
    uint8_t scan = 0;
    if (altKey(bytes[0] & 0x7F, &scan)) return extended(1, scan);
    return noKey(1);
}

}  // namespace

DecodedKey decodeKey(const uint8_t* bytes, int count, bool complete) {
    if (count <= 0) return waitForMore();
    uint8_t b = bytes[0];
    if (b == esc) return escapeKey(bytes, count, complete);
    if (b == 0x7F || b == 0x08) return character(1, 8);
    if (b == 0) return extended(1, 0x03);  // Ctrl+Space, Ctrl+@: the PC's Ctrl+2
    if (b < 0x80) return character(1, b);
    return highKey(bytes, count, complete);
}
