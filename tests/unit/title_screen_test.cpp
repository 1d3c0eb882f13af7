// The title art against the hand-written picture of the finished screen:
// characters and colours of all 2000 cells.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/screen.h"
#include "platform/video.h"
#include "setup/title_screen.h"
#include "support/scripted.h"

namespace {

std::string fixturePath(const std::string& name) {
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / name).string();
}

// The box and block characters of the picture, as UTF-8, and their codes.
struct BoxCharacter {
    const char* utf8;
    uint8_t code;
};
const BoxCharacter boxCharacters[] = {
    {"▀", 0xDF}, {"▄", 0xDC}, {"█", 0xDB}, {"▌", 0xDD}, {"▐", 0xDE}, {"─", 0xC4},
    {"│", 0xB3}, {"┌", 0xDA}, {"┐", 0xBF}, {"└", 0xC0}, {"┘", 0xD9},
};

// One row of the picture as codes, padded with blanks to 80.
std::vector<uint8_t> codesOf(const std::string& line) {
    std::vector<uint8_t> codes;
    size_t i = 0;
    while (i < line.size()) {
        bool found = false;
        for (const BoxCharacter& box : boxCharacters) {
            size_t n = std::char_traits<char>::length(box.utf8);
            if (line.compare(i, n, box.utf8) == 0) {
                codes.push_back(box.code);
                i += n;
                found = true;
                break;
            }
        }
        if (!found) {
            EXPECT_LT(static_cast<unsigned char>(line[i]), 0x80) << "unknown character in the picture";
            codes.push_back(static_cast<uint8_t>(line[i]));
            i++;
        }
    }
    EXPECT_LE(codes.size(), 80u);
    codes.resize(80, ' ');
    return codes;
}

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

// The expected screen: characters from the picture, attributes from the
// colour lines over the cleared screen's 7 on 0.
std::vector<VideoCell> expectedTitleScreen() {
    std::vector<VideoCell> cells(screenCells, VideoCell{' ', 0x07});
    std::ifstream in(fixturePath("title_screen.txt"));
    EXPECT_TRUE(in.good());
    std::string line;
    int row = 0;
    std::vector<bool> coloured(screenCells, false);
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '|') {
            std::vector<uint8_t> codes = codesOf(line.substr(1));
            for (int c = 0; c < 80 && row < screenRows; c++) cells[row * 80 + c].character = codes[c];
            row++;
        } else if (line.rfind("colour ", 0) == 0) {
            std::stringstream words(line.substr(7));
            std::string rows, columns;
            int fg, bg;
            words >> rows >> columns >> fg >> bg;
            for (int r : numbersOf(rows))
                for (int c : numbersOf(columns)) {
                    EXPECT_FALSE(coloured[r * 80 + c]) << "cell " << r << "," << c << " coloured twice";
                    coloured[r * 80 + c] = true;
                    cells[r * 80 + c].attribute = static_cast<uint8_t>(bg * 16 + fg);
                }
        }
    }
    EXPECT_EQ(row, screenRows);
    return cells;
}

void expectScreen(const std::vector<VideoCell>& expected) {
    for (int r = 0; r < screenRows; r++)
        for (int c = 0; c < screenColumns; c++) {
            const VideoCell& want = expected[r * 80 + c];
            EXPECT_EQ(characterAt(r, c), want.character) << "character at " << r << "," << c;
            EXPECT_EQ(attributeAt(r, c), want.attribute) << "colour at " << r << "," << c;
        }
}

TEST(TitleScreen, MatchesThePictureCellForCell) {
    startScriptedMachine();
    clearScreen();
    drawTitleScreen();
    expectScreen(expectedTitleScreen());
    EXPECT_EQ(cursorRow(), 18);
    EXPECT_EQ(cursorColumn(), 77);
    EXPECT_EQ(screen.attribute, 0x08);
}

TEST(TitleScreen, DrawnTwiceGivesTheSameScreen) {
    startScriptedMachine();
    clearScreen();
    drawTitleScreen();
    locate(0, 0);
    drawTitleScreen();
    expectScreen(expectedTitleScreen());
}

// The art is one stream from row 0, column 0 through the wrap: it writes
// every cell up to row 18, column 76, and nothing after it.
TEST(TitleScreen, StreamCoversTheFirst1517CellsAndNoMore) {
    startScriptedMachine();
    for (VideoCell& cell : video.cells) cell = VideoCell{'X', 0x5A};
    locate(0, 0);
    drawTitleScreen();
    std::vector<VideoCell> expected = expectedTitleScreen();
    for (int i = 0; i < screenCells; i++) {
        VideoCell want = i < 18 * 80 + 77 ? expected[i] : VideoCell{'X', 0x5A};
        EXPECT_EQ(video.cells[i].character, want.character) << "cell " << i;
        EXPECT_EQ(video.cells[i].attribute, want.attribute) << "cell " << i;
    }
}

}  // namespace
