#include "terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cp437.h"
#include "platform.h"
#include "terminal_info.h"
#include "terminal_keys.h"
#include "video.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace {

const char* programName = "pxsetup";
volatile sig_atomic_t active = 0;  // the terminal is ours and must be given back
int inputFd = 0;
int outputFd = 1;
termios inputModesBefore;
termios outputModesBefore;

// --- Leaving, from anywhere -------------------------------------------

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

const int endingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
sigset_t guardedSignals;  // held back while ncurses works

struct SignalGuard {
    sigset_t before;
    SignalGuard() { sigprocmask(SIG_BLOCK, &guardedSignals, &before); }
    ~SignalGuard() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

// Gives the terminal back with nothing but async-signal-safe calls.
void restoreTerminalNow() {
    if (!active) return;
    active = 0;
    ssize_t ignored = write(outputFd, leavingBytes, static_cast<size_t>(leavingLength));
    (void)ignored;
    tcsetattr(inputFd, TCSADRAIN, &inputModesBefore);
    tcsetattr(outputFd, TCSADRAIN, &outputModesBefore);
}

// SIGTERM, SIGHUP, SIGQUIT, SIGINT: terminal back, no file written, and
// death by the same signal, so that the parent sees it.
void dieOfSignal(int signalNumber) {
    restoreTerminalNow();
    if (signalRescue != nullptr) {
        void (*rescue)(int) = signalRescue;
        signalRescue = nullptr;
        rescue(signalNumber);
    }
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

// The normal way back: ncurses' own, which also puts its modes back.
void leaveTerminal() {
    if (!active) return;
    SignalGuard guard;
    endwin();
    active = 0;
    tcsetattr(inputFd, TCSADRAIN, &inputModesBefore);
}

void leaveAtExit() { leaveTerminal(); }

// --- Resizing ----------------------------------------------------------

volatile sig_atomic_t resized = 0;
int wakePipe[2] = {-1, -1};  // a signal's way to end a rest at once

void noteResize(int) {
    resized = 1;
    int saved = errno;
    char byte = 0;
    ssize_t ignored = write(wakePipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

bool largeEnough = true;

// --- The screen --------------------------------------------------------

enum ColourMode { sixteenColours, eightColoursBold, noColours };
ColourMode colourMode = noColours;
bool explicitPairs = false;  // pair 0 (the terminal's default colours) unused

// The terminal's colour numbers run red before blue.
const short pcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

int coloursPerGroup() { return colourMode == sixteenColours ? 16 : 8; }

// With only 64 pairs one colour combination must go to pair 0, which stands
// for the terminal's own default colours: magenta on magenta, which no
// screen of the programs uses.
constexpr int magentaOnMagenta = 5 * 8 + COLOR_MAGENTA;

// The colour pair for a terminal foreground index and a PC background.
short pairFor(int foregroundIndex, int background) {
    int index = (background & 7) * coloursPerGroup() + foregroundIndex;
    return static_cast<short>(explicitPairs ? index + 1 : index ^ magentaOnMagenta);
}

void setUpColours() {
    colourMode = noColours;
    if (!has_colors() || start_color() != OK) return;
    if (COLORS >= 16 && COLOR_PAIRS > 16 * 8) {
        colourMode = sixteenColours;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
        colourMode = eightColoursBold;
    } else {
        return;
    }
    int group = coloursPerGroup();
    explicitPairs = COLOR_PAIRS > group * 8;
    // Pair 0 is what ncurses returns to at the end of every update. Made the
    // terminal's default colours (unused by any cell, or with 64 pairs the
    // one combination no screen shows), that return costs the reset alone
    // and sends no colours.
    use_default_colors();
    // Foregrounds by the terminal's numbers, backgrounds by the PC's.
    for (int background = 0; background < 8; background++) {
        for (int foreground = 0; foreground < group; foreground++) {
            short pair = pairFor(foreground, background);
            if (pair == 0) continue;
            init_pair(pair, static_cast<short>(foreground), pcToCurses[background]);
        }
    }
}

// A cell of the model as ncurses draws it.
void cellForCurses(VideoCell cell, cchar_t* out) {
    wchar_t glyph[2] = {static_cast<wchar_t>(cp437Glyph(cell.character)), 0};
    int foreground = cell.attribute & 15;
    int background = (cell.attribute >> 4) & 7;
    attr_t attributes = A_NORMAL;
    short pair = 0;
    if (colourMode == sixteenColours) {
        pair = pairFor((foreground & 8) | pcToCurses[foreground & 7], background);
    } else if (colourMode == eightColoursBold) {
        pair = pairFor(pcToCurses[foreground & 7], background);
        if (foreground & 8) attributes |= A_BOLD;
    } else {
        if (foreground & 8) attributes |= A_BOLD;
        if (background != 0) attributes |= A_REVERSE;
    }
    setcchar(out, glyph, attributes, pair, nullptr);
}

VideoCell shownCells[screenCells];
bool shownValid = false;  // false: every cell is drawn again

void placeCursor() {
    int cell = video.cursorRow * screenColumns + video.cursorColumn;
    if (cell >= screenCells) cell = screenCells - 1;
    wmove(stdscr, cell / screenColumns, cell % screenColumns);
}

// One update of the terminal with the cells changed since the last one.
void showScreen() {
    if (!active || !largeEnough) return;
    SignalGuard guard;
    for (int row = 0; row < screenRows; row++) {
        const VideoCell* cells = video.cells + row * screenColumns;
        VideoCell* shown = shownCells + row * screenColumns;
        bool changed = !shownValid;
        for (int col = 0; col < screenColumns && !changed; col++)
            changed = cells[col].character != shown[col].character || cells[col].attribute != shown[col].attribute;
        if (!changed) continue;
        cchar_t line[screenColumns];
        for (int col = 0; col < screenColumns; col++) {
            cellForCurses(cells[col], &line[col]);
            shown[col] = cells[col];
        }
        mvwadd_wchnstr(stdscr, row, 0, line, screenColumns);
    }
    shownValid = true;
    placeCursor();
    wrefresh(stdscr);
}

void showTooSmallNotice() {
    erase();
    mvaddnstr(0, 0, "Terminal too small:", COLS);
    mvaddnstr(1, 0, "80x25 needed", COLS);
    refresh();
}

void takeNewSize() {
    resized = 0;
    SignalGuard guard;
    winsize size{};
    if (ioctl(outputFd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
    resizeterm(size.ws_row, size.ws_col);
    prepareLeavingBytes();
    largeEnough = size.ws_row >= screenRows && size.ws_col >= screenColumns;
    if (!largeEnough) {
        showTooSmallNotice();
        return;
    }
    erase();
    clearok(curscr, TRUE);
    shownValid = false;
}

// --- The keyboard ------------------------------------------------------

constexpr int byteCapacity = 512;
uint8_t pendingBytes[byteCapacity];
int pendingCount = 0;
long long pendingSinceMs = -1;  // when the bytes at the front began to wait

constexpr int keyCapacity = 256;
KeyStroke keys[keyCapacity];
int keyHead = 0;
int keyCount = 0;

long long monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

[[noreturn]] void inputGone() {
    // The terminal hung up without a SIGHUP reaching us: end the same way.
    dieOfSignal(SIGHUP);
    std::_Exit(128 + SIGHUP);
}

// Moves what the terminal has sent into pendingBytes, without waiting.
void readWaitingBytes() {
    while (pendingCount < byteCapacity) {
        pollfd input{inputFd, POLLIN, 0};
        if (poll(&input, 1, 0) <= 0) return;
        if (!(input.revents & POLLIN)) {
            if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) inputGone();
            return;
        }
        ssize_t n = read(inputFd, pendingBytes + pendingCount, static_cast<size_t>(byteCapacity - pendingCount));
        if (n == 0) inputGone();
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) return;
            inputGone();
        }
        pendingCount += static_cast<int>(n);
    }
}

void decodePendingBytes() {
    while (pendingCount > 0 && keyCount < keyCapacity) {
        bool waitedEnough = pendingSinceMs >= 0 && monotonicMs() - pendingSinceMs >= escapeWaitMs;
        DecodedKey decoded = decodeKey(pendingBytes, pendingCount, waitedEnough);
        if (decoded.used == 0) {
            if (pendingSinceMs < 0) pendingSinceMs = monotonicMs();
            return;
        }
        pendingSinceMs = -1;
        if (decoded.isKey) {
            keys[(keyHead + keyCount) % keyCapacity] = decoded.key;
            keyCount++;
        }
        pendingCount -= decoded.used;
        std::memmove(pendingBytes, pendingBytes + decoded.used, static_cast<size_t>(pendingCount));
    }
}

bool terminalKeyWaiting() {
    if (keyCount == 0) {
        readWaitingBytes();
        decodePendingBytes();
    }
    return keyCount > 0;
}

KeyStroke terminalReadKey() {
    if (keyCount == 0) return KeyStroke{0, 0};
    KeyStroke key = keys[keyHead];
    keyHead = (keyHead + 1) % keyCapacity;
    keyCount--;
    return key;
}

// --- Resting, the clock, the bell ---------------------------------------

int msToNextSecond() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return 1000 - static_cast<int>(now.tv_nsec / 1000000);
}

void terminalRest() {
    if (resized) takeNewSize();
    showScreen();
    if (keyCount > 0) return;
    int timeout = msToNextSecond();
    if (pendingSinceMs >= 0) {
        long long left = escapeWaitMs - (monotonicMs() - pendingSinceMs);
        if (left < timeout) timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd waits[2] = {{inputFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    int ready = poll(waits, 2, timeout);
    if (ready > 0 && (waits[1].revents & POLLIN)) {
        char drain[64];
        ssize_t ignored = read(wakePipe[0], drain, sizeof drain);
        (void)ignored;
    }
    if (resized) {
        takeNewSize();
        showScreen();
    }
}

void terminalBell() {
    if (!active) return;
    SignalGuard guard;
    beep();
}

// --- Last words ----------------------------------------------------------

int rowsToKeep = 0;
char lastWords[4096];
int lastWordsLength = 0;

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

// A row of the model as UTF-8 text, its trailing blanks cut.
void printKeptRow(int row) {
    char text[screenColumns * 4 + 2];
    int length = 0;
    int end = 0;
    for (int col = 0; col < screenColumns; col++) {
        length += utf8Encode(cp437Glyph(video.cells[row * screenColumns + col].character), text + length);
        if (text[length - 1] != ' ') end = length;
    }
    text[end++] = '\n';
    std::fwrite(text, 1, static_cast<size_t>(end), stdout);
}

[[noreturn]] void terminalTerminate(int code) {
    showScreen();
    leaveTerminal();
    for (int row = 0; row < rowsToKeep; row++) printKeptRow(row);
    std::fflush(stdout);
    std::fwrite(lastWords, 1, static_cast<size_t>(lastWordsLength), stderr);
    std::fflush(stderr);
    std::exit(code);
}

// --- Start ---------------------------------------------------------------

bool refuse(const char* message) {
    std::fprintf(stderr, "%s: %s\n", programName, message);
    return false;
}

bool useUtf8() {
    if (std::setlocale(LC_CTYPE, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
    const char* fallbacks[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8"};
    for (const char* name : fallbacks)
        if (std::setlocale(LC_CTYPE, name) && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
    return false;
}

void catchSignals() {
    sigemptyset(&guardedSignals);
    struct sigaction ending {};
    ending.sa_handler = dieOfSignal;
    sigemptyset(&ending.sa_mask);
    for (int s : endingSignals) {
        sigaddset(&ending.sa_mask, s);
        sigaddset(&guardedSignals, s);
    }
    for (int s : endingSignals) sigaction(s, &ending, nullptr);
    struct sigaction resize {};
    resize.sa_handler = noteResize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &resize, nullptr);
    sigaddset(&guardedSignals, SIGWINCH);
}

// Raw keyboard: every byte as typed, CR as CR, no signals from keys, no
// flow control.
void setKeyboardModes() {
    termios modes{};
    if (tcgetattr(inputFd, &modes) != 0) return;
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | BRKINT | PARMRK);
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(inputFd, TCSADRAIN, &modes);
    def_prog_mode();
}

}  // namespace

bool startTerminal(const char* name) {
    programName = name;
    char message[300];
    if (!isatty(inputFd) || !isatty(outputFd))
        return refuse("needs a terminal: its standard input and output must not be redirected");
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == 0)
        return refuse("TERM is not set; set it to the type of your terminal (for example xterm-256color)");
    if (std::strcmp(type, "dumb") == 0)
        return refuse("the terminal type \"dumb\" cannot show a full screen; set TERM to the type of your terminal");
    int describedRows = 0, describedColumns = 0;
    switch (checkTerminalType(type, &describedRows, &describedColumns)) {
        case typeUsable: break;
        case typeUnknown:
            std::snprintf(message, sizeof message, "unknown terminal type \"%.200s\" (no terminfo description)", type);
            return refuse(message);
        case noTerminfo: return refuse("no terminfo database found");
        case typeCannotAddress:
            std::snprintf(message, sizeof message,
                          "the terminal type \"%.200s\" cannot place the cursor; a full-screen terminal is needed", type);
            return refuse(message);
    }
    winsize size{};
    int rows = describedRows, columns = describedColumns;
    if (ioctl(outputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    }
    if (rows < screenRows || columns < screenColumns) {
        std::snprintf(message, sizeof message,
                      "the terminal is %d x %d (columns x rows); at least 80 x 25 is needed", columns, rows);
        return refuse(message);
    }
    if (!useUtf8()) return refuse("no UTF-8 locale is available (not even C.UTF-8)");

    tcgetattr(inputFd, &inputModesBefore);
    tcgetattr(outputFd, &outputModesBefore);
    if (pipe(wakePipe) != 0) return refuse("cannot set up the terminal");
    fcntl(wakePipe[0], F_SETFL, O_NONBLOCK);
    fcntl(wakePipe[1], F_SETFL, O_NONBLOCK);
    fcntl(wakePipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(wakePipe[1], F_SETFD, FD_CLOEXEC);
    // The real size, not what stale variables may claim.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    catchSignals();  // before ncurses, which then leaves these signals to us

    SignalGuard guard;
    if (newterm(type, stdout, stdin) == nullptr) return refuse("cannot set up the terminal");
    active = 1;
    std::atexit(leaveAtExit);
    raw();
    noecho();
    nonl();
    typeahead(-1);  // every update is drawn whole, keys or not
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    setKeyboardModes();
    setUpColours();
    prepareLeavingBytes();
    // Until its first endwin, ncurses flushes its output at every cursor
    // move, so that an update reaches the terminal in dozens of writes.
    // Leaving and coming back at once puts it into its running state, in
    // which an update is one write.
    endwin();
    refresh();

    platform.keyWaiting = terminalKeyWaiting;
    platform.readKey = terminalReadKey;
    platform.restUntilKeyOrTick = terminalRest;
    platform.timeOfDay = plainPlatform().timeOfDay;  // the local time of the system
    platform.bell = terminalBell;
    platform.terminate = terminalTerminate;
    platform.keepRowsAtExit = keepRows;
    platform.sayAtExit = sayLater;
    largeEnough = true;
    shownValid = false;
    return true;
}
