/*
 * Runs the main menu: runMainMenu draws the title, fills the item texts afresh and hands over to
 * the bar loop, which lays the items out and moves a bar among them until Enter or Esc. The place
 * of the bar is a local copy of menuItem, so the caller decides where it stands at the next
 * opening. Nothing is entered from here; the caller gets a digit.
 */
#include "setup/editor/main_menu.h"

#include "common/screen.h"
#include "platform/text/pc_keys.h"
#include "platform/video.h"
#include "setup/editor/keyboard.h"
#include "setup/editor/pages.h"
#include "setup/editor/save_or_abort.h"
#include "setup/editor/title_screen.h"

int16_t menuItem = 1;
Str80 menuText[menuItems + 1] = {};
int16_t menuRow[menuItems + 1] = {};
MenuSettings menuSettings = {0, 0, 0, 0};

const MenuEntry menuEntries[menuItems + 1] = {
    {"", nullptr, false},
    {"[1] Basic PX Setup", runOptionsPage, true},
    {"[2] Virus Scan Setup", runVirusScanPage, true},
    {"[3] File Paths", runPathPage, true},
    {"[4] Program Setup", runArchiverPage, true},
    {"[5] Extensions", runListChooser, true},
    {"[6] Exit DI-Zived", runSaveOrAbort, false},
};

namespace {

constexpr int rowStep = 2;

// Colours of an item's characters: brackets, digits 1 to 6, everything
// else; normal and under the bar.
struct ItemColours {
    int fg;
    int bg;
};
enum CharacterKind { bracketCharacter = 0, digitCharacter = 1, otherCharacter = 2 };
// Both tables are indexed by CharacterKind, so their entries must keep the order of its values.
const ItemColours normalColours[3] = {{9, 1}, {14, 1}, {11, 1}};
const ItemColours barColours[3] = {{0, 4}, {14, 4}, {15, 4}};

CharacterKind kindOf(unsigned char c) {
    if (c == '[' || c == ']') return bracketCharacter;
    if (c >= '1' && c <= '6') return digitCharacter;
    return otherCharacter;
}

void drawItemIn(int item, const ItemColours* colours) {
    locate(menuRow[item], menuSettings.column);
    const Str80& text = menuText[item];
    for (int i = 1; i <= length(text); i++) {
        // text.text counts from 0 and midText from 1, so character i is text.text[i - 1] here.
        const ItemColours& colour = colours[kindOf(text.text[i - 1])];
        setColor(colour.fg, colour.bg);
        printText(midText(text, i, 1));
    }
}

// Needed at each opening, because layOutItems widens the texts in place: a second pass over them
// would add another leading blank and shift the digit that Enter reads.
void setUpItems() {
    menuSettings = MenuSettings{menuItems, 6, 3, 24};
    for (int i = 1; i <= menuItems; i++) menuText[i] = textOf(menuEntries[i].text);
}

void layOutItems() {
    for (int i = 1; i <= menuSettings.count; i++) {
        // With rowBase 3 and a step of 2, the six items stand on rows 4, 6, 8, 10, 12 and 14.
        menuRow[i] = static_cast<int16_t>(i == 1 ? menuSettings.rowBase + 1 : menuRow[i - 1] + rowStep);
        menuText[i] = join(charText(' '), menuText[i]);
        while (length(menuText[i]) < menuSettings.width) menuText[i] = join(menuText[i], charText(' '));
        drawMenuItem(i);
    }
}

// The digit key "1" to the count, or 0.
int itemOfDigit(const Str80& key) {
    unsigned char c = key.text[0];
    if (length(key) == 1 && c >= '1' && c < '1' + menuSettings.count) return c - '0';
    return 0;
}

Str80 runBarLoop() {
    layOutItems();
    int current = menuItem;
    for (;;) {
        drawMenuBar(current);
        locate(24, 0);
        // Leaving this inner loop redraws the bar, so the keys that break out first draw the old
        // item in normal colours and then change current. Keys without a meaning here just wait
        // for the next one.
        for (;;) {
            Str80 key = waitForKey();
            int digitItem = itemOfDigit(key);
            // A digit only moves the bar; choosing the item still takes Enter.
            if (digitItem != 0) {
                drawMenuItem(current);
                current = digitItem;
                break;
            }
            if (keyExtended == 0 && key == keyEsc) return emptyText();
            // Ctrl+L, no key of the menu: the terminal draws it all again,
            // over whatever outside writes left on it.
            if (keyExtended == 0 && key == charText(12)) {
                repaintWholeScreen();
                continue;
            }
            // After the leading blank the text reads " [1] Basic PX Setup", so its third character
            // is the digit.
            if (keyExtended == 0 && key == keyEnter) return midText(menuText[current], 3, 1);
            // The arrows' scan codes are the key texts of a typed capital P
            // and H, which move the bar as well.
            if (key == charText(pcScan("Down"))) {
                drawMenuItem(current);
                // The bar wraps: with six items, Down on 6 goes to 1, and Up on 1 goes to 6.
                current = current == menuSettings.count ? 1 : current + 1;
                break;
            }
            if (key == charText(pcScan("Up"))) {
                drawMenuItem(current);
                current = current == 1 ? menuSettings.count : current - 1;
                break;
            }
        }
    }
}

}  // namespace

void drawMenuItem(int item) { drawItemIn(item, normalColours); }

void drawMenuBar(int item) { drawItemIn(item, barColours); }

Str80 runMainMenu() {
    clearScreen();
    drawTitleScreen();
    setUpItems();
    return runBarLoop();
}
