/*
 * Turns keystrokes into key texts and keeps a clock on the screen while doing so. waitForKey loops
 * over pollKey, which redraws the clock when its text has changed and then returns the cursor to
 * the row being edited, as editRow and editText give it.
 */
#include "setup/editor/keyboard.h"

#include "common/screen.h"
#include "platform/platform.h"

int keyExtended = 0;
Str80 shownTime = {{0}};
Str80 editText = {{0}};
int16_t editRow = 0;

const Str80 keyEsc = charText(27);
const Str80 keyEnter = charText(13);
const Str80 keyBackspace = charText(8);
const Str80 keyTab = charText(9);

namespace {

void putTwoDigits(unsigned char* at, int value) {
    at[0] = static_cast<unsigned char>('0' + value / 10 % 10);
    at[1] = static_cast<unsigned char>('0' + value % 10);
}

// Fills the eight cells and the closing zero by hand: 9, 5 and 7 give "09:05:07".
Str80 clockText(const TimeOfDay& now) {
    Str80 clock;
    putTwoDigits(clock.text, now.hour);
    clock.text[2] = ':';
    putTwoDigits(clock.text + 3, now.minute);
    clock.text[5] = ':';
    putTwoDigits(clock.text + 6, now.second);
    clock.text[8] = 0;
    return clock;
}

}  // namespace

Str80 pollKey() {
    keyExtended = 0;
    Str80 key = emptyText();
    if (platform.keyWaiting()) {
        KeyStroke stroke = platform.readKey();
        if (stroke.character == 0) {
            key = charText(stroke.scanCode);
            keyExtended = 1;
        } else {
            key = charText(stroke.character);
        }
    }
    Str80 clock = clockText(platform.timeOfDay());
    // shownTime starts empty, so the first poll draws the clock. The drawing leaves colour 7 on 0
    // set, so callers must set their own colour after a poll.
    if (!(clock == shownTime)) {
        shownTime = clock;
        locate(24, 70);
        setColor(7, 0);
        printText(clock);
        locate(editRow, formValueColumn + length(editText));
    }
    return key;
}

Str80 waitForKey() {
    for (;;) {
        Str80 key = pollKey();
        if (length(key) > 0) return key;
        platform.restUntilKeyOrTick();
    }
}

// Text before the first marker keeps the caller's colour; after a marker, cyan stays set even on
// return.
void printMarked(const Str80& prompt) {
    for (int i = 1; i <= length(prompt); i++) {
        Str80 character = midText(prompt, i, 1);
        if (character == charText('<') || character == charText('>')) {
            setColor(11, 0);
            printText(character);
            setColor(3, 0);
        } else {
            printText(character);
        }
    }
}
