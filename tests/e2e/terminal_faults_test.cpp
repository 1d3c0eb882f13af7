// pxsetup on a terminal that things happen to: a window too small, a stop
// and a return to the foreground, writes from outside, a terminal type of
// its own keys or without colours, a slow link, signals of every kind, an
// unknown window size and endless control sequences. Nothing may act
// unseen, and the screen must come back true.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "platform/text/terminal_keys.h"  // defaultEscapeWaitMs
#include "tests/support/case_names.h"
#include "tests/support/fresh_directory.h"
#include "tests/support/px_dat.h"

namespace {

const char* const menuTitle = "PX - Marquenvilder Setup Program";
const char* const saveQuestion = "<S>ave Changes or <A>bort";
const char* const scanPageTitle = "Virus Scanner Setup Page";
const char* const pathPageTitle = "Path Setup Page";

// A complete PX.DAT: the two paths and the virus scanner command line set.
std::string pxDat() {
    return pxDatBytes(
        {{"slmailPath", "C:\\SLMAIL"}, {"rejectsPath", "C:\\BBS\\REJECTS"}, {"virusScanCommand", "SCAN.EXE %3 /A"}},
        0x1234, 0);
}

// The menu's item rows: item i on row 2 + 2i; the bar is red (4).
int barItem(const PtySession& term) {
    for (int item = 1; item <= 6; item++)
        if (term.cell(2 + 2 * item, 11).background == 4) return item;
    return 0;
}

class Faults : public InFreshDirectory {
protected:
    void SetUp() override {
        InFreshDirectory::SetUp();
        writeBytes(directory + "/PX.DAT", pxDat());
    }

    void start(std::vector<std::string> env = {}) {
        ASSERT_TRUE(term.start({.program = buildPath("pxsetup"), .workDir = directory, .env = env}));
        waitForScreen(menuTitle);
    }
    void waitFor(const char* text) { ASSERT_TRUE(term.waitForText(text)) << text << "\n" << term.screenText(); }
    // The text, and the rest of the screen drawn with it.
    void waitForScreen(const char* text) {
        waitFor(text);
        ASSERT_TRUE(term.waitForRest()) << term.screenText();
    }
    void enterPage(const char* digit, const char* title) {
        term.send(digit);
        term.send(xterm::enter);
        waitForScreen(title);
    }
    // A key that must do nothing, read and handled. A lone Esc is Esc only
    // once the pause after it is longer than the wait for the rest of a
    // sequence; a key sent sooner would make it Alt and that key.
    void pressUnseen(const char* key) {
        term.send(key);
        ASSERT_TRUE(term.waitForRest());
        if (std::string(key) == xterm::esc) term.pause(4 * defaultEscapeWaitMs);
    }
    // Leaves from the menu without saving.
    void abortFromMenu() {
        term.send(xterm::esc);
        waitFor(saveQuestion);
        term.send("A");
        ASSERT_TRUE(term.waitForExit());
        EXPECT_EQ(term.exitCode(), 0);
        EXPECT_EQ(readBytes(directory + "/PX.DAT"), pxDat());
    }
    // Writes from outside onto the emulated screen (a broadcast, a shell).
    void strayOutput() {
        term.emulate("\x1b[20;1H\x1b[0mBroadcast message from root: stray text");
        ASSERT_TRUE(term.screenContains("stray text"));
    }

    PtySession term;
};

TEST_F(Faults, NoKeyActsWhileTheTerminalIsTooSmall) {
    start();
    enterPage("2", scanPageTitle);
    term.send("Y");
    ASSERT_TRUE(term.waitForText("SCAN.EXE %3 /AY"));
    term.resize(20, 70);
    waitFor("Terminal too small: 70 x 20");
    EXPECT_TRUE(term.screenContains("needs 80 x 25 (columns x rows);")) << term.screenText();
    // Esc, Esc, q: from the page to the menu, the save question, a save.
    size_t mark = term.bytesWritten();
    for (const char* key : {xterm::esc, xterm::esc, "q"}) ASSERT_NO_FATAL_FAILURE(pressUnseen(key));
    EXPECT_TRUE(term.running()) << "the program ended unseen";
    EXPECT_EQ(readBytes(directory + "/PX.DAT"), pxDat());
    std::string whileSmall = term.outputSince(mark);
    EXPECT_EQ(std::count(whileSmall.begin(), whileSmall.end(), '\a'), 1) << "one bell for the keys dropped";

    // Large enough again: the page as it was, and keys act again.
    term.resize(25, 80);
    waitForScreen(scanPageTitle);
    EXPECT_FALSE(term.screenContains("Terminal too small"));
    EXPECT_EQ(term.rowText(8), "     Command Line :    SCAN.EXE %3 /AY");
    term.send(xterm::esc);
    waitForScreen(menuTitle);
    EXPECT_EQ(barItem(term), 2);

    // Down twice while small: the bar has not moved.
    term.resize(20, 70);
    waitFor("Terminal too small");
    pressUnseen(xterm::down);
    pressUnseen(xterm::down);
    term.resize(25, 80);
    waitForScreen(menuTitle);
    EXPECT_EQ(barItem(term), 2);
    abortFromMenu();
}

TEST_F(Faults, BackInTheForegroundTheScreenIsDrawnWholeOrTheNoticeShown) {
    start();
    const std::string menuRow4 = term.rowText(4);

    // Stopped, the shell writes its line; continued, the menu is whole.
    // Here the program leads a session of its own, whose stop signals the
    // kernel drops: it gives the terminal back, takes it again at once and
    // rests, the signal handled.
    term.kill(SIGTSTP);
    ASSERT_TRUE(term.waitForRest());
    term.emulate("\r\n[1]+  Stopped                 pxsetup");
    term.kill(SIGCONT);
    ASSERT_TRUE(term.waitUntil([&] { return !term.screenContains("Stopped"); })) << term.screenText();
    ASSERT_TRUE(term.waitForRest()) << term.screenText();
    EXPECT_EQ(term.rowText(4), menuRow4);
    EXPECT_EQ(barItem(term), 1);

    // Made smaller while stopped: the notice.
    term.kill(SIGTSTP);
    ASSERT_TRUE(term.waitForRest());
    term.resize(20, 70);
    term.kill(SIGCONT);
    waitFor("Terminal too small: 70 x 20");

    // Made large enough while stopped: the menu whole, no notice.
    term.kill(SIGTSTP);
    ASSERT_TRUE(term.waitForRest());
    term.resize(25, 80);
    term.kill(SIGCONT);
    waitForScreen(menuTitle);
    EXPECT_FALSE(term.screenContains("Terminal too small"));
    EXPECT_EQ(term.rowText(4), menuRow4);
    abortFromMenu();
}

TEST_F(Faults, EveryPageStartsOnABlankTerminalAndCtrlLRepaintsTheMenu) {
    start();
    strayOutput();
    enterPage("3", pathPageTitle);
    EXPECT_FALSE(term.screenContains("stray text")) << term.screenText();
    for (int row = 10; row < 24; row++) EXPECT_EQ(term.rowText(row), "") << "row " << row;

    strayOutput();
    term.send(xterm::esc);
    waitForScreen(menuTitle);
    EXPECT_FALSE(term.screenContains("stray text")) << term.screenText();

    // Ctrl+L at the menu: everything drawn again, the bar where it was.
    strayOutput();
    term.send("\x0c");
    ASSERT_TRUE(term.waitUntil([&] { return !term.screenContains("stray text"); })) << term.screenText();
    EXPECT_EQ(barItem(term), 3);
    EXPECT_EQ(term.rowText(20), "");
    abortFromMenu();
}

TEST_F(Faults, OnAFormPageCtrlLIsATypedCharacter) {
    start();
    enterPage("2", scanPageTitle);
    term.send("\x0c");
    ASSERT_TRUE(term.waitForText("SCAN.EXE %3 /A♀")) << term.screenText();
    term.send(xterm::esc);
    waitFor(menuTitle);
    abortFromMenu();
}

TEST_F(Faults, ShiftTabOfTheLinuxConsoleGoesBackARow) {
    start({"TERM=linux"});
    enterPage("3", pathPageTitle);
    ASSERT_EQ(term.cursorRow(), 8);
    term.send("\x1b\t");  // kcbt of the linux entry
    ASSERT_TRUE(term.waitUntil([&] { return term.cursorRow() == 9; })) << term.cursorRow();
    EXPECT_EQ(term.cell(9, 23).background, 1);
    EXPECT_EQ(term.cell(8, 23).background, 0);
    // Its F1 to F5 and cursor keys still do what they do.
    term.send("\x1b[A");
    ASSERT_TRUE(term.waitUntil([&] { return term.cursorRow() == 8; })) << term.cursorRow();
    term.send(xterm::esc);
    waitFor(menuTitle);
    abortFromMenu();
}

TEST_F(Faults, WithEscdelayASplitArrowIsAnArrow) {
    start({"ESCDELAY=200"});
    // Esc, a pause of a slow link, then the rest of Down.
    term.send("\x1b");
    term.pause(60);
    term.send("[B");
    ASSERT_TRUE(term.waitUntil([&] { return barItem(term) == 2; })) << term.screenText();
    ASSERT_TRUE(term.waitForRest());
    EXPECT_FALSE(term.screenContains(saveQuestion));
    EXPECT_TRUE(term.running());
    abortFromMenu();
}

TEST_F(Faults, TheSizeCheckedIsTheSizeDrawn) {
    // No size from the terminal, LINES and COLUMNS set: 25 rows, though
    // the terminfo entry says 24; the clock on row 24 is shown.
    ASSERT_TRUE(term.start({.program = buildPath("pxsetup"),
                            .workDir = directory,
                            .env = {"LINES=25", "COLUMNS=80"},
                            .sizeUnknown = true}));
    waitFor(menuTitle);
    ASSERT_TRUE(term.waitUntil([&] { return term.cell(24, 72).glyph == ':'; })) << term.screenText();
    EXPECT_EQ(term.cell(3, 4).glyph, 0x2588u);  // the left panel's edge
    abortFromMenu();
}

// Started in a directory of its own: the editor locks the directory it
// works in, and another copy of the tests may run this one at once.
TEST(UnknownSize, WithoutLinesAndColumnsTheTerminfoSizeIsCheckedAndRefused) {
    const std::string directory = makeTempDir();
    ASSERT_FALSE(directory.empty());
    PtySession term;
    ASSERT_TRUE(term.start(
        {.program = buildPath("pxsetup"), .workDir = directory, .env = {"TERM=xterm-256color"}, .sizeUnknown = true}));
    ASSERT_TRUE(term.waitForExit());
    EXPECT_EQ(term.exitCode(), 1);
    EXPECT_NE(term.output().find("the terminal is 80 x 24 (columns x rows)"), std::string::npos) << term.output();
    EXPECT_TRUE(term.modesRestored());
    removeTempDir(directory);
}

class WithoutColours : public Faults, public testing::WithParamInterface<const char*> {};

TEST_P(WithoutColours, TheBarTheMarkedLettersAndTheRestStayDistinguishable) {
    start({std::string("TERM=") + GetParam()});
    // The menu: the bar in reverse video, the other items not.
    ShownCell bar = term.cell(4, 11);
    ShownCell item = term.cell(6, 11);
    EXPECT_TRUE(bar.reverse);
    EXPECT_FALSE(item.reverse);
    EXPECT_TRUE(item.underline);
    EXPECT_EQ(term.cell(4, 11).glyph, 'B');
    // An item's digit, its marked letter, bold; its other letters not.
    EXPECT_TRUE(term.cell(6, 8).bold) << "digit 2";
    EXPECT_FALSE(term.cell(6, 11).bold) << "V";
    EXPECT_FALSE(term.cell(6, 7).bold) << "[";
    // The form: its bar underlined, the rows off the bar plain.
    enterPage("3", pathPageTitle);
    EXPECT_TRUE(term.cell(8, 23).underline);
    EXPECT_FALSE(term.cell(9, 23).underline);
    EXPECT_FALSE(term.cell(9, 23).reverse);
    term.send(xterm::esc);
    waitFor(menuTitle);
    // A prompt's markers bold, its other letters not.
    term.send(xterm::esc);
    waitForScreen(saveQuestion);
    int row = 0, col = -1;
    for (int r = 0; r < 25 && col < 0; r++) {
        size_t at = term.rowText(r).find(saveQuestion);
        if (at != std::string::npos) {
            row = r;
            col = static_cast<int>(at);
        }
    }
    ASSERT_GE(col, 0);
    EXPECT_TRUE(term.cell(row, col).bold) << "<";
    EXPECT_FALSE(term.cell(row, col + 1).bold) << "S";
    EXPECT_TRUE(term.cell(row, col + 2).bold) << ">";
    EXPECT_FALSE(term.cell(row, col + 3).bold) << "a";
    term.send("A");
    ASSERT_TRUE(term.waitForExit());
}

INSTANTIATE_TEST_SUITE_P(Types, WithoutColours, testing::Values("vt100", "vt220"), nameOfCase);

}  // namespace
