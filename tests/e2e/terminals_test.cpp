// pxsetup on every common terminal type: the title screen with the menu
// and the virus scanner page must show the same glyphs and colours under
// each TERM, read back through the terminal emulator. Where the terminal
// has only 8 colours, a bright foreground arrives as its base colour drawn
// bold. A TERM without a terminfo description is refused before the
// screen is touched.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/pty_harness.h"

namespace {

// --- What the screens must hold -----------------------------------------

// One cell: its glyph and PC colours. A foreground of -1 is not checked
// (blanks, whose foreground nobody sees).
struct ExpectedCell {
    int row;
    int col;
    uint32_t glyph;
    int foreground;
    int background;
    const char* what;
};

constexpr uint32_t upperHalf = 0x2580;  // ▀
constexpr uint32_t lowerHalf = 0x2584;  // ▄
constexpr uint32_t fullBlock = 0x2588;  // █
constexpr uint32_t leftHalf = 0x258C;   // ▌
constexpr uint32_t rightHalf = 0x2590;  // ▐
constexpr uint32_t topLeft = 0x250C;    // ┌
constexpr uint32_t topRight = 0x2510;   // ┐
constexpr uint32_t bottomLeft = 0x2514;  // └
constexpr uint32_t vertical = 0x2502;   // │
constexpr uint32_t blank = 0x20;

// The title art and the menu with the bar on item 1.
const ExpectedCell titleWithMenu[] = {
    {0, 0, blank, -1, 0, "row 0 is blank"},
    {1, 5, rightHalf, 15, 0, "frame, top left"},
    {1, 6, upperHalf, 15, 7, "frame, top edge"},
    {1, 76, leftHalf, 8, 0, "shadow, row 1"},
    {2, 6, fullBlock, 7, 0, "frame, inner corner"},
    {2, 7, topLeft, 0, 7, "inner frame, corner"},
    {2, 74, topRight, 15, 7, "inner frame, right corner"},
    {3, 4, fullBlock, 8, 7, "left panel, edge"},
    {3, 5, upperHalf, 8, 3, "left panel, top"},
    {3, 38, 'P', 0, 7, "title text, first letter"},
    {3, 43, 'M', 0, 7, "title text, Marquenvilder"},
    {5, 41, leftHalf, 9, 1, "blue box, left edge"},
    {5, 58, upperHalf, 7, 0, "blue box, shadow corner"},
    {6, 58, blank, -1, 0, "blue box, shadow"},
    {7, 46, leftHalf, 12, 4, "red box, left edge"},
    {9, 5, fullBlock, 3, 0, "left panel, cyan block"},
    {9, 45, lowerHalf, 7, 1, "blue box, light grey half"},
    {10, 3, blank, -1, 0, "left of the window"},
    {12, 50, fullBlock, 7, 4, "red box, light grey block"},
    {13, 63, blank, -1, 0, "red box, shadow"},
    {4, 30, lowerHalf, 0, 3, "band 1, shadow"},
    {16, 4, fullBlock, 8, 3, "left panel, bottom"},
    {17, 7, bottomLeft, 15, 7, "inner frame, bottom"},
    {16, 74, vertical, 15, 7, "right border"},
    {18, 6, lowerHalf, 8, 7, "frame, bottom edge"},
    {18, 76, leftHalf, 8, 0, "shadow, row 18"},
    {20, 40, blank, -1, 0, "below the window"},
    // Item 1 under the bar: black brackets, yellow digit, white text on red.
    {4, 6, blank, -1, 4, "bar, leading blank"},
    {4, 7, '[', 0, 4, "bar, ["},
    {4, 8, '1', 14, 4, "bar, digit"},
    {4, 9, ']', 0, 4, "bar, ]"},
    {4, 11, 'B', 15, 4, "bar, text"},
    {4, 29, blank, -1, 4, "bar, trailing blank"},
    // Items 2 and 6 as normal items: light blue, yellow, light cyan on blue.
    {6, 7, '[', 9, 1, "item 2, ["},
    {6, 8, '2', 14, 1, "item 2, digit"},
    {6, 11, 'V', 11, 1, "item 2, text"},
    {6, 29, blank, -1, 1, "item 2, trailing blank"},
    {14, 11, 'E', 11, 1, "item 6, text"},
    {14, 12, 'x', 11, 1, "item 6, text"},
};

// The title art's characters, rows 1 to 18, with the six items on their
// bands (columns 6 to 29).
const char* const titleWithMenuRows[] = {
    "",
    "     ▐▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▌",
    "     ▐█┌──────────────────────────────────────────────────────────────────┐ ▌",
    "    █▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀█     PX - Marquenvilder Setup Program    │ ▌",
    "    █  [1] Basic PX Setup     ▄ █                                         │ ▌",
    "    █  ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀ █        ▌▄│           │▄▐▀               │ ▌",
    "    █  [2] Virus Scan Setup   ▄ █        ▌ │           │ ▐                │ ▌",
    "    █  ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀ █        ▌ │  ▌▄│           │▄▐▀          │ ▌",
    "    █  [3] File Paths         ▄ █        ▌ └──▌ │           │ ▐           │ ▌",
    "    ██ ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀ █        ▌  ┌▄▌ │           │ ▐           │ ▌",
    "    █  [4] Program Setup      ▄ █        ▌  │█▌ └───────────┘ ▐           │ ▌",
    "    ██ ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀ █        ▌  │█▌  ┌▄▄▄▄▄▄▄▄──┐ ▐           │ ▌",
    "    █  [5] Extensions         ▄ █         ▀▀▀▀▌  │█  █████  │ ▐           │ ▌",
    "    █  ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀ █             ▌  │█▄▄█████  │ ▐           │ ▌",
    "    █  [6] Exit DI-Zived      ▄ █              ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀          │ ▌",
    "    █  ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀ █                                         │ ▌",
    "    █▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄█                                         │ ▌",
    "     ▐ └──────────────────────────────────────────────────────────────────┘ ▌",
    "     ▐▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▌",
};

// The virus scanner command line in the PX.DAT of these tests.
const char* const scanCommand = "SCAN.EXE %3 /A";
constexpr int scanCommandLength = 14;

// The virus scanner page with that command line under the bar.
const ExpectedCell virusScanPage[] = {
    {0, 0, 'V', 14, 0, "title, first letter"},
    {0, 23, 'e', 14, 0, "title, last letter"},
    {3, 0, 'E', 15, 0, "explanation, row 3"},
    {5, 9, '.', 15, 0, "explanation, row 5"},
    {8, 5, 'C', 11, 0, "label, first letter"},
    {8, 18, ':', 11, 0, "label, colon"},
    {8, 23, 'S', 15, 1, "bar, first character"},
    {8, 23 + scanCommandLength - 1, 'A', 15, 1, "bar, last character"},
    {8, 23 + scanCommandLength, blank, -1, 1, "bar, after the text"},
    {8, 78, blank, -1, 1, "bar, its last cell"},
    {8, 79, blank, -1, 0, "right of the bar"},
    {9, 23, blank, -1, 0, "below the bar"},
};

const char* const virusScanRows[] = {
    "Virus Scanner Setup Page",
    "",
    "",
    "Enter the command line you wish PX to use for scanning archives",
    "for viruses. The parameter '%3' is the path to your temp",
    "directory.",
    "",
    "",
    "     Command Line :    SCAN.EXE %3 /A",
    "",
};

// --- The terminal types ---------------------------------------------------

// How many colours terminfo gives the type; 0 when tput knows no such type.
int terminfoColours(const std::string& type) {
    std::string command = "tput -T'" + type + "' colors 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    int colours = 0;
    if (std::fscanf(pipe, "%d", &colours) != 1) colours = 0;
    pclose(pipe);
    return colours;
}

std::string utf8(uint32_t codePoint) {
    char bytes[4];
    return std::string(bytes, static_cast<size_t>(utf8Encode(codePoint, bytes)));
}

// A complete PX.DAT: 100 texts, each with its 0 byte, then the two
// integers, low byte first. Only the fields these screens show are set.
std::string pxDatBytes() {
    std::string bytes;
    for (int position = 1; position <= 100; position++) {
        if (position == 1) bytes += "C:\\SLMAIL";
        if (position == 3) bytes += "C:\\BBS\\REJECTS";
        if (position == 4) bytes += scanCommand;
        bytes += '\0';
    }
    bytes += std::string("\x34\x12\x00\x00", 4);
    return bytes;
}

class EveryTerminal : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        colours = terminfoColours(GetParam());
        ASSERT_GE(colours, 8) << "no terminfo description of " << GetParam()
                              << " with colours (Debian: ncurses-base, ncurses-term)";
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        std::ofstream(dir + "/PX.DAT", std::ios::binary) << pxDatBytes();
        ASSERT_TRUE(term.start({.program = buildPath("pxsetup"), .workDir = dir, .env = {std::string("TERM=") + GetParam()}}));
        ASSERT_TRUE(term.waitForText("[6] Exit DI-Zived")) << term.screenText();
        ASSERT_TRUE(term.waitForQuiet(150));
    }

    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // Leaves the menu without saving; the program must end cleanly.
    void abortFromMenu() {
        term.send(xterm::esc);
        ASSERT_TRUE(term.waitForText("<S>ave Changes or <A>bort")) << term.screenText();
        term.send("A");
        ASSERT_TRUE(term.waitForExit());
        EXPECT_EQ(term.exitCode(), 0);
    }

    // Each cell's glyph and the colours the eye sees, and how the terminal
    // was told them: with 16 colours or more a bright foreground is its own
    // colour and nothing is bold; with 8, it is the base colour and bold.
    void expectCells(const ExpectedCell* cells, size_t count) {
        for (size_t i = 0; i < count; i++) {
            const ExpectedCell& want = cells[i];
            ShownCell got = term.cell(want.row, want.col);
            SCOPED_TRACE(testing::Message() << want.what << " at row " << want.row << ", column " << want.col);
            EXPECT_EQ(got.glyph, want.glyph) << "shows " << utf8(got.glyph);
            EXPECT_EQ(got.background, want.background);
            EXPECT_FALSE(got.reverse);
            if (want.foreground < 0) continue;
            EXPECT_EQ(got.seenForeground(), want.foreground);
            if (colours >= 16) {
                EXPECT_EQ(got.foreground, want.foreground);
                EXPECT_FALSE(got.bold);
            } else {
                EXPECT_EQ(got.foreground, want.foreground & 7);
                EXPECT_EQ(got.bold, want.foreground >= 8);
            }
        }
    }

    void expectRows(const char* const* rows, size_t count) {
        for (size_t row = 0; row < count; row++)
            EXPECT_EQ(term.rowText(static_cast<int>(row)), rows[row]) << "row " << row;
    }

    // The clock on row 24: HH:MM:SS at columns 70 to 77, light grey on black.
    void expectClock() {
        for (int col = 70; col <= 77; col++) {
            ShownCell c = term.cell(24, col);
            bool colon = col == 72 || col == 75;
            EXPECT_TRUE(colon ? c.glyph == ':' : c.glyph >= '0' && c.glyph <= '9')
                << "clock at column " << col << ": " << term.rowText(24);
            EXPECT_EQ(c.foreground, 7);
            EXPECT_FALSE(c.bold);
            EXPECT_EQ(c.background, 0);
        }
    }

    int colours = 0;
    std::string dir;
    PtySession term;
};

TEST_P(EveryTerminal, TitleScreenWithTheMenuLooksTheSame) {
    expectRows(titleWithMenuRows, std::size(titleWithMenuRows));
    expectCells(titleWithMenu, std::size(titleWithMenu));
    ASSERT_TRUE(term.waitUntil([&] { return term.cell(24, 72).glyph == ':'; })) << term.rowText(24);
    expectClock();
    abortFromMenu();
}

TEST_P(EveryTerminal, VirusScannerPageLooksTheSame) {
    term.send("2");
    term.send(xterm::enter);
    ASSERT_TRUE(term.waitForText("Virus Scanner Setup Page")) << term.screenText();
    ASSERT_TRUE(term.waitForQuiet(150));
    expectRows(virusScanRows, std::size(virusScanRows));
    expectCells(virusScanPage, std::size(virusScanPage));
    ASSERT_TRUE(term.waitUntil([&] { return term.cell(24, 72).glyph == ':'; })) << term.rowText(24);
    expectClock();
    // The cursor stands right after the text under the bar.
    EXPECT_EQ(term.cursorRow(), 8);
    EXPECT_EQ(term.cursorCol(), 23 + scanCommandLength);

    term.send(xterm::esc);
    ASSERT_TRUE(term.waitForText("[6] Exit DI-Zived")) << term.screenText();
    abortFromMenu();
}

INSTANTIATE_TEST_SUITE_P(Terminals, EveryTerminal,
                         testing::Values("xterm-256color", "xterm", "screen-256color", "tmux-256color", "linux"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// A TERM that terminfo does not describe: a message on standard error
// that names it, exit code 1, nothing drawn and no file touched.
TEST(UnknownTerminal, IsRefusedWithAMessageAndExitCodeOne) {
    std::string dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    PtySession term;
    // The shell sends the program's standard error to a file, so that what
    // reaches the terminal and what goes to standard error can be told apart.
    ASSERT_TRUE(term.start({.program = "/bin/sh",
                            .args = {"-c", "exec \"$0\" 2>stderr.txt", buildPath("pxsetup")},
                            .workDir = dir,
                            .env = {"TERM=no-such-terminal-xyz"}}));
    ASSERT_TRUE(term.waitForExit());
    EXPECT_EQ(term.exitCode(), 1);
    std::ifstream in(dir + "/stderr.txt");
    std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find("no-such-terminal-xyz"), std::string::npos) << message;
    EXPECT_NE(message.find("pxsetup"), std::string::npos) << message;
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.back(), '\n') << message;
    EXPECT_EQ(term.screenText(), std::string(25, '\n')) << "the screen was touched";
    EXPECT_FALSE(term.altScreen());
    EXPECT_TRUE(term.modesRestored());
    EXPECT_FALSE(std::filesystem::exists(dir + "/PX.DAT"));
    std::filesystem::remove_all(dir);
}

}  // namespace
