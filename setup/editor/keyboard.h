// The keyboard poll with its clock, and prompts with marked hot keys.
#pragma once
#include <cstdint>

#include "common/str80.h"

// Set by every pollKey: 1 when the key read was an extended one (its key
// text is then the scan code), 0 otherwise.
extern int keyExtended;
// The clock text drawn last; only pollKey writes it.
extern Str80 shownTime;
// Column where the form editor draws every row's value, and so where the
// text being edited starts.
constexpr int formValueColumn = 23;
// Where a clock repaint puts the cursor back: row editRow, column
// formValueColumn plus the length of editText.
extern Str80 editText;
extern int16_t editRow;

// Key texts that the screens compare with.
extern const Str80 keyEsc;
extern const Str80 keyEnter;
extern const Str80 keyBackspace;
extern const Str80 keyTab;

// Takes at most one keystroke and keeps the clock on row 24 up to date.
// Never waits: the empty text means no key was waiting.
Str80 pollKey();
// The wait of every screen: pollKey until a key comes, resting on the
// keyboard between two empty polls.
Str80 waitForKey();
// Prints a prompt whose "<" and ">" markers are light cyan and whose text
// from the first marker on is cyan.
void printMarked(const Str80& prompt);
