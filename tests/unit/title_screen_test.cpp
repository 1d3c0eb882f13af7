// The title art against the hand-written picture of the finished screen:
// characters and colours of all 2000 cells.
#include <gtest/gtest.h>

#include "common/screen.h"
#include "platform/video.h"
#include "setup/editor/title_screen.h"
#include "tests/support/golden_screen.h"
#include "tests/support/scripted.h"

namespace {

TEST(TitleScreen, MatchesThePictureCellForCell) {
    startScriptedMachine();
    clearScreen();
    drawTitleScreen();
    expectScreenShows(goldenScreen({"title_screen.txt"}), "title_screen.txt");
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
    expectScreenShows(goldenScreen({"title_screen.txt"}), "title_screen.txt");
}

// The art is one stream from row 0, column 0 through the wrap: it writes
// every cell up to row 18, column 76, and nothing after it.
TEST(TitleScreen, StreamCoversTheFirst1517CellsAndNoMore) {
    startScriptedMachine();
    for (VideoCell& cell : video.cells) cell = VideoCell{'X', 0x5A};
    locate(0, 0);
    drawTitleScreen();
    GoldenScreen expected = goldenScreen({"title_screen.txt"});
    for (int i = 0; i < screenCells; i++) {
        GoldenCell want = i < 18 * 80 + 77 ? expected.cells[i / 80][i % 80] : GoldenCell{'X', 0x5A};
        EXPECT_EQ(video.cells[i].character, want.character) << "cell " << i;
        EXPECT_EQ(video.cells[i].attribute, want.attribute) << "cell " << i;
    }
}

}  // namespace
