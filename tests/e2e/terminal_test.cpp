// The terminal layer on a pseudo-terminal read by a terminal emulator,
// through termprobe: the glyphs and colours that the emulator shows, the
// keys that come back for what an xterm sends, the clock, resizing, and
// the terminal given back on every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/code_points.h"

namespace {

// The code page 437 glyphs, sixteen codes a row (0x00 and 0xFF blank).
const char* const codePageRows[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno",  "pqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  "áíóúñÑªº¿⌐¬½¼¡«»",  "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  "αßΓπΣσµτΦΘΩδ∞φε∩",  "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ",
};

// termprobe's layout.
constexpr int tableRow = 1;
constexpr int chartRow = 1;
// The chart shares its rows with the glyph table, past a gap of four blank columns. Background b
// is on row 1 + b and foreground f at column 20 + f, so 14 on 3 is the cell at row 4, column 34.
constexpr int chartColumn = 20;
constexpr int controlRow = 18;
constexpr int clockRow = 24;

// Each test gets its own fixture object, so the session, the directory and the key count start
// fresh. Tests that need one process per signal open their own PtySession and use only the
// directory from here.
class Probe : public ::testing::Test {
protected:
    PtySession term;
    std::string dir = makeTempDir();
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string keyFile = dir + "/keys";
    // The running total that sendKey expects on the screen. A test that writes several keys with
    // term.send has to add them here before its next sendKey, or that call waits for a count that
    // is already past.
    int keysSent = 0;

    void TearDown() override { removeTempDir(dir); }

    bool startProbe(std::vector<std::string> env = {}, int rows = 25, int cols = 80,
                    std::vector<std::string> args = {}) {
        // Appended to this function's own copy of the list, so that every run started here reports
        // its keys where reportedKeys reads them. A test that fills in its own PtyProgram has no
        // key file unless it passes the variable itself.
        env.push_back("TERMPROBE_KEYS=" + keyFile);
        PtyProgram p;
        p.program = buildPath("termprobe");
        p.args = args;
        p.workDir = dir;
        p.env = env;
        p.rows = rows;
        p.cols = cols;
        return term.start(p);
    }

    // The steps run left to right and stop at the first failure. The key count alone is not
    // enough, as other rows may still be on their way when it appears; the cell checks need the
    // output to have come to rest.
    bool startAndWaitForScreen(std::vector<std::string> env = {}, std::vector<std::string> args = {}) {
        return startProbe(env, 25, 80, args) && term.waitForText("keys: 0") && term.waitForRest();
    }

    // Sends one key's bytes and waits until termprobe has counted a key.
    bool sendKey(const std::string& bytes) {
        term.send(bytes);
        keysSent++;
        return term.waitForText("keys: " + std::to_string(keysSent));
    }

    // Reads the whole file anew on each call, one entry per line: the code, a blank, and 1 for an
    // extended key or 0 for a character, such as "80 1" or "120 0". A file that does not exist
    // gives an empty list.
    std::vector<std::string> reportedKeys() {
        std::ifstream in(keyFile);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

TEST_F(Probe, ShowsAllCodePage437GlyphsInLightGreyOnBlack) {
    ASSERT_TRUE(startAndWaitForScreen());
    for (int row = 0; row < 16; row++) {
        std::vector<uint32_t> glyphs = codePointsOf(codePageRows[row]);
        // The rows are UTF-8, where a glyph may take several bytes, so the count is taken after
        // decoding. It is asserted because the loop below indexes all sixteen entries.
        ASSERT_EQ(glyphs.size(), 16u);
        for (int col = 0; col < 16; col++) {
            ShownCell c = term.cell(tableRow + row, col);
            EXPECT_EQ(c.glyph, glyphs[static_cast<size_t>(col)]) << "code " << row * 16 + col;
            EXPECT_EQ(c.foreground, 7) << "code " << row * 16 + col;
            EXPECT_EQ(c.background, 0) << "code " << row * 16 + col;
            EXPECT_FALSE(c.bold) << "code " << row * 16 + col;
        }
    }
}

TEST_F(Probe, GlyphsNeedNoUtf8LocaleInTheEnvironment) {
    // A name without "=" removes the variable, so LC_CTYPE is unset while the other two name the C
    // locale.
    ASSERT_TRUE(startAndWaitForScreen({"LC_ALL=C", "LANG=C", "LC_CTYPE"}));
    // Rows whose glyphs lie outside ASCII; rows such as the digits and letters would look right
    // even without any UTF-8 output.
    for (int row : {0, 1, 11, 12, 15}) {
        std::vector<uint32_t> glyphs = codePointsOf(codePageRows[row]);
        for (int col = 0; col < 16; col++)
            EXPECT_EQ(term.cell(tableRow + row, col).glyph, glyphs[static_cast<size_t>(col)]) << row * 16 + col;
    }
}

TEST_F(Probe, ControlCodesInATextShowAsGlyphs) {
    ASSERT_TRUE(startAndWaitForScreen());
    // ESC [ 2 J, BEL, BS, CR, LF, Tab and a bar, printed as text: the
    // screen is not cleared and every code is one glyph.
    EXPECT_EQ(term.rowText(controlRow), "←[2J•◘♪◙○|");
    // Screen row 3 holds codes 32 to 47 of the table, the gap, and the chart's digits for
    // background 2. It would be empty if the printed ESC [ 2 J had been carried out.
    EXPECT_EQ(term.rowText(tableRow + 2), " !\"#$%&'()*+,-./    0123456789ABCDEF");
}

TEST_F(Probe, ShowsEveryForegroundOnEveryBackgroundWithSixteenColours) {
    ASSERT_TRUE(startAndWaitForScreen({"TERM=xterm-256color"}));
    const char* digits = "0123456789ABCDEF";
    for (int background = 0; background < 8; background++) {
        for (int foreground = 0; foreground < 16; foreground++) {
            ShownCell c = term.cell(chartRow + background, chartColumn + foreground);
            EXPECT_EQ(c.glyph, static_cast<uint32_t>(digits[foreground]));
            EXPECT_EQ(c.foreground, foreground) << "on " << background;
            EXPECT_EQ(c.background, background) << "under " << foreground;
            EXPECT_FALSE(c.bold);
            EXPECT_FALSE(c.reverse);
        }
    }
}

TEST_F(Probe, WithEightColoursBrightForegroundsAreBold) {
    ASSERT_TRUE(startAndWaitForScreen({"TERM=xterm"}));
    for (int background = 0; background < 8; background++) {
        for (int foreground = 0; foreground < 16; foreground++) {
            // With 64 colour pairs, magenta on magenta (a combination no
            // screen uses) is the terminal's default pair.
            if (background == 5 && (foreground & 7) == 5) continue;
            ShownCell c = term.cell(chartRow + background, chartColumn + foreground);
            // The low three bits are the base colour and bold stands for the fourth: foreground 12
            // must arrive as 4 with bold, foreground 4 as 4 without it. seenForeground puts the
            // two together again and must give 12 and 4.
            EXPECT_EQ(c.foreground, foreground & 7) << foreground << " on " << background;
            EXPECT_EQ(c.bold, foreground >= 8) << foreground << " on " << background;
            EXPECT_EQ(c.seenForeground(), foreground);
            EXPECT_EQ(c.background, background) << foreground << " on " << background;
        }
    }
}

TEST_F(Probe, ClockRunsOnRow24AndTheCursorGoesBackBehindTheEditedText) {
    ASSERT_TRUE(startAndWaitForScreen());
    // Takes the row's text from column 70 to its end, so the row must reach that far. The offset
    // counts bytes and equals the column as long as the cells before it hold one byte each.
    auto clockText = [&] { return term.rowText(clockRow).substr(70); };
    std::string first = clockText();
    ASSERT_EQ(first.size(), 8u) << term.rowText(clockRow);
    EXPECT_EQ(first[2], ':');
    EXPECT_EQ(first[5], ':');
    // Besides showing that the clock runs, waiting for a change means that the time compared below
    // was painted a moment ago.
    ASSERT_TRUE(term.waitUntil([&] { return clockText() != first; }, 3000)) << "the clock stands still";
    // The same local time as the test's own, give or take a second.
    std::time_t now = std::time(nullptr);
    bool matches = false;
    // Four candidate seconds allow for the time between painting and reading: if the test's clock
    // says 12:00:00, anything from 11:59:58 to 12:00:01 passes. Shifting the time_t rather than
    // the seconds field lets localtime_r carry over into minutes and hours.
    for (int delta = -2; delta <= 1; delta++) {
        std::time_t t = now + delta;
        std::tm local{};
        localtime_r(&t, &local);
        // Eight characters and the terminating null; strftime leaves the contents undefined when
        // the result does not fit.
        char text[9];
        std::strftime(text, sizeof text, "%H:%M:%S", &local);
        matches = matches || clockText() == text;
    }
    EXPECT_TRUE(matches) << clockText();
    for (int col = 70; col < 78; col++) {
        EXPECT_EQ(term.cell(clockRow, col).foreground, 7);
        EXPECT_EQ(term.cell(clockRow, col).background, 0);
    }
    // termprobe edits on row 23 with an empty text: column 23.
    ASSERT_TRUE(term.waitForRest());
    // The clock was just painted on row 24, so a cursor left where the painting ended would fail
    // here.
    EXPECT_EQ(term.cursorRow(), 23);
    EXPECT_EQ(term.cursorCol(), 23);
}

TEST_F(Probe, ReportsThePcKeystrokesForWhatAnXtermSends) {
    ASSERT_TRUE(startAndWaitForScreen());
    std::vector<std::string> expected;
    for (const XtermKey& k : xtermKeys) {
        ASSERT_TRUE(sendKey(k.bytes)) << k.name;
        // A character of 0 marks a key that has only a scan code, which is then the code expected,
        // with the flag 1. Any other key is expected by its character with the flag 0.
        bool extended = k.character == 0;
        expected.push_back(std::to_string(extended ? k.scanCode : k.character) + " " + (extended ? "1" : "0"));
    }
    std::vector<std::string> got = reportedKeys();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], expected[i]) << xtermKeys[i].name;
    // This is the report for the last entry of xtermKeys, so the text has to change if another key
    // is put at the end of that table.
    EXPECT_TRUE(term.waitForText("last: code 201 extended 0")) << term.rowText(21);
}

TEST_F(Probe, ALoneEscIsEscAndKeysTypedAheadComeInOrder) {
    ASSERT_TRUE(startAndWaitForScreen());
    ASSERT_TRUE(sendKey(xterm::esc));
    // Five keys in one write, as fast typing or a paste delivers them.
    term.send(std::string("x") + xterm::down +
              "y\x1b"
              "q" +
              xterm::f[2]);
    // The five are x, the down arrow, y, ESC with q, and f[2]. ESC directly followed by q counts
    // as one extended key, reported as "16 1", while the ESC sent by itself is "27 0".
    keysSent += 5;
    ASSERT_TRUE(term.waitForText("keys: " + std::to_string(keysSent)));
    ASSERT_TRUE(sendKey(xterm::esc));
    EXPECT_EQ(reportedKeys(), (std::vector<std::string>{"27 0", "120 0", "80 1", "121 0", "16 1", "60 1", "27 0"}));
}

TEST_F(Probe, ALongPasteLosesNoKey) {
    ASSERT_TRUE(startAndWaitForScreen());
    // More keys than the layer holds at once, with sequences among them.
    std::string paste;
    std::vector<std::string> expected;
    // Every fiftieth key is an arrow, 100 in all among 4900 letters. For example, i = 0 is 'a' and
    // expects "97 0", i = 49 is the arrow and expects "72 1", and i = 50 is 'y' (50 % 26 = 24) and
    // expects "121 0".
    for (int i = 0; i < 5000; i++) {
        if (i % 50 == 49) {
            paste += xterm::up;
            expected.push_back("72 1");
        } else {
            char c = static_cast<char>('a' + i % 26);
            paste += c;
            expected.push_back(std::to_string(static_cast<int>(c)) + " 0");
        }
    }
    term.send(paste);
    ASSERT_TRUE(term.waitForText("keys: 5000", 30000)) << term.rowText(20);
    // Comparing the complete lists also catches keys out of order or doubled, which a count of
    // 5000 could hide.
    EXPECT_EQ(reportedKeys(), expected);
}

TEST_F(Probe, TheCursorStandsOnTheCellThatRowTimes80PlusColumnNames) {
    // Row 23, column 23 + 62 = 85: cell 23 * 80 + 85, which is row 24,
    // column 5.
    ASSERT_TRUE(startAndWaitForScreen({"TERMPROBE_EDIT_LENGTH=62"}));
    EXPECT_TRUE(term.waitUntil([&] { return term.cursorRow() == 24 && term.cursorCol() == 5; }))
        << term.cursorRow() << "," << term.cursorCol();
}

TEST_F(Probe, EndingRestoresTheUsersScreenAndPrintsTheLastWords) {
    // Puts a command line on the emulator's normal screen before the program starts, so that the
    // end of the test can tell whether that screen came back with its contents.
    term.emulate("user$ termprobe\r\n");
    // The argument 5 is the exit code checked below, a value that a plain success or a general
    // failure would not give.
    ASSERT_TRUE(startAndWaitForScreen({}, {"5"}));
    EXPECT_TRUE(term.altScreen());
    EXPECT_FALSE(term.modesRestored()) << "the keyboard should be raw while it runs";
    // In raw mode this byte arrives as a key and raises no SIGINT, so the program ends by itself
    // with an exit code.
    term.send("\x03");
    ASSERT_TRUE(term.waitForExit());
    EXPECT_EQ(term.exitCode(), 5);
    EXPECT_FALSE(term.altScreen());
    EXPECT_TRUE(term.cursorVisible());
    EXPECT_TRUE(term.modesRestored());
    EXPECT_EQ(term.rowText(0), "user$ termprobe");
    EXPECT_EQ(term.rowText(1), "termprobe: Ctrl+C ends, Ctrl+G rings");
    EXPECT_EQ(term.rowText(2), "termprobe: ended by Ctrl+C");
}

TEST_F(Probe, EndingSignalsRestoreTheTerminalAndKillWithTheSameSignal) {
    for (int signalNumber : {SIGTERM, SIGHUP, SIGQUIT}) {
        PtySession session;
        session.emulate("user$ termprobe\r\n");
        PtyProgram p;
        p.program = buildPath("termprobe");
        p.workDir = dir;
        ASSERT_TRUE(session.start(p));
        ASSERT_TRUE(session.waitForText("keys: 0"));
        ASSERT_TRUE(session.altScreen());
        session.kill(signalNumber);
        ASSERT_TRUE(session.waitForExit()) << signalNumber;
        EXPECT_TRUE(session.signalled()) << signalNumber;
        // Whoever waits for the program must see the real signal as the cause of death, not an
        // ordinary exit.
        EXPECT_EQ(session.termSignal(), signalNumber);
        EXPECT_FALSE(session.altScreen()) << signalNumber;
        EXPECT_TRUE(session.cursorVisible()) << signalNumber;
        EXPECT_TRUE(session.modesRestored()) << signalNumber;
        EXPECT_EQ(session.rowText(0), "user$ termprobe") << signalNumber;
        // No last words on this path: the line that the Ctrl+C ending fills with the program's
        // heading stays empty.
        EXPECT_EQ(session.rowText(1), "") << signalNumber;
    }
}

TEST_F(Probe, EverySignalThatEndsTheProgramRestoresTheTerminalFirst) {
    // The signal the program dies of: its own, or for SIGPIPE the hang-up.
    struct Ending {
        int sent;
        int diesOf;
    };
    const Ending endings[] = {{SIGTERM, SIGTERM},     {SIGHUP, SIGHUP},   {SIGQUIT, SIGQUIT},  {SIGINT, SIGINT},
                              {SIGUSR1, SIGUSR1},     {SIGUSR2, SIGUSR2}, {SIGALRM, SIGALRM},  {SIGPIPE, SIGHUP},
                              {SIGVTALRM, SIGVTALRM}, {SIGXCPU, SIGXCPU}, {SIGRTMIN, SIGRTMIN}};
    for (const Ending& e : endings) {
        SCOPED_TRACE(testing::Message() << "signal " << e.sent);
        // One file per signal, so that a rescue left by an earlier round cannot pass for this
        // one's.
        std::string rescueFile = dir + "/rescued-" + std::to_string(e.sent);
        PtySession session;
        session.emulate("user$ termprobe\r\n");
        PtyProgram p;
        p.program = buildPath("termprobe");
        p.workDir = dir;
        p.env = {"TERMPROBE_RESCUE=" + rescueFile};
        ASSERT_TRUE(session.start(p));
        ASSERT_TRUE(session.waitForText("keys: 0"));
        ASSERT_TRUE(session.altScreen());
        // Asserted before the signal is sent, since finding the modes restored afterwards proves
        // nothing unless they had been changed.
        ASSERT_FALSE(session.modesRestored());
        session.kill(e.sent);
        ASSERT_TRUE(session.waitForExit());
        EXPECT_TRUE(session.signalled());
        EXPECT_EQ(session.termSignal(), e.diesOf);
        EXPECT_FALSE(session.altScreen());
        EXPECT_TRUE(session.cursorVisible());
        EXPECT_TRUE(session.modesRestored());
        EXPECT_EQ(session.rowText(0), "user$ termprobe");
        // The whole file must match, and the number in it is the signal the program dies of. For
        // SIGPIPE that is SIGHUP, so the file reads "rescued 1".
        EXPECT_EQ(readBytes(rescueFile), "rescued " + std::to_string(e.diesOf) + "\n")
            << "the rescue, once, after the terminal";
    }
}

TEST_F(Probe, ATerminalThatGoesAwayEndsTheProgramAsAHangUp) {
    // SIGHUP ignored (nohup): the end of the input is the hang-up.
    std::string rescueFile = dir + "/rescued";
    PtyProgram p;
    p.program = buildPath("termprobe");
    p.workDir = dir;
    p.env = {"TERMPROBE_RESCUE=" + rescueFile};
    // An ignored signal stays ignored across exec, unlike one with a handler, so the program
    // starts with SIGHUP ignored.
    p.prepare = [] { signal(SIGHUP, SIG_IGN); };
    ASSERT_TRUE(term.start(p));
    ASSERT_TRUE(term.waitForText("keys: 0"));
    term.hangUp();
    ASSERT_TRUE(term.waitForExit());
    // An ignored signal cannot kill, so this result also shows that the default action was back in
    // place by the time the program died.
    EXPECT_EQ(term.termSignal(), SIGHUP);
    EXPECT_EQ(readBytes(rescueFile), "rescued " + std::to_string(SIGHUP) + "\n");
}

TEST_F(Probe, AControlSequenceOfAnyLengthIsDroppedWhole) {
    ASSERT_TRUE(startAndWaitForScreen());
    std::string endless = "\x1b[";
    // Gives 603 bytes in all: ESC and the bracket, 600 bytes of parameters, and the final A that
    // ends the sequence. Cutting at 400 below falls among the parameters, and the wait for rest
    // lets the first part be read before the remaining 203 bytes come.
    for (int i = 0; i < 300; i++) endless += "1;";
    endless += "A";
    // Longer than any buffer of the layer, in one write and split up.
    term.send(endless + "x");
    keysSent++;
    ASSERT_TRUE(term.waitForText("keys: 1")) << term.rowText(20);
    term.send(endless.substr(0, 400));
    ASSERT_TRUE(term.waitForRest());
    term.send(endless.substr(400) + "y");
    keysSent++;
    ASSERT_TRUE(term.waitForText("keys: 2")) << term.rowText(20);
    ASSERT_TRUE(term.waitForRest());
    // Only x and y are reported: neither an arrow for the final A nor any digit or semicolon as
    // typed text.
    EXPECT_EQ(reportedKeys(), (std::vector<std::string>{"120 0", "121 0"}));
}

TEST_F(Probe, TheBellReachesTheTerminal) {
    ASSERT_TRUE(startAndWaitForScreen());
    // Taken before the key is sent, so that a bell in earlier output does not count.
    size_t mark = term.bytesWritten();
    ASSERT_TRUE(sendKey("\x07"));
    EXPECT_TRUE(term.waitUntil([&] { return term.outputSince(mark).find('\a') != std::string::npos; }));
}

TEST_F(Probe, ShrinkingShowsANoticeAndGrowingRepaintsEverything) {
    ASSERT_TRUE(startAndWaitForScreen());
    // The arguments are rows, then columns, while the notice names columns first.
    term.resize(20, 60);
    ASSERT_TRUE(term.waitForText("Terminal too small: 60 x 20"));
    EXPECT_TRUE(term.screenContains("needs 80 x 25 (columns x rows);")) << term.screenText();
    // Keys typed while the screen cannot be seen are dropped, with one bell.
    size_t mark = term.bytesWritten();
    term.send("k");
    ASSERT_TRUE(term.waitForRest());
    // Sent apart from the first key, with a wait between them, so that the single bell counted
    // below holds across separate reads and not just within one.
    term.send("l");
    ASSERT_TRUE(term.waitForRest());
    std::string whileSmall = term.outputSince(mark);
    EXPECT_EQ(std::count(whileSmall.begin(), whileSmall.end(), '\a'), 1) << whileSmall;
    term.resize(25, 80);
    ASSERT_TRUE(term.waitForText("keys: 0"));
    ASSERT_TRUE(term.waitForRest());
    EXPECT_TRUE(reportedKeys().empty());
    // The two dropped keys were never added to keysSent, so this waits for "keys: 1"; it would
    // fail if either of them had been counted.
    ASSERT_TRUE(sendKey("m"));
    EXPECT_EQ(reportedKeys(), (std::vector<std::string>{"109 0"}));
    EXPECT_FALSE(term.screenContains("Terminal too small"));
    EXPECT_EQ(term.rowText(tableRow + 1), "►◄↕‼¶§▬↨↑↓→←∟↔▲▼    0123456789ABCDEF");
    // Code 255 is blank and the chart ends eight rows above, so the text stops after fifteen
    // glyphs.
    EXPECT_EQ(term.rowText(tableRow + 15), "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■");
    EXPECT_EQ(term.cell(chartRow + 3, chartColumn + 14).foreground, 14);
    EXPECT_EQ(term.cell(chartRow + 3, chartColumn + 14).background, 3);
    EXPECT_EQ(term.rowText(controlRow), "←[2J•◘♪◙○|");
    // A larger terminal: the model at the top left, the same cells.
    term.resize(30, 100);
    ASSERT_TRUE(term.waitForRest());
    EXPECT_EQ(term.rowText(tableRow + 11), "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐");
    EXPECT_EQ(term.rowText(0), "termprobe: Ctrl+C ends, Ctrl+G rings");
}

// Each case names only the fields it changes, and the others keep the defaults of a 25 by 80
// terminal with the environment untouched. The message is compared without its "termprobe: "
// prefix.
struct Refusal {
    const char* name;
    std::vector<std::string> env = {};  // as PtyProgram takes it: NAME=VALUE, or NAME to unset
    int rows = 25;
    int cols = 80;
    const char* message;
};

TEST(Refusals, TooSmallOrUnfitTerminalsEndWithCode1BeforeTheScreenIsTouched) {
    const Refusal refusals[] = {
        {.name = "79 columns",
         .cols = 79,
         .message = "the terminal is 79 x 25 (columns x rows); at least 80 x 25 is needed"},
        {.name = "24 rows",
         .rows = 24,
         .message = "the terminal is 80 x 24 (columns x rows); at least 80 x 25 is needed"},
        {.name = "TERM unset", .env = {"TERM"}, .message = "TERM is not set"},
        {.name = "TERM empty", .env = {"TERM="}, .message = "TERM is not set"},
        {.name = "dumb", .env = {"TERM=dumb"}, .message = "the terminal type \"dumb\" cannot show a full screen"},
        {.name = "unknown",
         .env = {"TERM=no-such-terminal-type"},
         .message = "unknown terminal type \"no-such-terminal-type\""},
        // A type that would clear the screen and start a line of its own:
        // shown inert.
        {.name = "hostile",
         .env = {"TERM=vt\x1b[2J\nrm -rf"},
         .message = "unknown terminal type \"vt?[2J?rm -rf\" (no terminfo description)"},
    };
    for (const Refusal& r : refusals) {
        PtySession term;
        PtyProgram p;
        p.program = buildPath("termprobe");
        p.env = r.env;
        p.rows = r.rows;
        p.cols = r.cols;
        ASSERT_TRUE(term.start(p)) << r.name;
        ASSERT_TRUE(term.waitForExit()) << r.name;
        EXPECT_EQ(term.exitCode(), 1) << r.name;
        // Searched for rather than compared whole, so a case may give just the start of the
        // message. In the last case the ESC and the line feed of the type's name must each come
        // out as a question mark.
        EXPECT_NE(term.output().find(std::string("termprobe: ") + r.message), std::string::npos) << r.name << "\n"
                                                                                                 << term.output();
        // Not a single ESC byte may arrive, which rules out both screen set-up and an escape
        // sequence echoed from the type's name.
        EXPECT_EQ(term.output().find('\x1b'), std::string::npos) << r.name << ": the screen was touched";
        EXPECT_TRUE(term.modesRestored()) << r.name;
    }
}

TEST(Refusals, RedirectedInputOrOutputIsNoTerminal) {
    PtyProgram p;
    p.program = buildPath("termprobe");
    PlainRun run = runWithoutTerminal(p, "q");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("termprobe: needs a terminal"), std::string::npos) << run.err;
}

TEST(Harness, ReadsColoursAndSignalsBack) {
    // The instrument itself, against a plain shell: ANSI red on blue is PC
    // 4 on 1, bright green bold is 10.
    PtySession term;
    PtyProgram p;
    p.program = "/bin/sh";
    // The sleep keeps the shell alive after its answer, so that SIGTERM is what ends it. ANSI
    // numbers have red as 1 and blue as 4, the PC the reverse, while green is 2 in both; bright
    // adds 8.
    p.args = {"-c", "printf 'ab\\033[31;44mX\\033[1;92mY\\033[0m'; read x; echo got$x; sleep 10"};
    ASSERT_TRUE(term.start(p));
    ASSERT_TRUE(term.waitForText("abXY"));
    EXPECT_EQ(term.cell(0, 2).foreground, 4);
    EXPECT_EQ(term.cell(0, 2).background, 1);
    EXPECT_EQ(term.cell(0, 3).foreground, 10);
    EXPECT_TRUE(term.cell(0, 3).bold);
    // The terminal is in its ordinary line mode here, where the carriage return becomes the
    // newline that read waits for. The echo of the typing shows just "hi", so "gothi" can only
    // come from the shell.
    term.send("hi\r");
    ASSERT_TRUE(term.waitForText("gothi"));
    term.kill(SIGTERM);
    ASSERT_TRUE(term.waitForExit());
    EXPECT_EQ(term.termSignal(), SIGTERM);
}

}  // namespace
