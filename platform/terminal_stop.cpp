// Giving the real terminal back, by one way whatever ends the program's
// hold on it (the end of the program, its exit, a signal that ends it, a
// stop for the shell): the bytes that give the screen back, then the
// terminal's modes as they were. Then the program's last words: the rows
// of the screen it keeps and the lines it asked to say at its end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/terminal_parts.h"
#include "platform/video.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace {

volatile sig_atomic_t active = 0;  // the terminal is ours and must be given back

// What a dying program writes to give the screen back (attributes off,
// cursor shown, the user's screen), prepared while it is safe to do so.
char leavingBytes[256];
int leavingLength = 0;

void addLeavingBytes(const char* capability) {
    if (capability == nullptr || capability == reinterpret_cast<const char*>(-1)) return;
    int n = static_cast<int>(std::strlen(capability));
    if (leavingLength + n >= static_cast<int>(sizeof leavingBytes)) return;
    std::memcpy(leavingBytes + leavingLength, capability, static_cast<size_t>(n));
    leavingLength += n;
}

void leaveAtExit() { giveTerminalBack(leavingForGood, monotonicMs() + momentMs); }

// --- Last words ----------------------------------------------------------

int rowsToKeep = 0;
char lastWords[4096];
int lastWordsLength = 0;

// A row of the model as UTF-8 text, its trailing blanks cut.
void printKeptRow(int row, long long deadline) {
    char text[screenColumns * 4 + 2];
    int length = 0;
    int end = 0;
    for (int col = 0; col < screenColumns; col++) {
        length += utf8Encode(cp437Glyph(video.cells[row * screenColumns + col].character), text + length);
        if (text[length - 1] != ' ') end = length;
    }
    text[end++] = '\n';
    sendBefore(text, static_cast<size_t>(end), deadline);
}

}  // namespace

bool terminalActive() { return active != 0; }

void terminalTaken() {
    active = 1;
    std::atexit(leaveAtExit);
}

void prepareLeavingBytes() {
    leavingLength = 0;
    // CAN ends any escape sequence that a signal may have cut in half.
    addLeavingBytes("\x18");
    addLeavingBytes(tigetstr("sgr0"));
    addLeavingBytes(tigetstr("cnorm"));
    const char* cup = tigetstr("cup");
    if (LINES > 0 && cup != nullptr && cup != reinterpret_cast<const char*>(-1))
        addLeavingBytes(tiparm(cup, LINES - 1, 0));
    addLeavingBytes(tigetstr("rmcup"));
}

void giveTerminalBack(Leaving how, long long deadline) {
    if (!active) return;
    if (how == leavingInHaste) {
        sendBefore(leavingBytes, static_cast<size_t>(leavingLength), deadline);
    } else {
        {
            SignalGuard guard;
            endwin();
        }
        sendOutputBefore(deadline);
    }
    setModesBefore();
    if (how != leavingForTheShell) active = 0;
}

void keepRows(int rows) { rowsToKeep = rows < 0 ? 0 : rows > screenRows ? screenRows : rows; }

void sayLater(const char* line) {
    int room = static_cast<int>(sizeof lastWords) - lastWordsLength - 1;  // one for the newline
    if (room <= 0) return;
    int n = static_cast<int>(std::strlen(line));
    if (n > room) n = room;
    std::memcpy(lastWords + lastWordsLength, line, static_cast<size_t>(n));
    lastWordsLength += n;
    lastWords[lastWordsLength++] = '\n';
}

void terminalTerminate(int code) {
    showScreen();
    long long deadline = monotonicMs() + momentMs;
    giveTerminalBack(leavingForGood, deadline);
    for (int row = 0; row < rowsToKeep; row++) printKeptRow(row, deadline);
    if (standardErrorIsTerminal()) {
        sendBefore(lastWords, static_cast<size_t>(lastWordsLength), deadline);
    } else {
        std::fwrite(lastWords, 1, static_cast<size_t>(lastWordsLength), stderr);
        std::fflush(stderr);
    }
    std::exit(code);
}
