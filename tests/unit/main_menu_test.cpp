// The main menu: its six items on the title art, the bar's colours, and the
// order in which the bar loop judges a key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/screen.h"
#include "setup/editor/keyboard.h"
#include "platform/video.h"
#include "setup/editor/main_menu.h"
#include "tests/support/golden_screen.h"
#include "tests/support/key_script.h"
#include "tests/support/scripted.h"

namespace {

// The items as they stand on the screen: rows and widened texts.
struct ShownItem {
    int row;
    const char* text;  // columns 6 to 29
};
const ShownItem shownItems[7] = {
    {0, ""},
    {4, " [1] Basic PX Setup     "},
    {6, " [2] Virus Scan Setup   "},
    {8, " [3] File Paths         "},
    {10, " [4] Program Setup      "},
    {12, " [5] Extensions         "},
    {14, " [6] Exit DI-Zived      "},
};

// Colour of each column 6 to 29 of an item: the blank, "[", the digit, "]",
// then the name and the blanks behind it.
uint8_t normalColourAt(int column) {
    switch (column) {
        case 7:
        case 9: return 0x19;   // light blue on blue
        case 8: return 0x1E;   // yellow on blue
        default: return 0x1B;  // light cyan on blue
    }
}
uint8_t barColourAt(int column) {
    switch (column) {
        case 7:
        case 9: return 0x40;   // black on red
        case 8: return 0x4E;   // yellow on red
        default: return 0x4F;  // white on red
    }
}

// The menu with the bar on barItem.
void expectMenu(int barItem) {
    for (int item = 1; item <= 6; item++) {
        SCOPED_TRACE("item " + std::to_string(item));
        EXPECT_EQ(rowText(shownItems[item].row, 6, 24), shownItems[item].text);
        for (int column = 6; column <= 29; column++)
            EXPECT_EQ(attributeAt(shownItems[item].row, column),
                      item == barItem ? barColourAt(column) : normalColourAt(column))
                << "column " << column;
        // The art around the band stays: the panel left of it and the shadow.
        EXPECT_EQ(attributeAt(shownItems[item].row, 5), 0x38);
        EXPECT_EQ(characterAt(shownItems[item].row, 30), 0xDC);
    }
}

// A fresh machine in the state the dispatch loop leaves before the menu.
void startMenu(int item) {
    startScriptedMachine();
    editRow = 24;
    editText = blanks(45);
    menuItem = static_cast<int16_t>(item);
}

// Runs the menu until it returns; "waits" when it ran out of keys.
std::string menuResult() {
    try {
        return textString(runMainMenu());
    } catch (const ScriptEnded&) {
        return "waits";
    }
}

TEST(MainMenu, ShowsTheSixItemsOnTheArtWithTheBarOnMenuItem) {
    for (int item = 1; item <= 6; item++) {
        SCOPED_TRACE(item);
        startMenu(item);
        EXPECT_EQ(menuResult(), "waits");
        expectMenu(item);
        EXPECT_EQ(menuItem, item);
        EXPECT_EQ(rowText(3, 38, 36), "PX - Marquenvilder Setup Program    ");
    }
}

// The whole screen: the title art, the six items with the bar on item 1,
// and the clock; nothing else.
TEST(MainMenu, TheWholeScreenIsTheTitleArtWithTheItemsAndTheClock) {
    startMenu(1);
    EXPECT_EQ(menuResult(), "waits");
    GoldenScreen want = goldenScreen({"title_screen.txt", "menu_items.txt"});
    const char clock[] = "12:00:00";
    for (int i = 0; i < 8; i++) want.cells[24][70 + i] = GoldenCell{static_cast<uint8_t>(clock[i]), 0x07};
    expectScreenShows(want, "the menu over the title screen");
}

TEST(MainMenu, CursorRestsAt68AfterTheClockAndAt0AfterTheBar) {
    startMenu(1);
    EXPECT_EQ(menuResult(), "waits");
    // The first poll of the run draws the clock and puts the cursor back.
    EXPECT_EQ(rowText(24, 70, 8), "12:00:00");
    EXPECT_EQ(video.cursorRow, 24);
    EXPECT_EQ(video.cursorColumn, 68);

    // Within the same second the clock is not drawn again: the cursor stays
    // where the drawing of the bar left it.
    pressScript("{Down}");
    EXPECT_EQ(menuResult(), "waits");
    expectMenu(2);
    EXPECT_EQ(video.cursorRow, 24);
    EXPECT_EQ(video.cursorColumn, 0);
}

TEST(MainMenu, ItemsAreTheSameOnEveryCall) {
    startMenu(1);
    pressKey(13);
    EXPECT_EQ(menuResult(), "1");
    pressKey(13);
    EXPECT_EQ(menuResult(), "1");
    for (int item = 1; item <= 6; item++) EXPECT_EQ(textString(menuText[item]), shownItems[item].text);
    expectMenu(1);
}

struct KeyCase {
    const char* name;
    int startItem;
    const char* keys;  // a key script
    const char* result;
};

TEST(MainMenu, KeysInTheBarLoop) {
    const KeyCase cases[] = {
        {"Enter chooses the item under the bar", 1, "{Enter}", "1"},
        {"the bar starts on menuItem", 4, "{Enter}", "4"},
        {"a digit moves the bar without choosing", 1, "3", "waits"},
        {"a digit then Enter", 1, "3{Enter}", "3"},
        {"the digit of the item under the bar", 3, "3{Enter}", "3"},
        {"Down", 1, "{Down}{Enter}", "2"},
        {"Down from item 6 wraps to 1", 6, "{Down}{Enter}", "1"},
        {"Up from item 1 wraps to 6", 1, "{Up}{Enter}", "6"},
        {"Up twice", 2, "{Up}{Up}{Enter}", "6"},
        {"typed capital P moves down", 2, "P{Enter}", "3"},
        {"typed capital H moves up", 2, "H{Enter}", "1"},
        {"ignored keys", 2, "0789phx {Left}{Enter}", "2"},
        {"an extended key with a digit's code moves the bar (Alt+N)", 5, "{Alt+N}{Enter}", "1"},
        {"an extended key with the code of 6", 1, "{Ext54}{Enter}", "6"},
        {"an extended key with the code of Esc is not Esc", 3, "{Ext27}{Enter}", "3"},
        {"an extended key with the code of Enter is not Enter", 3, "{Ext13}", "waits"},
        {"Esc leaves with the empty text", 3, "{Esc}", ""},
        {"Esc after moving the bar", 1, "{Down}{Down}{Esc}", ""},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        startMenu(c.startItem);
        pressScript(c.keys);
        EXPECT_EQ(menuResult(), c.result);
        EXPECT_EQ(menuItem, c.startItem);
        EXPECT_EQ(keysLeft(), 0);
    }
}

TEST(MainMenu, MovingTheBarRedrawsTheItemItLeft) {
    startMenu(1);
    typeText("5");
    pressScript("{Up}");
    EXPECT_EQ(menuResult(), "waits");
    expectMenu(4);
}

int repaints = 0;
void countRepaint() { repaints++; }

// The real terminal's repaint, counted: asked by every clearing of the
// whole screen and by Ctrl+L at the menu.
struct CountedRepaints {
    CountedRepaints() {
        repaints = 0;
        repaintTerminal = countRepaint;
    }
    ~CountedRepaints() { repaintTerminal = nullptr; }
};

TEST(MainMenu, TheMenuStartsFromABlankTerminalAndCtrlLRepaintsIt) {
    CountedRepaints counted;
    startMenu(3);
    repaints = 0;
    EXPECT_EQ(menuResult(), "waits");
    EXPECT_EQ(repaints, 1) << "the clearing of the screen";
    pressScript("{Ctrl+L}");
    EXPECT_EQ(menuResult(), "waits");
    EXPECT_EQ(repaints, 3) << "the clearing, and Ctrl+L";
    expectMenu(3);
    EXPECT_EQ(keysLeft(), 0);
    pressScript("{Ctrl+L}{Enter}");
    EXPECT_EQ(menuResult(), "3") << "Ctrl+L chooses nothing and moves no bar";
}

TEST(MainMenu, AnExtendedKeyWithTheCodeOfCtrlLRepaintsNothing) {
    CountedRepaints counted;
    startMenu(1);
    pressScript("{Ext12}{Enter}");
    int before = repaints;
    EXPECT_EQ(menuResult(), "1");
    EXPECT_EQ(repaints, before + 1) << "only the clearing of the screen";
}

}  // namespace
