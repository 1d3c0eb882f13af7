/*
 * Builds an expected screen by drawing fixture files over a cleared one. A picture row sets
 * characters, a colour line sets attributes and a run sets both, so later lines overwrite what
 * earlier ones put in the same cell. Problems are recorded as test failures rather than returned.
 * A fatal one leaves just the function that met it, so drawing may go on with the next line or
 * fixture.
 */
#include "tests/support/golden_screen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/temp_directory.h"

namespace {

// The box and block characters of the pictures, as UTF-8, and their codes.
struct BoxCharacter {
    const char* utf8;
    uint8_t code;
};
const BoxCharacter boxCharacters[] = {
    {"▀", 0xDF}, {"▄", 0xDC}, {"█", 0xDB}, {"▌", 0xDD}, {"▐", 0xDE}, {"─", 0xC4},
    {"│", 0xB3}, {"┌", 0xDA}, {"┐", 0xBF}, {"└", 0xC0}, {"┘", 0xD9},
};

// One picture row as codes, padded with blanks to 80.
std::vector<uint8_t> codesOf(const std::string& line) {
    std::vector<uint8_t> codes;
    size_t i = 0;
    while (i < line.size()) {
        bool found = false;
        for (const BoxCharacter& box : boxCharacters) {
            size_t n = std::char_traits<char>::length(box.utf8);
            // Compares the whole UTF-8 sequence and then skips all of its bytes, so the three
            // bytes of ▀ become the one code 0xDF and fill one column.
            if (line.compare(i, n, box.utf8) == 0) {
                codes.push_back(box.code);
                i += n;
                found = true;
                break;
            }
        }
        // What the table lacks must be ASCII and stands for itself; another byte fails the test
        // but is still consumed, so the loop goes on to its end.
        if (!found) {
            EXPECT_LT(static_cast<unsigned char>(line[i]), 0x80) << "unknown character in the picture";
            codes.push_back(static_cast<uint8_t>(line[i]));
            i++;
        }
    }
    EXPECT_LE(codes.size(), static_cast<size_t>(goldenColumns));
    // Cuts a row that is too long as well as padding a short one, so the caller can read 80 codes
    // even when the check above has failed.
    codes.resize(goldenColumns, ' ');
    return codes;
}

// Expands a list in the order written: "3-5,8" gives 3, 4, 5, 8. A part without a dash is a range
// from the number to itself, and a descending range gives nothing.
std::vector<int> numbersOf(const std::string& ranges) {
    std::vector<int> numbers;
    std::stringstream parts(ranges);
    std::string part;
    while (std::getline(parts, part, ',')) {
        size_t dash = part.find('-');
        int from = std::stoi(part.substr(0, dash));
        int to = dash == std::string::npos ? from : std::stoi(part.substr(dash + 1));
        for (int n = from; n <= to; n++) numbers.push_back(n);
    }
    return numbers;
}

bool onScreen(int row, int column) { return row >= 0 && row < goldenRows && column >= 0 && column < goldenColumns; }

void readColourLine(const std::string& line, GoldenScreen& screen, std::vector<bool>& coloured) {
    std::stringstream words(line.substr(7));
    std::string rows, columns;
    int fg = 0, bg = 0;
    words >> rows >> columns >> fg >> bg;
    for (int r : numbersOf(rows))
        for (int c : numbersOf(columns)) {
            // Must come before the cell is indexed; being fatal, it also leaves the rest of this
            // line undrawn.
            ASSERT_TRUE(onScreen(r, c)) << line;
            EXPECT_FALSE(coloured[r * goldenColumns + c]) << "cell " << r << "," << c << " coloured twice";
            coloured[r * goldenColumns + c] = true;
            // The background goes in the high four bits: foreground 15 on background 1 gives 1 *
            // 16 + 15 = 0x1F.
            screen.cells[r][c].attribute = static_cast<uint8_t>(bg * 16 + fg);
        }
}

void readRunLine(const std::string& line, GoldenScreen& screen) {
    std::istringstream fields(line);
    int row = -1, column = -1;
    std::string attribute;
    fields >> row >> column >> attribute;
    std::string rest;
    // Taken raw to the end of the line, because >> would split a quoted text at its blanks.
    std::getline(fields, rest);
    size_t start = rest.find_first_not_of(' ');
    ASSERT_NE(start, std::string::npos) << "a run without its text: " << line;
    rest = rest.substr(start);
    std::string text;
    if (rest.rfind("blanks ", 0) == 0) {
        text = std::string(static_cast<size_t>(std::stoi(rest.substr(7))), ' ');
    } else {
        // The length test keeps a lone quote from passing as both the opening and the closing one.
        ASSERT_TRUE(rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') << line;
        text = rest.substr(1, rest.size() - 2);
    }
    uint8_t value = static_cast<uint8_t>(std::stoi(attribute, nullptr, 16));
    for (size_t k = 0; k < text.size(); k++) {
        int c = column + static_cast<int>(k);
        ASSERT_TRUE(onScreen(row, c)) << line;
        screen.cells[row][c] = GoldenCell{static_cast<uint8_t>(text[k]), value};
    }
}

void drawFixture(const std::string& name, GoldenScreen& screen) {
    std::ifstream in(fixturePath(name));
    ASSERT_TRUE(in.good()) << "no fixture " << name;
    // Made anew for each fixture, so a later fixture may recolour cells of an earlier one; only a
    // repeat within one fixture fails.
    std::vector<bool> coloured(goldenRows * goldenColumns, false);
    int pictureRows = 0;
    std::string line;
    while (std::getline(in, line)) {
        SCOPED_TRACE(name + ": " + line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '|') {
            ASSERT_LT(pictureRows, goldenRows) << "more picture rows than the screen has";
            std::vector<uint8_t> codes = codesOf(line.substr(1));
            for (int c = 0; c < goldenColumns; c++) screen.cells[pictureRows][c].character = codes[c];
            pictureRows++;
        } else if (line.rfind("colour ", 0) == 0) {
            readColourLine(line, screen, coloured);
        } else {
            ASSERT_TRUE(line[0] >= '0' && line[0] <= '9') << "a line of no known kind";
            readRunLine(line, screen);
        }
    }
    // A fixture of only colours and runs may touch a few cells, but one that has pictures must
    // cover the screen.
    if (pictureRows > 0) {
        EXPECT_EQ(pictureRows, goldenRows) << name;
    }
}

}  // namespace

GoldenScreen goldenScreen(std::initializer_list<const char*> fixtures) {
    GoldenScreen screen;
    for (auto& row : screen.cells)
        for (GoldenCell& cell : row) cell = GoldenCell{' ', 0x07};
    for (const char* name : fixtures) drawFixture(name, screen);
    return screen;
}

bool isClockCell(int row, int column) { return row == 24 && column >= 70 && column <= 77; }
