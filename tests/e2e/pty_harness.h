// The end-to-end harness: runs a program on a pseudo-terminal whose other
// end is a terminal emulator (libvterm), as a user's xterm would be.
//
//   PtySession term;
//   ASSERT_TRUE(term.start({.program = buildPath("pxsetup"), .workDir = dir}));
//   ASSERT_TRUE(term.waitForText("Create <Y>es <N>o ?"));
//   term.send("y");                        // bytes as the keyboard sends them
//   term.send(xterm::down);                // "\x1b[B", see namespace xterm
//   ASSERT_TRUE(term.waitForRest());       // the key read, the screen drawn
//   EXPECT_EQ(term.rowText(0), "...");     // UTF-8, trailing blanks cut
//   ShownCell c = term.cell(3, 20);        // glyph, PC colours, bold
//   EXPECT_EQ(c.glyph, cp437Glyph(0xC9)); EXPECT_EQ(c.foreground, 14);
//   term.send(xterm::esc);
//   ASSERT_TRUE(term.waitForExit());
//   EXPECT_EQ(term.exitCode(), 0);
//   EXPECT_FALSE(term.altScreen());        // the user's screen is back
//
// Every wait ends as soon as what it waits for holds; its bound (default
// 5 s) only guards against a program that never gets there, and the wait
// then returns false.
// While waiting the harness keeps reading what the program writes, so the
// program never blocks on a full terminal. The session kills its program
// (SIGKILL) when it goes out of scope.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/text/cp437.h"           // cp437Glyph(code): the glyph a code must show as
#include "tests/support/temp_directory.h"  // makeTempDir(), removeTempDir(dir): a scratch directory
#include "tests/support/xterm_keys.h"      // xterm::down, xterm::f[7]: the keys as an xterm sends them

struct PtyProgram {
    std::string program{};            // path of the executable
    std::vector<std::string> args{};  // arguments after argv[0]
    std::string workDir{};            // empty: the test's current directory
    // "NAME=value" sets, "NAME" alone removes. The child starts from the
    // test's environment with TERM=xterm-256color and without LINES and
    // COLUMNS; these changes come on top.
    std::vector<std::string> env{};
    int rows = 25;
    int cols = 80;
    // The pseudo-terminal reports no size (0 x 0), as some terminals and
    // serial lines do; the emulator is still rows x cols.
    bool sizeUnknown = false;
    // Run in the child just before the program starts (after the change of
    // directory): limits, umask, another user.
    std::function<void()> prepare{};
};

// One cell as the emulator shows it.
struct ShownCell {
    uint32_t glyph;  // Unicode code point; an empty cell is U+0020
    int foreground;  // PC colour 0..15 (indexed 8..15 give 8..15); default 7
    int background;  // PC colour 0..15; default 0
    bool bold;
    bool reverse;
    bool underline;
    // The colour the eye sees: foreground 0..7 drawn bold counts as bright.
    int seenForeground() const { return bold && foreground < 8 ? foreground + 8 : foreground; }
};

struct PtySession {
    PtySession();
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Starts the program on a fresh pseudo-terminal of rows x cols in a
    // cooked, echoing mode (as a shell leaves it). False if it cannot start.
    bool start(const PtyProgram& program);
    // Bytes as a terminal's keyboard sends them.
    void send(const std::string& bytes);
    // Feeds bytes straight into the emulator, as if something had written
    // them before the program: e.g. a "user's screen" to find again later.
    void emulate(const std::string& bytes);
    // Changes the terminal size; the program gets SIGWINCH.
    void resize(int rows, int cols);

    // Reads the program's output until done() holds (true) or the time
    // runs out (false). done() is also tried once before any reading.
    bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
    // Until the UTF-8 text appears anywhere on one row of the screen.
    bool waitForText(const std::string& text, int timeoutMs = 5000);
    // Until the program rests: it has read every byte sent to it, the
    // terminal has shown everything it wrote, and it sleeps waiting for
    // its terminal (the next key, the next second of a clock). After a key
    // with a visible effect, wait for that effect first; a key that must
    // show nothing is then known to have been read and handled. A lone Esc
    // is only told from the start of a key sequence by the pause after it,
    // which a rest does not wait for (see pause()).
    bool waitForRest(int timeoutMs = 5000);
    // While the harness does not read (setReading(false)), where a rest
    // cannot be told by the output: has the program read every byte sent
    // and does it sleep waiting for its terminal? What it wrote may still
    // wait in the terminal's queue.
    bool takenEveryKey();
    // Is the program's output held up: the terminal's queue takes no more
    // of it (the harness not reading), and the program sleeps, in a write
    // or waiting until its terminal takes more?
    bool outputHeldUp();
    // Until the program has written nothing for quietMs: for a benchmark's
    // timing; a test waits for what it expects instead.
    bool waitForQuiet(int quietMs = 100, int timeoutMs = 5000);
    // Reads the program's output for ms: the pause a typist or a slow line
    // makes between two keys, which is part of what a terminal sends.
    void pause(int ms);
    // Until the program has ended (output still read to its end).
    bool waitForExit(int timeoutMs = 5000);

    ShownCell cell(int row, int col) const;
    std::string rowText(int row) const;  // UTF-8, trailing blanks cut
    std::string screenText() const;      // every row, each ending in '\n'
    bool screenContains(const std::string& text) const;
    int cursorRow() const;
    int cursorCol() const;
    bool cursorVisible() const;
    bool altScreen() const;  // the program's own screen (?1049h) is up
    int rows() const;
    int cols() const;

    // Everything the program wrote, and its length; a mark is a length.
    const std::string& output() const;
    size_t bytesWritten() const;
    std::string outputSince(size_t mark) const;

    // Terminal modes of the pseudo-terminal now and as they were when the
    // program started; modesRestored() compares the ones a program changes
    // (echo, canonical mode, signals, CR/NL translation, output processing).
    termios modesNow() const;
    termios modesAtStart() const;
    bool modesRestored() const;

    // With false the harness stops reading what the program writes, as a
    // suspended terminal or a stalled link does: the program's output fills
    // the terminal's queue. Waits still run out and see the program end;
    // send() writes only what the input queue takes. True reads again.
    void setReading(bool reading);

    void kill(int signal);
    // Closes the terminal's side, as a terminal window closed or a dropped
    // line does: the program reads the end of its input.
    void hangUp();
    bool running();
    bool exited() const;     // ended by exit()
    int exitCode() const;    // -1 unless exited()
    bool signalled() const;  // ended by a signal
    int termSignal() const;  // 0 unless signalled()
    pid_t pid() const;

    // Internal state (libvterm, file descriptors); not for tests.
    struct Inside;
    Inside* inside;
};

// Running a program without a terminal: stdin from the given text (a pipe),
// stdout and stderr caught. The environment as for PtyProgram.
struct PlainRun {
    int exitCode = -1;  // -1 when it did not exit normally
    int termSignal = 0;
    std::string out;
    std::string err;
};
PlainRun runWithoutTerminal(const PtyProgram& program, const std::string& input = "", int timeoutMs = 5000);

// Where the built programs are: PX_BUILD_DIR/name.
std::string buildPath(const std::string& name);
