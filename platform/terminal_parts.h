// What the four files of the real terminal ask of one another. Each file
// keeps its own state: terminal_life.cpp the terminal's start-up, signals,
// size and leaving; terminal_screen.cpp what is drawn; terminal_output.cpp
// how it reaches the terminal; terminal_input.cpp what is read and the
// wait for keys or the clock. Not for the programs: they see only
// terminal.h and platform.h.
#pragma once
#include <signal.h>

#include <cstddef>
#include <cstdio>

#include "platform/platform.h"

constexpr int terminalInput = 0;   // the keyboard: standard input
constexpr int terminalOutput = 1;  // the screen: standard output

// --- terminal_life.cpp ----------------------------------------------------

// The terminal is ours and must be given back.
bool terminalActive();
// The terminal holds at least the 80 x 25 screen.
bool terminalLargeEnough();
// Holds back the signals that the terminal's own handlers catch while
// ncurses works, for as long as the guard lives.
struct SignalGuard {
    sigset_t before;
    SignalGuard();
    ~SignalGuard();
};
// Gives the terminal back and ends the program by the signal.
[[noreturn]] void dieOfSignal(int signalNumber);
// Takes a size change that a signal reported; true when there was one.
bool takeSizeChange();

// --- terminal_screen.cpp --------------------------------------------------

// Chooses how colours reach the terminal and sets up the colour pairs.
void setUpColours();
// One update of the terminal with the cells changed since the last one.
void showScreen();
// The next update draws every cell again.
void forgetShownCells();
// The next update clears the terminal and draws every cell on the blank
// terminal: after the screen was cleared, outside writes, or a stop.
void repaintFromBlank();
// What a terminal smaller than the screen shows instead: its size and the
// size needed.
void showTooSmallNotice(int rows, int columns);

// --- terminal_output.cpp --------------------------------------------------

// Milliseconds of a clock that only goes forward (async-signal-safe).
long long monotonicMs();
// Sets up where ncurses writes and a way in to the terminal that never
// waits; false when it cannot.
bool startOutput();
// Where ncurses writes: the terminal sees none of it until sendOutput.
std::FILE* screenOutput();
// Passes what ncurses wrote on to the terminal, as much as it takes now;
// the rest waits for the next call.
void sendOutput();
// Some of what ncurses wrote has not reached the terminal yet.
bool outputWaiting();
// What to poll for POLLOUT while output waits; -1 when none does.
int outputWaitHandle();
// Writes the bytes to the terminal, waiting for it until the deadline (of
// monotonicMs) at most; false when it did not take them all. Async-signal-
// safe: the way out of a dying program.
bool sendBefore(const char* bytes, size_t count, long long deadline);
// What ncurses wrote and what still waits, sent before the deadline or
// dropped: the normal way out.
void sendOutputBefore(long long deadline);

// --- terminal_input.cpp ---------------------------------------------------

// Sets up the way a signal ends a rest at once; false when it cannot.
bool startInput();
// Ends the rest in progress, from a signal handler.
void wakeTheRest();
bool terminalKeyWaiting();
KeyStroke terminalReadKey();
void terminalRest();
