// The size of the real terminal: the one size that is both checked and
// drawn, the signals that say it changed (SIGWINCH) or that the program is
// back in the foreground (SIGCONT), and the stop that a SIGTSTP from
// outside asks for, which hands the terminal to the shell until then. A
// terminal below the screen's size shows what it needs instead of the
// screen; after a stop the screen is drawn anew over whatever the shell
// wrote.
#include <signal.h>
#include <sys/ioctl.h>

#include <cstdlib>

#include "platform/terminal/terminal_parts.h"
#include "platform/video.h"

namespace {

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;  // back in the foreground after a stop
volatile sig_atomic_t stopAsked = 0;  // SIGTSTP: to the shell until SIGCONT
int describedRows = 0;                // the size that terminfo states for the type
int describedColumns = 0;
int environmentRows = 0;  // LINES and COLUMNS as the program found them
int environmentColumns = 0;

int positiveNumber(const char* text) {
    if (text == nullptr) return 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    return end != text && *end == 0 && value > 0 && value < 10000 ? static_cast<int>(value) : 0;
}

// The one size that is both checked and drawn: what the terminal reports,
// else LINES and COLUMNS, else what terminfo states.
void readSize(int* rows, int* columns) {
    winsize size{};
    if (ioctl(terminalOutput, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        *rows = size.ws_row;
        *columns = size.ws_col;
        return;
    }
    *rows = environmentRows > 0 ? environmentRows : describedRows;
    *columns = environmentColumns > 0 ? environmentColumns : describedColumns;
}

void noteResize(int) { resized = 1; }

void noteContinued(int) {
    continued = 1;
    resized = 1;
}

void noteStop(int) { stopAsked = 1; }

// A stop asked for: the terminal given back as at the end, then stopped by
// SIGTSTP's own action; SIGCONT brings the program back here, and the next
// update takes the terminal again.
void stopForTheShell() {
    stopAsked = 0;
    giveTerminalBack(leavingForTheShell, monotonicMs() + momentMs);
    signal(SIGTSTP, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(SIGTSTP);
    catchToNote(SIGTSTP, noteStop);
    continued = 1;
    resized = 1;
}

void takeNewSize() {
    resized = 0;
    if (continued) {
        // The shell had the terminal meanwhile: our modes again, and the
        // screen drawn anew over whatever it wrote.
        continued = 0;
        setProgramModes();
        repaintFromBlank();
    }
    int rows = 0, columns = 0;
    readSize(&rows, &columns);
    if (rows <= 0 || columns <= 0) return;
    screenSize(rows, columns);
    prepareLeavingBytes();
    if (!screenFits()) {
        showTooSmallNotice(rows, columns);
        return;
    }
    repaintFromBlank();
}

}  // namespace

void readStartingSize(int typeRows, int typeColumns, int* rows, int* columns) {
    describedRows = typeRows;
    describedColumns = typeColumns;
    environmentRows = positiveNumber(std::getenv("LINES"));
    environmentColumns = positiveNumber(std::getenv("COLUMNS"));
    readSize(rows, columns);
}

void catchSizeSignals() {
    catchToNote(SIGWINCH, noteResize);
    catchToNote(SIGCONT, noteContinued);
    // A stop asked for from outside (the keys send none); left alone when
    // it was ignored at the start.
    struct sigaction stop {};
    if (sigaction(SIGTSTP, nullptr, &stop) == 0 && stop.sa_handler == SIG_DFL) catchToNote(SIGTSTP, noteStop);
}

bool takeSizeChange() {
    if (stopAsked) stopForTheShell();
    if (!resized) return false;
    takeNewSize();
    sendOutput();
    return true;
}
