// The form editor: a column of labelled text rows edited one at a time,
// always at the end of the text, until Esc. Every editing page fills the one
// global form, calls editForm and reads the values back.
#pragma once
#include <cstdint>

#include "common/str80.h"
#include "setup/editor/keyboard.h"

constexpr int formCapacity = 22;  // rows a form can hold

// Arrays are indexed from 1; slot 0 and slots above count are not used.
struct Form {
    int16_t top;                         // screen row above row 1: row i is on top + i
    int16_t count;                       // rows, 1 to 22
    Str80 label[formCapacity + 1];       // ends in column 19, at most 20 characters
    Str80 value[formCapacity + 1];       // the row's text, edited in place
    int16_t width[formCapacity + 1];     // characters that typing may fill
    int16_t upperCase;                   // 1: typed a to z go in as A to Z; cleared on return
    Str80 savedValue[formCapacity + 1];  // each value as it was when editForm began (F2)
    int16_t current;                     // the row being edited
    Str80* field[formCapacity + 1];      // where the page takes the row back to (nullptr: nowhere)
};

extern Form form;

// Every value starts at formValueColumn (keyboard.h); labels end in the
// column before the gap.
constexpr int formLabelEnd = 20;

// Draws the form and edits it until Esc. Uses the keyboard's editText and
// editRow for the row being edited, so that the clock repaint puts the
// cursor back behind its text.
void editForm();

// Copies every row into the field of the record that the page named for it
// (form.field), then forgets the fields: what a page does once editForm is
// back.
void copyFormBack();
// The same at any moment, from the handler of a signal that ends the
// program: the row being typed (held in editText while editForm runs)
// included. Nothing when no page is open.
void keepFormRows();
