// pxsetup on every common terminal type: the title screen with the menu
// and the virus scanner page must show the same glyphs and colours under
// each TERM, read back through the terminal emulator. Where the terminal
// has only 8 colours, a bright foreground arrives as its base colour drawn
// bold. A TERM without a terminfo description is refused before the
// screen is touched.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/case_names.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/golden_screen.h"
#include "tests/support/px_dat.h"

namespace {

// --- What the screens must hold -----------------------------------------

// The screens are the unit tests' golden screens: the title art with the
// menu's items (bar on item 1), and the virus scanner page with the
// command line of page_virus_scan.txt under the bar.
const char* const scanCommand = "SCAN /A %3";
constexpr int scanCommandLength = 10;
constexpr uint32_t blank = 0x20;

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

// A complete PX.DAT in which only the fields these screens show are set.
std::string pxDat() {
    return pxDatBytes(
        {{"slmailPath", "C:\\SLMAIL"}, {"rejectsPath", "C:\\BBS\\REJECTS"}, {"virusScanCommand", scanCommand}}, 0x1234,
        0);
}

class EveryTerminal : public InFreshDirectory, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        InFreshDirectory::SetUp();
        colours = terminfoColours(GetParam());
        ASSERT_GE(colours, 8) << "no terminfo description of " << GetParam()
                              << " with colours (Debian: ncurses-base, ncurses-term)";
        writeBytes(directory + "/PX.DAT", pxDat());
        ASSERT_TRUE(term.start(
            {.program = buildPath("pxsetup"), .workDir = directory, .env = {std::string("TERM=") + GetParam()}}));
        ASSERT_TRUE(term.waitForText("[6] Exit DI-Zived")) << term.screenText();
        ASSERT_TRUE(term.waitForRest()) << term.screenText();
    }

    // Leaves the menu without saving; the program must end cleanly.
    void abortFromMenu() {
        term.send(xterm::esc);
        ASSERT_TRUE(term.waitForText("<S>ave Changes or <A>bort")) << term.screenText();
        term.send("A");
        ASSERT_TRUE(term.waitForExit());
        EXPECT_EQ(term.exitCode(), 0);
    }

    // Every cell but the clock's against the golden screen: the glyph of
    // its code and its background, and for a cell not blank the colour the
    // eye sees and how the terminal was told it: with 16 colours or more a
    // bright foreground is its own colour and nothing is bold; with 8, it
    // is the base colour and bold. Nothing is shown reversed.
    void expectScreen(const GoldenScreen& want, const char* what) {
        int differences = 0;
        for (int row = 0; row < goldenRows; row++)
            for (int col = 0; col < goldenColumns; col++) {
                if (isClockCell(row, col)) continue;
                const GoldenCell& cell = want.cells[row][col];
                int foreground = cell.attribute & 15;
                int background = cell.attribute >> 4;
                uint32_t glyph = cp437Glyph(cell.character);
                ShownCell got = term.cell(row, col);
                bool same = got.glyph == glyph && got.background == background && !got.reverse;
                if (glyph != blank) {
                    same = same && got.seenForeground() == foreground &&
                           (colours >= 16 ? got.foreground == foreground && !got.bold
                                          : got.foreground == (foreground & 7) && got.bold == (foreground >= 8));
                }
                if (same) continue;
                if (++differences > 10) continue;
                ADD_FAILURE() << what << ": row " << row << ", column " << col << ": want " << utf8(glyph) << " in "
                              << foreground << " on " << background << ", shows " << utf8(got.glyph) << " in "
                              << got.foreground << (got.bold ? " bold" : "") << " on " << got.background
                              << (got.reverse ? " reversed" : "");
            }
        EXPECT_EQ(differences, 0) << what << "\n" << term.screenText();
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
    PtySession term;
};

TEST_P(EveryTerminal, TitleScreenWithTheMenuLooksTheSame) {
    expectScreen(goldenScreen({"title_screen.txt", "menu_items.txt"}), "the title screen with the menu");
    ASSERT_TRUE(term.waitUntil([&] { return term.cell(24, 72).glyph == ':'; })) << term.rowText(24);
    expectClock();
    abortFromMenu();
}

TEST_P(EveryTerminal, VirusScannerPageLooksTheSame) {
    term.send("2");
    term.send(xterm::enter);
    ASSERT_TRUE(term.waitForText("Virus Scanner Setup Page")) << term.screenText();
    ASSERT_TRUE(term.waitForRest()) << term.screenText();
    expectScreen(goldenScreen({"page_virus_scan.txt"}), "the virus scanner page");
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
                         nameOfCase);

// A TERM that terminfo does not describe: a message on standard error
// that names it, exit code 1, nothing drawn and no file touched.
// A type without a description, and one described as a hard-copy
// terminal, are each refused for what they lack, before the screen is
// touched.
TEST(UnknownTerminal, IsRefusedWithAMessageAndExitCodeOne) {
    struct Case {
        const char* type;
        const char* message;
    };
    const Case cases[] = {
        {"no-such-terminal-xyz", "pxsetup: unknown terminal type \"no-such-terminal-xyz\" (no terminfo description)\n"},
        {"lpr", "pxsetup: the terminal type \"lpr\" cannot place the cursor; a full-screen terminal is needed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        bool described = std::filesystem::exists(std::string("/usr/share/terminfo/l/") + c.type) ||
                         std::filesystem::exists(std::string("/lib/terminfo/l/") + c.type);
        if (c.type[0] == 'l' && !described) continue;  // the printer's entry comes with ncurses-term
        std::string directory = makeTempDir();
        ASSERT_FALSE(directory.empty());
        PtySession term;
        // The shell sends the program's standard error to a file, so that
        // what reaches the terminal and what goes to standard error can be
        // told apart.
        ASSERT_TRUE(term.start({.program = "/bin/sh",
                                .args = {"-c", "exec \"$0\" 2>stderr.txt", buildPath("pxsetup")},
                                .workDir = directory,
                                .env = {std::string("TERM=") + c.type}}));
        ASSERT_TRUE(term.waitForExit());
        EXPECT_EQ(term.exitCode(), 1);
        EXPECT_EQ(readBytes(directory + "/stderr.txt"), c.message);
        EXPECT_EQ(term.screenText(), std::string(25, '\n')) << "the screen was touched";
        EXPECT_FALSE(term.altScreen());
        EXPECT_TRUE(term.modesRestored());
        EXPECT_FALSE(std::filesystem::exists(directory + "/PX.DAT"));
        removeTempDir(directory);
    }
}

}  // namespace
