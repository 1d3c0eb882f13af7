// The scripted machine that unit tests run the programs on: a keyboard fed
// from a list of keystrokes, a clock that tests set, a bell that counts and
// an exit that unwinds back to the test.
#pragma once
#include <cstdint>
#include <string>

#include "common/str80.h"
#include "platform/platform.h"
#include "platform/video.h"

// Thrown when a screen waits for a key and the script has none left.
struct ScriptEnded {};
// Thrown by endProgram.
struct ProgramEnded {
    int code;
};

// Fresh machine: blank screen, cursor home, screen state and the globals of
// the keyboard poll at their start values, no keys, clock at 12:00:00.
void startScriptedMachine();

void pressKey(uint8_t character, uint8_t scanCode = 0);
void pressExtended(uint8_t scanCode);
// Each character of text as an ordinary keystroke.
void typeText(const std::string& text);
int keysLeft();
void setClock(int hour, int minute, int second);
int bellCount();
// What the program asked to leave on the terminal at its end.
int rowsKeptAtExit();
std::string saidAtExit();

// What the screen shows: the characters of a row (80, or count from column)
// and the attribute of one cell.
std::string rowText(int row, int column = 0, int count = 80);
uint8_t attributeAt(int row, int column);
uint8_t characterAt(int row, int column);

std::string textString(const Str80& s);

// All 2000 cells of the screen, character and attribute, against a golden
// screen (support/golden_screen.h); the first differences are listed.
struct GoldenScreen;
void expectScreenShows(const GoldenScreen& want, const std::string& what);
