#include "platform/text/terminal_keys.h"

#include <cstdio>
#include <cstring>

#include "platform/text/cp437.h"
#include "platform/text/pc_keys.h"

namespace {

constexpr uint8_t esc = 0x1B;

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

// The scan code of prefix + name in the PC's table, 0 when it has none.
uint8_t scanOfNamed(const char* prefix, const char* name) {
    char full[24];
    std::snprintf(full, sizeof full, "%s%s", prefix, name);
    return pcScanCodeOf(full);
}

// The key of that name with the strongest of its modifiers (Alt, then
// Ctrl, then Shift) where the PC has that combination, the plain key where
// it has not (Shift+Up is Up).
DecodedKey namedKey(int used, const char* name, Modifiers mods) {
    const char* prefix = mods.alt ? "Alt+" : mods.ctrl ? "Ctrl+" : mods.shift ? "Shift+" : "";
    uint8_t scan = scanOfNamed(prefix, name);
    if (scan == 0) scan = pcScanCodeOf(name);
    return scan != 0 ? extended(used, scan) : noKey(used);
}

// F1 to F12 (number 1..12) with their modifiers.
DecodedKey functionKey(int used, int number, Modifiers mods) {
    char name[4];
    std::snprintf(name, sizeof name, "F%d", number);
    return namedKey(used, name, mods);
}

// Alt and a character of the main block: its scan code, 0 for no key.
uint8_t altKey(uint8_t c) {
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c == 0x7F || c == 0x08) return pcScan("Alt+Backspace");
    if (c == '\r') return pcScan("Alt+Enter");
    if (c == '\t') return pcScan("Alt+Tab");
    if (c <= ' ' || c >= 0x7F) return 0;
    char name[2] = {static_cast<char>(c), 0};
    return scanOfNamed("Alt+", name);
}

// The final letter of "CSI ... letter" and of "SS3 letter".
DecodedKey letterKey(int used, uint8_t final, Modifiers mods) {
    switch (final) {
        case 'A': return namedKey(used, "Up", mods);
        case 'B': return namedKey(used, "Down", mods);
        case 'C': return namedKey(used, "Right", mods);
        case 'D': return namedKey(used, "Left", mods);
        case 'H': return namedKey(used, "Home", mods);
        case 'F': return namedKey(used, "End", mods);
        case 'P': return functionKey(used, 1, mods);
        case 'Q': return functionKey(used, 2, mods);
        case 'R': return functionKey(used, 3, mods);
        case 'S': return functionKey(used, 4, mods);
        case 'Z': return extended(used, pcScan("Shift+Tab"));
        default: return noKey(used);
    }
}

// "CSI number ~" (rxvt: "$" for Shift, "^" Ctrl, "@" Ctrl+Shift).
DecodedKey tildeKey(int used, int number, Modifiers mods) {
    switch (number) {
        case 1:
        case 7: return namedKey(used, "Home", mods);
        case 2: return namedKey(used, "Ins", mods);
        case 3: return namedKey(used, "Del", mods);
        case 4:
        case 8: return namedKey(used, "End", mods);
        case 5: return namedKey(used, "PgUp", mods);
        case 6: return namedKey(used, "PgDn", mods);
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
    // Counted modulo 2^32: a run of digits too long for an int wraps
    // instead of overflowing, which is undefined; a number that fits gives
    // what it always gave.
    unsigned modifier = 0;
    while (i < count && bytes[i] >= '0' && bytes[i] <= '9')
        modifier = modifier * 10 + static_cast<unsigned>(bytes[i++] - '0');
    if (i >= count) {
        if (!complete) return waitForMore();
        if (count == 2) return extended(2, pcScan("Alt+O"));  // Alt+O after all
        return noKey(count);
    }
    uint8_t final = bytes[i];
    int used = i + 1;
    // The keypad in application mode.
    if (final == 'M') return character(used, '\r');
    if (final == 'X') return character(used, '=');
    if (final >= 'j' && final <= 'y') return character(used, static_cast<uint8_t>("*+,-./0123456789"[final - 'j']));
    return letterKey(used, final, modifiersOf(static_cast<int>(modifier)));
}

DecodedKey escapeKey(const uint8_t* bytes, int count, bool complete) {
    if (count < 2) return complete ? character(1, esc) : waitForMore();
    uint8_t next = bytes[1];
    if (next == '[') return csiKey(bytes, count, complete);
    if (next == 'O') return ss3Key(bytes, count, complete);
    uint8_t scan = altKey(next);
    if (scan != 0) return extended(2, scan);
    return character(1, esc);  // an Esc of its own; the next byte is a key again
}

// A byte with the eighth bit set: a UTF-8 character, or Alt (the meta bit)
// with a character of the main block.
DecodedKey highKey(const uint8_t* bytes, int count, bool complete) {
    int length = utf8SequenceLength(bytes[0]);
    int i = 1;
    while (i < length && i < count && (bytes[i] & 0xC0) == 0x80) i++;
    if (length > 0 && i == length) {
        uint32_t codePoint = 0;
        int code = decodeUtf8(bytes, static_cast<size_t>(length), 0, codePoint) == length ? cp437Code(codePoint) : -1;
        if (code >= 0x80) return character(length, static_cast<uint8_t>(code));
        return noKey(length);
    }
    if (length > 0 && i == count && !complete) return waitForMore();
    if (i > 1) return noKey(i);  // a character cut short
    uint8_t scan = altKey(bytes[0] & 0x7F);
    if (scan != 0) return extended(1, scan);
    return noKey(1);
}

DecodedKey builtInKey(const uint8_t* bytes, int count, bool complete) {
    uint8_t b = bytes[0];
    if (b == esc) return escapeKey(bytes, count, complete);
    if (b == 0x7F || b == 0x08) return character(1, 8);
    if (b == 0) return extended(1, pcScan("Ctrl+2"));  // Ctrl+Space, Ctrl+@
    if (b < 0x80) return character(1, b);
    return highKey(bytes, count, complete);
}

// --- Keys learned from the terminal's description ---------------------------

constexpr int learnedCapacity = 64;
constexpr int learnedLength = 16;
struct LearnedKey {
    uint8_t bytes[learnedLength];
    int length;
    uint8_t scanCode;
};
LearnedKey learnedKeys[learnedCapacity];
int learnedCount = 0;

struct LearnedMatch {
    int whole;       // index of the longest learned key at the front, or -1
    bool couldGrow;  // a longer learned key begins with all the bytes there are
};

LearnedMatch matchLearned(const uint8_t* bytes, int count) {
    LearnedMatch match{-1, false};
    for (int k = 0; k < learnedCount; k++) {
        const LearnedKey& key = learnedKeys[k];
        int n = key.length < count ? key.length : count;
        if (std::memcmp(key.bytes, bytes, static_cast<size_t>(n)) != 0) continue;
        if (key.length > count) {
            match.couldGrow = true;
        } else if (match.whole < 0 || key.length > learnedKeys[match.whole].length) {
            match.whole = k;
        }
    }
    return match;
}

// A cursor or function key sequence (CSI or SS3) that the built-in
// decoding took as a key.
bool builtInSequenceKey(const uint8_t* bytes, int count, const DecodedKey& built) {
    return built.isKey && built.used >= 3 && count >= 2 && (bytes[1] == '[' || bytes[1] == 'O');
}

}  // namespace

int escapeWaitFrom(const char* escdelay) {
    if (escdelay == nullptr || *escdelay == 0) return defaultEscapeWaitMs;
    int value = 0;
    for (const char* c = escdelay; *c != 0; c++) {
        if (*c < '0' || *c > '9') return defaultEscapeWaitMs;
        value = value * 10 + (*c - '0');
        if (value > 10000) return defaultEscapeWaitMs;
    }
    return value;
}

bool learnTerminalKey(const char* sequence, uint8_t scanCode) {
    if (sequence == nullptr || sequence[0] != esc || scanCode == 0) return false;
    int length = static_cast<int>(std::strlen(sequence));
    if (length < 2 || length > learnedLength || learnedCount >= learnedCapacity) return false;
    LearnedKey& key = learnedKeys[learnedCount++];
    std::memcpy(key.bytes, sequence, static_cast<size_t>(length));
    key.length = length;
    key.scanCode = scanCode;
    return true;
}

void forgetTerminalKeys() { learnedCount = 0; }

DecodedKey decodeKey(const uint8_t* bytes, int count, bool complete) {
    if (count <= 0) return waitForMore();
    DecodedKey built = builtInKey(bytes, count, complete);
    if (bytes[0] != esc || learnedCount == 0 || builtInSequenceKey(bytes, count, built)) return built;
    LearnedMatch match = matchLearned(bytes, count);
    if (match.couldGrow && !complete) return waitForMore();
    if (match.whole >= 0) return extended(learnedKeys[match.whole].length, learnedKeys[match.whole].scanCode);
    return built;
}
