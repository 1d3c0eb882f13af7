/*
 * Points the platform's functions at ones that work on variables of this file, so that a program
 * runs on scripted input. The state is shared by the whole process, so startScriptedMachine has to
 * run before a test presses keys or starts a program. Pressed keys wait in a list that the program
 * reads from the front, and the screen checks read the video memory it wrote.
 */
#include "tests/support/scripted.h"

#include <gtest/gtest.h>

#include "common/screen.h"
#include "tests/support/golden_screen.h"
#include "setup/editor/keyboard.h"

namespace {

// Counts the keys pressed since the last start, not those waiting, for a slot is not used again
// once read. Keys beyond it are not stored.
constexpr int keyCapacity = 4096;
KeyStroke keys[keyCapacity];
int keyHead = 0;
int keyTail = 0;
TimeOfDay scriptedClock = {12, 0, 0};
int bells = 0;
int keptRows = 0;
std::string lastWords;

bool scriptedKeyWaiting() { return keyHead < keyTail; }
// Makes no check of its own: call it only while scriptedKeyWaiting is true.
KeyStroke scriptedReadKey() { return keys[keyHead++]; }
void scriptedRest() {
    // No key can arrive while the program rests, so with none left it would wait for ever; the
    // exception ends the wait.
    if (keyHead >= keyTail) throw ScriptEnded{};
}
TimeOfDay scriptedTime() { return scriptedClock; }
void scriptedBell() { bells++; }
// Throws because a real exit would end the test program along with its remaining tests.
void scriptedExit(int code) { throw ProgramEnded{code}; }
void scriptedKeepRows(int rows) { keptRows = rows; }
void scriptedSay(const char* line) {
    lastWords += line;
    lastWords += '\n';
}
void scriptedShowNow() {}

}  // namespace

void startScriptedMachine() {
    platform = Platform{scriptedKeyWaiting, scriptedReadKey,  scriptedRest, scriptedTime,   scriptedBell,
                        scriptedExit,       scriptedKeepRows, scriptedSay,  scriptedShowNow};
    keptRows = 0;
    lastWords.clear();
    keyHead = keyTail = 0;
    scriptedClock = {12, 0, 0};
    bells = 0;
    resetVideo();
    screen = ScreenState{80, 7, 0};
    keyExtended = 0;
    shownTime = emptyText();
    editText = emptyText();
    editRow = 0;
}

void pressKey(uint8_t character, uint8_t scanCode) {
    if (keyTail < keyCapacity) keys[keyTail++] = KeyStroke{character, scanCode};
}

// Character 0 marks an extended key, which is then told by its scan code.
void pressExtended(uint8_t scanCode) { pressKey(0, scanCode); }

void typeText(const std::string& text) {
    for (unsigned char c : text) pressKey(c, 0);
}

int keysLeft() { return keyTail - keyHead; }

void setClock(int hour, int minute, int second) { scriptedClock = {hour, minute, second}; }

int bellCount() { return bells; }
int rowsKeptAtExit() { return keptRows; }
std::string saidAtExit() { return lastWords; }

// Cells lie row after row, so a count that runs past the end of a row continues in the next one.
std::string rowText(int row, int column, int count) {
    std::string out;
    for (int i = 0; i < count; i++) out += static_cast<char>(video.cells[row * screenColumns + column + i].character);
    return out;
}

uint8_t attributeAt(int row, int column) { return video.cells[row * screenColumns + column].attribute; }
uint8_t characterAt(int row, int column) { return video.cells[row * screenColumns + column].character; }

std::string textString(const Str80& s) { return std::string(chars(s), static_cast<size_t>(length(s))); }

void expectScreenShows(const GoldenScreen& want, const std::string& what) {
    int differences = 0;
    for (int row = 0; row < goldenRows; row++)
        for (int column = 0; column < goldenColumns; column++) {
            const GoldenCell& cell = want.cells[row][column];
            if (characterAt(row, column) == cell.character && attributeAt(row, column) == cell.attribute) continue;
            // Differences past the tenth are counted but not listed, so a wholly wrong screen
            // stays readable; the check at the end reports the full number.
            if (++differences > 10) continue;
            ADD_FAILURE() << what << ": row " << row << " column " << column << ": want '"
                          << static_cast<char>(cell.character) << "' attribute " << static_cast<int>(cell.attribute)
                          << ", got '" << static_cast<char>(characterAt(row, column)) << "' attribute "
                          << static_cast<int>(attributeAt(row, column));
        }
    EXPECT_EQ(differences, 0) << what;
}
