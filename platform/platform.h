// The services the programs take from the machine: keyboard, time of day,
// the bell and the end of the program. On the PC these were BIOS and DOS
// calls; here they are a record of functions that the real terminal fills
// in for pxsetup and that tests fill in with a scripted keyboard and clock.
// The text screen itself lives in video.h.
#pragma once
#include <cstdint>

struct KeyStroke {
    uint8_t character;  // 0 for an extended key
    uint8_t scanCode;
};

struct TimeOfDay {
    int hour;    // 0 to 23
    int minute;  // 0 to 59
    int second;  // 0 to 59
};

struct Platform {
    // Is a keystroke waiting? Never waits and never removes it.
    bool (*keyWaiting)();
    // Removes the next keystroke, in the order typed. Only called after
    // keyWaiting said yes.
    KeyStroke (*readKey)();
    // Called by a wait loop between two empty polls: shows the screen and
    // rests until a key arrives or the next second of the clock begins.
    void (*restUntilKeyOrTick)();
    TimeOfDay (*timeOfDay)();
    // Sounds the bell.
    void (*bell)();
    // Ends the program with the exit code; does not return.
    void (*terminate)(int code);
    // Asks that the top rows of the screen stay readable on the user's
    // terminal after the program has ended (its last words).
    void (*keepRowsAtExit)(int rows);
    // A line for standard error, shown once the terminal is the user's
    // again (at the end of the program).
    void (*sayAtExit)(const char* line);
    // Shows the screen as it stands now, before work that may take a while
    // (a wait for a key shows it anyway).
    void (*showNow)();
};

// The services in force. At start they are those of a program without a
// terminal: no keys, the system clock, a silent bell, a plain exit.
extern Platform platform;

// The services of a program without a terminal (what platform starts as).
Platform plainPlatform();

// Set by the program, called by the terminal from the handler of a signal
// that ends the program (once, after the terminal has been given back and
// before the program dies of the signal). Only async-signal-safe work may be
// done here: the editor writes the settings that were not saved yet.
extern void (*signalRescue)(int signalNumber);
