// The main menu: six numbered items on the title art, chosen with a red
// highlight bar.
#pragma once
#include <cstdint>

#include "common/str80.h"

constexpr int menuItems = 6;

// One item of the menu: its text, and what choosing it enters.
struct MenuEntry {
    const char* text;  // "[1] Basic PX Setup": its digit is the menu's result
    void (*enter)();   // the item's page, or the save-or-abort question
    bool comesBack;    // the bar stands on it when the menu next opens
};
// The items, indexed from 1: the item of digit d is menuEntries[d].
extern const MenuEntry menuEntries[menuItems + 1];

// The item under the bar when the menu opens, 1 to 6; the menu only reads it.
extern int16_t menuItem;
// The items' texts, widened to the item width, and their screen rows
// (indexed from 1).
extern Str80 menuText[menuItems + 1];
extern int16_t menuRow[menuItems + 1];

// What runMainMenu fills in and the bar loop works with.
struct MenuSettings {
    int16_t count;
    int16_t column;
    int16_t rowBase;  // item 1 stands on rowBase + 1
    int16_t width;
};
extern MenuSettings menuSettings;

// Clears the screen, draws the title art and the items with the bar on
// menuItem, and returns the digit of the item chosen with Enter ("1" to
// "6"), or the empty text for Esc.
Str80 runMainMenu();
void drawMenuItem(int item);
void drawMenuBar(int item);
