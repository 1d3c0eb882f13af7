// What a screen must hold, read from the hand-written fixtures in
// tests/fixtures: the one reader of the screens for the unit tests (which
// compare it with the scripted video memory) and the end-to-end tests
// (which compare it with what a terminal emulator shows). A fixture may
// hold lines of three kinds, read in order:
//
//   |  ▐▀▀▌           a picture row: the characters of the next row, from
//                     column 0, code page 437 box and block characters
//                     written as themselves; cells past the end are blanks.
//                     A fixture with pictures has all 25 rows.
//   colour 3-5 6,8 15 1
//                     the attribute of the cells of those rows and columns
//                     (a number, a range a-b or a list a,b,c), foreground
//                     then background; no cell is coloured twice.
//   8 23 1F "SCAN"    a run: row, column, attribute in hex (background *
//   8 33 1F blanks 46 16 + foreground), then the text or a count of blanks.
//
// Lines starting with "#" and blank lines are comments.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

constexpr int goldenRows = 25;
constexpr int goldenColumns = 80;

struct GoldenCell {
    uint8_t character;
    uint8_t attribute;
};

struct GoldenScreen {
    GoldenCell cells[goldenRows][goldenColumns];
};

// A cleared screen (blanks, light grey on black) with the fixtures drawn
// over it one after another. A fixture that cannot be read or holds a line
// of no known kind fails the test that reads it.
GoldenScreen goldenScreen(std::initializer_list<const char*> fixtures);

// The clock's cells, row 24, columns 70 to 77.
bool isClockCell(int row, int column);
