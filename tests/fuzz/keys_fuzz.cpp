// libFuzzer target of decodeKey, the terminal's key decoder, in memory.
// The first byte of an input says whether the keys of a terminal's own
// description are learned; the rest is what the keyboard sent. Checked:
// - a key takes bytes from the front only: at least one once the escape
//   wait is over (a lone Esc then is the Esc key), none while a sequence
//   may still grow, never more than there are;
// - a key decided before the wait is over is a whole sequence: the bytes
//   that come after it change neither the key nor how many bytes it took;
// - bytes fed one at a time, as a terminal sends them, give the same keys
//   as all of them at once, and every byte is taken in the end;
// - a key is a character or a scan code, never both, never neither.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/text/pc_keys.h"
#include "platform/text/terminal_keys.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

bool sameKey(const DecodedKey& a, const DecodedKey& b) {
    if (a.used != b.used || a.isKey != b.isKey) return false;
    return !a.isKey || (a.key.character == b.key.character && a.key.scanCode == b.key.scanCode);
}

void checkShape(const DecodedKey& d) {
    if (d.isKey) check((d.key.character != 0) != (d.key.scanCode != 0));
}

// Keys that terminfo entries name and the built-in table leaves to them,
// and some it decodes itself (where it wins); none is the start of
// another, as in a terminal's description.
void learnTerminalsKeys() {
    learnTerminalKey("\x1b\t", pcScan("Shift+Tab"));  // the Linux console's back-tab
    learnTerminalKey("\x1b[25~", pcScan("Shift+F3"));
    learnTerminalKey("\x1b[E", pcScan("Home"));
    learnTerminalKey("\x1bOE", pcScan("End"));
    learnTerminalKey("\x1b[[A", pcScan("F1"));
    learnTerminalKey("\x1b[1;2Q", pcScan("F12"));
}

bool learned = false;

// The keys of the bytes, decoded as the terminal's input decodes them.
struct Decoded {
    DecodedKey keys[600];
    int count;
    int used;  // the bytes taken by all of them
};
Decoded whole;
Decoded fed;

void add(Decoded& into, const DecodedKey& d) {
    check(into.count < 600);
    into.keys[into.count++] = d;
    into.used += d.used;
}

// All the bytes at once: each key decided before the wait is over if it
// can be, after it otherwise.
void decodeWhole(const uint8_t* bytes, int count) {
    whole.count = whole.used = 0;
    while (whole.used < count) {
        const uint8_t* rest = bytes + whole.used;
        DecodedKey d = decodeKey(rest, count - whole.used, false);
        if (d.used == 0) d = decodeKey(rest, count - whole.used, true);
        check(d.used >= 1);
        add(whole, d);
    }
}

// One byte after the other, the wait over only after the last.
void decodeFed(const uint8_t* bytes, int count) {
    fed.count = fed.used = 0;
    int pendingCount = 0;
    for (int i = 0; i < count; i++) {
        pendingCount++;
        for (;;) {
            DecodedKey d = decodeKey(bytes + fed.used, pendingCount, false);
            if (d.used == 0) break;
            add(fed, d);
            pendingCount -= d.used;
            if (pendingCount == 0) break;
        }
    }
    while (pendingCount > 0) {
        DecodedKey d = decodeKey(bytes + fed.used, pendingCount, true);
        check(d.used >= 1);
        add(fed, d);
        pendingCount -= d.used;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool learn = (data[0] & 1) != 0;
    if (learn != learned) {
        forgetTerminalKeys();
        if (learn) learnTerminalsKeys();
        learned = learn;
    }
    const uint8_t* bytes = data + 1;
    int count = size - 1 > 512 ? 512 : static_cast<int>(size - 1);

    DecodedKey allWaiting = decodeKey(bytes, count, false);
    DecodedKey allOver = decodeKey(bytes, count, true);
    for (int k = 1; k <= count; k++) {
        DecodedKey waiting = decodeKey(bytes, k, false);
        DecodedKey over = decodeKey(bytes, k, true);
        check(waiting.used >= 0 && waiting.used <= k);
        check(over.used >= 1 && over.used <= k);
        checkShape(waiting);
        checkShape(over);
        if (k == 1 && bytes[0] == 0x1B) {
            // A lone Esc: nothing until the wait is over, then the Esc key.
            check(waiting.used == 0 && over.used == 1 && over.isKey && over.key.character == 0x1B);
        }
        if (waiting.used == 0) continue;
        // Decided without waiting: nothing after it changes it.
        check(sameKey(waiting, over));
        check(sameKey(waiting, allWaiting));
        check(sameKey(waiting, allOver));
    }

    decodeWhole(bytes, count);
    decodeFed(bytes, count);
    check(whole.used == count && fed.used == count && whole.count == fed.count);
    for (int i = 0; i < whole.count; i++) check(sameKey(whole.keys[i], fed.keys[i]));
    return 0;
}
