// What the files of the real terminal's edge ask of one another, from the
// bottom up: each file calls only the ones listed before it, and keeps its
// own state. terminal_output.cpp how bytes reach the terminal and
// terminal_modes.cpp its modes; terminal_screen.cpp what is drawn, by the
// screen encoder (screen_encoder.h); terminal_stop.cpp the one way the
// terminal is given back and the last words; terminal_signals.cpp the
// signals that end the program and the ones that only note;
// terminal_size.cpp the size and the stops for the shell;
// terminal_input.cpp what is read and the wait for keys or the clock;
// terminal_start.cpp the start, which sets every one of them up. Not for
// the programs: they see only terminal.h and platform.h.
#pragma once
#include <cstddef>

#include "platform/platform.h"
#include "platform/text/screen_encoder.h"

constexpr int terminalInput = 0;   // the keyboard: standard input
constexpr int terminalOutput = 1;  // the screen: standard output

// The most that leaving waits for a terminal that does not take its bytes.
constexpr int momentMs = 300;

// --- terminal_output.cpp --------------------------------------------------

// Milliseconds of a clock that only goes forward (async-signal-safe).
long long monotonicMs();
// Sets up a way in to the terminal that never waits; false when it cannot.
bool startOutput();
// Bytes for the terminal, after what still waits; the terminal sees none
// of them until sendOutput. False when they did not fit and were dropped.
bool queueOutput(const char* bytes, size_t count);
// Passes what waits on to the terminal, as much as it takes now; the rest
// waits for the next call.
void sendOutput();
// Some of what was queued has not reached the terminal yet.
bool outputWaiting();
// What to poll for POLLOUT while output waits; -1 when none does.
int outputWaitHandle();
// Writes the bytes to the terminal, waiting for it until the deadline (of
// monotonicMs) at most; false when it did not take them all. Async-signal-
// safe: the way out of a dying program.
bool sendBefore(const char* bytes, size_t count, long long deadline);
// What still waits, sent before the deadline or dropped: the normal way
// out.
void sendOutputBefore(long long deadline);

// --- terminal_modes.cpp ---------------------------------------------------

// Are the two open files one terminal?
bool sameTerminal(int first, int second);
// Keeps the modes the terminal has now, to give them back, and makes the
// program's from them.
void keepModesBefore();
// The terminal in the program's modes.
void setProgramModes();
// The terminal in the modes it had before the start. Async-signal-safe.
void setModesBefore();

// --- terminal_screen.cpp --------------------------------------------------

// The capabilities of the type, its size included; updates are made from
// here on.
void setUpScreen(const TerminalCapabilities& capabilities);
const TerminalCapabilities& screenCapabilities();
// The terminal's size now, and whether the 80 x 25 screen fits in it.
void screenSize(int rows, int columns);
bool screenFits();
// One update of the terminal with the cells changed since the last one
// (the program's own screen taken first, when it is not up).
void showScreen();
// The terminal was given back: the next update takes its screen again and
// draws on the blank; forGood, no update is made any more.
void screenLeft(bool forGood);
// The next update clears the terminal and draws every cell on the blank
// terminal: after the screen was cleared, outside writes, or a stop.
void repaintFromBlank();
// The terminal's bell.
void ringBell();
// What a terminal smaller than the screen shows instead: its size and the
// size needed.
void showTooSmallNotice(int rows, int columns);

// --- terminal_stop.cpp ----------------------------------------------------

// The terminal is ours from now on: every way out, the program's exit
// included, gives it back.
void terminalTaken();
// Prepares what giving the terminal back in haste writes (for the size
// and type now in force).
void prepareLeavingBytes();
enum Leaving : uint8_t {
    leavingForGood,      // the program is ending: after what waits to be sent
    leavingForTheShell,  // a stop: the same, and the terminal is taken again after it
    leavingInHaste,      // a signal handler: only async-signal-safe calls, the bytes prepared before
};
// The one way back to the user's terminal: the bytes that give the screen
// back, what the terminal does not take before the deadline dropped, then
// the modes it had before the start. Nothing when the terminal is not ours.
void giveTerminalBack(Leaving how, long long deadline);
// When standard error is the terminal, what a rescue writes to it waits
// in a pipe until the terminal is given back.
void prepareRescueWords();
// Runs the program's rescue from a signal handler, what it says to
// standard error held back; and passes that on once the terminal is back.
void runRescue(void (*rescue)(int), int signalNumber);
void passOnRescueWords(long long deadline);
// The services of the end (platform.h): the rows kept on the terminal
// after the end, a line said then, and the end itself.
void keepRows(int rows);
void sayLater(const char* line);
[[noreturn]] void terminalTerminate(int code);

// --- terminal_signals.cpp -------------------------------------------------

// Sets up the way a noted signal ends a rest at once; false when it
// cannot. What to poll for it, and taking what woke it.
bool startWaking();
int wakeHandle();
void takeWakes();
// Catches every signal that ends the program (signal_sets.h, the real-time
// ones and the faults) with dieOfSignal, and starts the set held back on
// the way out anew with them. Before any catchToNote.
void catchEndingSignals();
// A signal that only notes that something happened, for the next rest to
// act on, and ends the rest in progress; held back on the way out too.
void catchToNote(int signalNumber, void (*note)(int));
// Gives the terminal back and ends the program by the signal.
[[noreturn]] void dieOfSignal(int signalNumber);

// --- terminal_size.cpp ----------------------------------------------------

// The size at the start, checked and then drawn: what the terminal
// reports, else LINES and COLUMNS, else the type's own (typeRows and
// typeColumns, from terminfo), which later sizes fall back on as well.
void readStartingSize(int typeRows, int typeColumns, int* rows, int* columns);
// Catches the signals of a new size, of the return to the foreground and
// of a stop asked for from outside.
void catchSizeSignals();
// Takes a size change that a signal reported, and a stop for the shell
// that one asked for; true when the size may have changed.
bool takeSizeChange();

// --- terminal_input.cpp ---------------------------------------------------

void startInput();
bool terminalKeyWaiting();
KeyStroke terminalReadKey();
void terminalRest();
