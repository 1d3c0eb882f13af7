// Start-up and the dispatch loop: with and without PX.DAT, the create
// question, and the ways out of the menu.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "platform/text/pc_keys.h"
#include "setup/settings/config.h"
#include "setup/editor/keyboard.h"
#include "setup/editor/main_menu.h"
#include "setup/editor/startup.h"
#include "setup/editor/editor_exit.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/px_dat.h"
#include "tests/support/scripted.h"

namespace {

namespace fs = std::filesystem;

const std::string slmailFile = pxDatBytes({{"slmailPath", "C:\\SLMAIL"}});
constexpr int waiting = -1;

class StartUp : public InFreshDirectory {
protected:
    void SetUp() override {
        InFreshDirectory::SetUp();
        startScriptedMachine();
        config = ConfigRecord{};
        findSettingsFile(nullptr, editedFile);
        menuItem = 3;  // start-up must set it to 1
    }
    // The program from its entry: the exit code, or waiting.
    int runProgram() {
        try {
            startUp();
            runDispatchLoop();
        } catch (const ProgramEnded& end) {
            return end.code;
        } catch (const ScriptEnded&) {
            return waiting;
        }
    }
    // The menu is up with the bar on item.
    void expectMenuWithBarOn(int item) {
        EXPECT_EQ(rowText(3, 38, 32), "PX - Marquenvilder Setup Program");
        for (int i = 1; i <= 6; i++) EXPECT_EQ(attributeAt(2 + 2 * i, 10), i == item ? 0x4F : 0x1B) << "item " << i;
    }
};

TEST_F(StartUp, FilePresentGoesStraightToTheMenu) {
    writeBytes("PX.DAT", slmailFile);
    EXPECT_EQ(runProgram(), waiting);
    EXPECT_EQ(textString(config.slmailPath), "C:\\SLMAIL");
    expectMenuWithBarOn(1);
    // The art where the start-up texts stood: no question was asked.
    EXPECT_EQ(characterAt(10, 25), ' ');
    EXPECT_EQ(characterAt(10, 41), 0xDD);
    EXPECT_EQ(characterAt(11, 25), 0xDF);
    // The loop's settings put the cursor behind the clock's home.
    EXPECT_EQ(video.cursorRow, 24);
    EXPECT_EQ(video.cursorColumn, 68);
}

// "Reading PX.DAT ... " reaches the terminal before the file is read, so
// that a slow file system shows it rather than a blank screen.
std::string shownBeforeLoad;
bool loadedWhenShown = true;

TEST_F(StartUp, ReadingIsOnTheTerminalBeforeTheLoad) {
    writeBytes("PX.DAT", slmailFile);
    shownBeforeLoad.clear();
    loadedWhenShown = true;
    platform.showNow = [] {
        if (!shownBeforeLoad.empty()) return;
        shownBeforeLoad = rowText(10, 25, 19);
        loadedWhenShown = length(config.slmailPath) > 0;
    };
    EXPECT_EQ(runProgram(), waiting);
    EXPECT_EQ(shownBeforeLoad, "Reading PX.DAT ... ");
    EXPECT_FALSE(loadedWhenShown);
    EXPECT_EQ(textString(config.slmailPath), "C:\\SLMAIL");
}

TEST_F(StartUp, MissingFileAsksWhetherToGoOn) {
    EXPECT_EQ(runProgram(), waiting);
    EXPECT_EQ(rowText(10, 25, 28), "Reading PX.DAT ... Not Found");
    for (int c = 25; c < 25 + 28; c++) EXPECT_EQ(attributeAt(10, c), 0x0F) << c;
    const std::string question = "Create <Y>es <N>o ?";
    EXPECT_EQ(rowText(11, 25, 19), question);
    for (size_t i = 0; i < question.size(); i++) {
        uint8_t want = i < 7 ? 0x0F : (question[i] == '<' || question[i] == '>') ? 0x0B : 0x03;
        EXPECT_EQ(attributeAt(11, 25 + static_cast<int>(i)), want) << i;
    }
    EXPECT_EQ(rowText(24, 70, 8), "12:00:00");
    // The start values of the clock's cursor home: row 0, column 23.
    EXPECT_EQ(video.cursorRow, 0);
    EXPECT_EQ(video.cursorColumn, 23);
    EXPECT_FALSE(fs::exists("PX.DAT"));
}

struct AnswerCase {
    const char* name;
    uint8_t character;
    uint8_t scanCode;
    bool ends;
};

TEST_F(StartUp, AnswersToTheCreateQuestion) {
    // Each key as the PC gives it: its character and its key's scan code,
    // which the table of extended keys lists for Alt and that key (the N
    // key's is that of Alt+N); Esc (0x01) and Space (0x39) have no extended
    // code in that table and stand as numbers.
    const AnswerCase cases[] = {
        {.name = "N", .character = 'N', .scanCode = pcScan("Alt+N"), .ends = true},
        {.name = "n", .character = 'n', .scanCode = pcScan("Alt+N"), .ends = true},
        // An extended key whose scan code is the character n (0x6E): the
        // question takes it as N.
        {.name = "Alt+F7 (scan code of n)", .character = 0, .scanCode = pcScan("Alt+F7"), .ends = true},
        {.name = "Y", .character = 'Y', .scanCode = pcScan("Alt+Y"), .ends = false},
        {.name = "y", .character = 'y', .scanCode = pcScan("Alt+Y"), .ends = false},
        {.name = "Enter", .character = 13, .scanCode = pcScan("Alt+Enter"), .ends = false},
        {.name = "Esc", .character = 27, .scanCode = 0x01, .ends = false},
        {.name = "Space", .character = ' ', .scanCode = 0x39, .ends = false},
        {.name = "x", .character = 'x', .scanCode = pcScan("Alt+X"), .ends = false},
        {.name = "F1", .character = 0, .scanCode = pcScan("F1"), .ends = false},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        pressKey(c.character, c.scanCode);
        int code = runProgram();
        EXPECT_FALSE(fs::exists("PX.DAT"));
        if (c.ends) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(rowText(0, 0, 55), "PX.DAT not created. PX version 3.0+ will not be able to");
            EXPECT_EQ(rowText(1, 0, 35), "properly operate without this file.");
            for (int c2 = 0; c2 < 55; c2++) EXPECT_EQ(attributeAt(0, c2), 0x07);
            EXPECT_EQ(rowText(10, 0), std::string(80, ' '));
            EXPECT_EQ(rowsKeptAtExit(), 2);
        } else {
            EXPECT_EQ(code, waiting);
            expectMenuWithBarOn(1);
            EXPECT_EQ(rowsKeptAtExit(), 0);
        }
    }
}

TEST_F(StartUp, MissingFileThenYesAndSaveCreatesAnEmptyFile) {
    typeText("Y");
    pressKey(27, 0x01);  // Esc in the menu
    typeText("S");
    EXPECT_EQ(runProgram(), 0);
    EXPECT_EQ(readBytes("PX.DAT"), std::string(104, '\0'));
}

TEST_F(StartUp, EscAndAbortLeaveTheFileAsItWas) {
    writeBytes("PX.DAT", slmailFile + "trailing");
    pressKey(27, 0x01);  // Esc, with its key's scan code
    typeText("A");
    EXPECT_EQ(runProgram(), 0);
    EXPECT_EQ(readBytes("PX.DAT"), slmailFile + "trailing");
}

TEST_F(StartUp, ItemSixLeadsToTheSaveQuestion) {
    writeBytes("PX.DAT", slmailFile);
    typeText("6");
    pressKey(13, pcScan("Alt+Enter"));  // Enter, with its key's scan code
    EXPECT_EQ(runProgram(), waiting);
    EXPECT_EQ(rowText(10, 25, 25), "<S>ave Changes or <A>bort");
    EXPECT_EQ(rowText(4), std::string(80, ' '));  // the menu is gone
    EXPECT_EQ(menuItem, 1);
}

// Leaving a page brings the menu back with that page's item under the bar,
// the clock's cursor home parked again for the menu and the page cleared.
TEST_F(StartUp, LeavingAPageShowsTheMenuWithItsItem) {
    struct PageCase {
        const char* keys;  // the digit, Enter, then what leaves the page
        int item;
    };
    const PageCase cases[] = {{"1\r\x1b", 1},      {"2\r\x1b", 2}, {"3\r\x1b", 3},     {"4\r\x1b", 4},
                              {"4\r1\x1b\x1b", 4}, {"5\r\x1b", 5}, {"5\rf\x1b\x1b", 5}};
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.keys);
        TearDown();
        SetUp();
        writeBytes("PX.DAT", slmailFile);
        typeText(c.keys);
        EXPECT_EQ(runProgram(), waiting);
        EXPECT_EQ(keysLeft(), 0);
        EXPECT_EQ(menuItem, c.item);
        expectMenuWithBarOn(c.item);
        EXPECT_EQ(rowText(0), std::string(80, ' '));
        EXPECT_EQ(editRow, 24);
        EXPECT_EQ(textString(editText), std::string(45, ' '));
        // No new second since the clock was drawn: the cursor stays where
        // the drawing of the bar put it.
        EXPECT_EQ(video.cursorRow, 24);
        EXPECT_EQ(video.cursorColumn, 0);
    }
}

TEST_F(StartUp, ResultWithoutARowChangesNothing) {
    startScriptedMachine();
    menuItem = 4;
    for (const char* result : {"7", "0", "x", "66"}) {
        dispatchChoice(textOf(result));
        EXPECT_EQ(menuItem, 4) << result;
    }
    EXPECT_EQ(rowText(10), std::string(80, ' '));
}

TEST_F(StartUp, EmptyResultLeadsToTheSaveQuestion) {
    menuItem = 4;
    EXPECT_THROW(dispatchChoice(emptyText()), ScriptEnded);
    EXPECT_EQ(rowText(10, 25, 25), "<S>ave Changes or <A>bort");
    EXPECT_EQ(menuItem, 4);
}

}  // namespace
