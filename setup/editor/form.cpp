/*
 * Edits the rows of the global form in place. The text being typed lives in editText; leaving a
 * row trims it into form.value, and entering one loads its value. editForm sends each key to these
 * steps and returns on Esc with the values still in the form; copyFormBack then writes them to the
 * record.
 */
#include "setup/editor/form.h"

#include "common/screen.h"
#include "platform/text/pc_keys.h"
#include "setup/editor/keyboard.h"

Form form;

namespace {

int currentScreenRow() { return form.top + form.current; }

// The text as the bar shows it: padded with blanks to the row's width, and
// one blank more for the cursor of a full row.
Str80 barText(const Str80& text) {
    // Width 40 and a text of 5 give 35 blanks and then the cursor's one, 41 cells in all.
    Str80 padded = text;
    while (length(padded) < form.width[form.current] && length(padded) < textCapacity) padded = join(padded, blanks(1));
    return join(padded, blanks(1));
}

void drawRows() {
    for (int i = 1; i <= form.count; i++) {
        editRow = static_cast<int16_t>(form.top + i);
        locate(editRow, formLabelEnd - length(form.label[i]));
        setColor(11, 0);
        printText(form.label[i]);
        setColor(15, 0);
        locate(editRow, formValueColumn);
        printText(form.value[i]);
        // Taken once, before the first key, so F2 brings back the text from the page's opening
        // even after the row was left and entered again.
        form.savedValue[i] = form.value[i];
    }
}

void drawBar() {
    setColor(15, 1);
    editRow = static_cast<int16_t>(currentScreenRow());
    locate(editRow, formValueColumn);
    printText(barText(form.value[form.current]));
    locate(editRow, formValueColumn + length(form.value[form.current]));
}

// Must run before enterRow, which replaces both form.current and editText.
void leaveRow() {
    setColor(15, 0);
    locate(currentScreenRow(), formValueColumn);
    printText(barText(editText));
    form.value[form.current] = trimRight(editText);
}

void enterRow(int row) {
    form.current = static_cast<int16_t>(row);
    editText = form.value[form.current];
    drawBar();
}

void goToNextRow() {
    leaveRow();
    enterRow(form.current + 1 > form.count ? 1 : form.current + 1);
}

void goToPreviousRow() {
    leaveRow();
    enterRow(form.current - 1 < 1 ? form.count : form.current - 1);
}

// Runs without leaveRow: the typed text is dropped when enterRow reloads editText from the
// restored value.
void restoreRow() {
    form.value[form.current] = form.savedValue[form.current];
    enterRow(form.current);
}

// Removes the last character; over-long text erases at the matching cell of
// the next screen row, where that character was drawn.
void eraseLast() {
    int n = length(editText);
    if (n == 0) return;
    editText = midText(editText, 1, n - 1);
    setColor(15, 1);
    // Character n stands in column 22 + n: the fifth is blanked at column 27, where the cursor
    // then stays.
    locate(editRow, formValueColumn - 1 + n);
    printText(blanks(1));
    locate(editRow, formValueColumn - 1 + n);
}

void typeCharacter(Str80 ch) {
    int n = length(editText);
    // Stops growth only: a text that came in longer than the width stays and can still be erased.
    if (n >= form.width[form.current]) {
        beep();
        return;
    }
    if (form.upperCase == 1) ch = toUpper(ch);
    editText = join(editText, ch);
    setColor(15, 1);
    locate(editRow, formValueColumn + n);
    printText(ch);
    locate(editRow, formValueColumn + 1 + n);
}

void actOnExtendedKey(int scanCode) {
    switch (scanCode) {
        case pcScan("Shift+Tab"):
        case pcScan("Up"): goToPreviousRow(); break;
        case pcScan("Down"): goToNextRow(); break;
        case pcScan("Left"):
        case pcScan("Del"): eraseLast(); break;
        case pcScan("Right"): typeCharacter(blanks(1)); break;
        case pcScan("F2"): restoreRow(); break;
        default: break;
    }
}

void actOnCharacter(const Str80& key) {
    if (key == keyTab || key == keyEnter) {
        goToNextRow();
    } else if (key == keyBackspace) {
        eraseLast();
    } else {
        typeCharacter(key);
    }
}

// 1 while editForm runs: the current row's text is then in editText.
volatile int formEditing = 0;

}  // namespace

// Clears the slots above count too, so a second call writes nothing to the record.
void copyFormBack() {
    for (int i = 1; i <= formCapacity; i++) {
        if (i <= form.count && form.field[i] != nullptr) *form.field[i] = form.value[i];
        form.field[i] = nullptr;
    }
}

void keepFormRows() {
    if (formEditing && form.current >= 1 && form.current <= form.count) form.value[form.current] = trimRight(editText);
    copyFormBack();
}

void editForm() {
    drawRows();
    enterRow(1);
    // Set only once enterRow has loaded editText; earlier, keepFormRows could store a previous
    // page's text in row 1.
    formEditing = 1;
    for (;;) {
        Str80 key = waitForKey();
        if (key == keyEsc) {
            // Stored before the flag drops, so a signal between the two still finds the row's
            // text.
            form.value[form.current] = trimRight(editText);
            form.upperCase = 0;
            formEditing = 0;
            return;
        }
        if (keyExtended == 1) {
            actOnExtendedKey(key.text[0]);
        } else {
            actOnCharacter(key);
        }
    }
}
