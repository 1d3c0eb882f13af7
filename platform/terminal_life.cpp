// The life of the real terminal: taking it over at start (or refusing, with
// a message, before anything reaches the screen), the signals that end the
// program, stop it or change the size, and every way out, which leaves the
// terminal as it was and then says the program's last words. The terminal's
// modes are the program's own business (ncurses writes into a pipe, see
// terminal_output.cpp): set at once (TCSANOW), never after waiting for
// output that a terminal which stopped reading would never take.
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/shown_name.h"
#include "platform/cp437.h"
#include "platform/signal_sets.h"
#include "platform/terminal.h"
#include "platform/terminal_info.h"
#include "platform/terminal_parts.h"
#include "platform/video.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace {

const char* programName = "pxsetup";
volatile sig_atomic_t active = 0;  // the terminal is ours and must be given back
termios inputModesBefore;
termios outputModesBefore;
termios programModes;            // the keyboard raw, no CR added to LF
bool outputIsInput = false;      // standard input and output are one terminal

// The most that leaving waits for a terminal that does not take its bytes.
constexpr int momentMs = 300;

bool sameTerminal(int first, int second) {
    struct stat a {}, b {};
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) &&
           a.st_rdev == b.st_rdev;
}

// Raw keyboard: every byte as typed, CR as CR, no echo, no signals from
// keys, no flow control, no flush on an interrupt. On output LF is only LF
// and tabs are the terminal's own (ncurses moves the cursor with both).
void makeProgramModes() {
    programModes = inputModesBefore;
    programModes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | BRKINT | PARMRK);
    programModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    programModes.c_lflag |= NOFLSH;
    programModes.c_cc[VMIN] = 1;
    programModes.c_cc[VTIME] = 0;
    if (outputIsInput) programModes.c_oflag &= ~static_cast<tcflag_t>(ONLCR | TABDLY);
}

void setProgramModes() {
    tcsetattr(terminalInput, TCSANOW, &programModes);
    if (outputIsInput) return;
    termios output = outputModesBefore;
    output.c_oflag &= ~static_cast<tcflag_t>(ONLCR | TABDLY);
    tcsetattr(terminalOutput, TCSANOW, &output);
}

// Async-signal-safe.
void setModesBefore() {
    tcsetattr(terminalInput, TCSANOW, &inputModesBefore);
    tcsetattr(terminalOutput, TCSANOW, &outputModesBefore);
}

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

// The ending signals sent from outside (signal_sets.h) are held back while
// ncurses works; the faults of the program itself cannot wait.
const int faultSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
sigset_t guardedSignals;  // held back while ncurses works

// Gives the terminal back with nothing but async-signal-safe calls; what
// the terminal does not take before the deadline is dropped.
void restoreTerminalNow(long long deadline) {
    if (!active) return;
    active = 0;
    sendBefore(leavingBytes, static_cast<size_t>(leavingLength), deadline);
    setModesBefore();
}

// The normal way back: ncurses' own bytes, then the modes as they were.
void leaveTerminal(long long deadline) {
    if (!active) return;
    {
        SignalGuard guard;
        endwin();
    }
    sendOutputBefore(deadline);
    setModesBefore();
    active = 0;
}

void leaveAtExit() { leaveTerminal(monotonicMs() + momentMs); }

// --- What a rescue says ------------------------------------------------

// The rescue of a dying program writes its line to standard error before
// the terminal is given back, and the terminal may have stopped reading:
// while it runs, a standard error that is the terminal is a pipe that
// never waits, passed on once the terminal is the user's again.
int rescueWords[2] = {-1, -1};
int standardError = -1;  // the terminal, as standard error was

void prepareRescueWords() {
    if (!sameTerminal(STDERR_FILENO, terminalOutput)) return;
    standardError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (standardError < 0 || pipe2(rescueWords, O_NONBLOCK | O_CLOEXEC) != 0) rescueWords[0] = rescueWords[1] = -1;
}

void rescueQuietly(void (*rescue)(int), int signalNumber) {
    bool caught = active && rescueWords[1] >= 0 && dup2(rescueWords[1], STDERR_FILENO) == STDERR_FILENO;
    rescue(signalNumber);
    if (caught) dup2(standardError, STDERR_FILENO);
}

void passOnRescueWords(long long deadline) {
    if (rescueWords[0] < 0) return;
    char words[1024];
    ssize_t n;
    while ((n = read(rescueWords[0], words, sizeof words)) > 0)
        if (!sendBefore(words, static_cast<size_t>(n), deadline)) return;
}

// --- The size --------------------------------------------------------------

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;  // back in the foreground after a stop
volatile sig_atomic_t stopAsked = 0;  // SIGTSTP: to the shell until SIGCONT
bool largeEnough = true;
int describedRows = 0;      // the size that terminfo states for the type
int describedColumns = 0;
int environmentRows = 0;    // LINES and COLUMNS as the program found them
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

void noteResize(int) {
    resized = 1;
    wakeTheRest();
}

void noteContinued(int) {
    continued = 1;
    resized = 1;
    wakeTheRest();
}

void noteStop(int) {
    stopAsked = 1;
    wakeTheRest();
}

void catchToNote(int signalNumber, void (*note)(int));

// A stop asked for: the terminal given back as at the end, then stopped by
// SIGTSTP's own action; SIGCONT brings the program back here, and the next
// update takes the terminal again.
void stopForTheShell() {
    stopAsked = 0;
    {
        SignalGuard guard;
        endwin();
    }
    sendOutputBefore(monotonicMs() + momentMs);
    setModesBefore();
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
    SignalGuard guard;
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
    resizeterm(rows, columns);
    prepareLeavingBytes();
    largeEnough = rows >= screenRows && columns >= screenColumns;
    if (!largeEnough) {
        showTooSmallNotice(rows, columns);
        return;
    }
    erase();
    repaintFromBlank();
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

[[noreturn]] void terminalTerminate(int code) {
    showScreen();
    long long deadline = monotonicMs() + momentMs;
    leaveTerminal(deadline);
    for (int row = 0; row < rowsToKeep; row++) printKeptRow(row, deadline);
    if (standardError >= 0) {
        sendBefore(lastWords, static_cast<size_t>(lastWordsLength), deadline);
    } else {
        std::fwrite(lastWords, 1, static_cast<size_t>(lastWordsLength), stderr);
        std::fflush(stderr);
    }
    std::exit(code);
}

void terminalBell() {
    if (!active) return;
    {
        SignalGuard guard;
        beep();
    }
    sendOutput();
}

// --- Start ---------------------------------------------------------------

bool refuse(const char* message) {
    std::fprintf(stderr, "%s: %s\n", programName, message);
    return false;
}

// A refusal that names the terminal type: TERM is anyone's text, and its
// control codes show as '?' (at most 200 bytes of it).
bool refuseType(const char* before, const char* type, const char* after) {
    std::fprintf(stderr, "%s: %s\"", programName, before);
    size_t length = std::strlen(type);
    writeShownText(stderr, type, length < 200 ? length : 200);
    std::fprintf(stderr, "\"%s\n", after);
    return false;
}

bool useUtf8() {
    if (std::setlocale(LC_CTYPE, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
    const char* fallbacks[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8"};
    for (const char* name : fallbacks)
        if (std::setlocale(LC_CTYPE, name) && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
    return false;
}

// Takes the signal over unless it was ignored when the program started
// (nohup) or someone else catches it (a sanitizer's fault handler).
void catchIfDefault(int signalNumber, const struct sigaction& action) {
    struct sigaction before {};
    if (sigaction(signalNumber, nullptr, &before) != 0) return;
    if (before.sa_handler != SIG_DFL || (before.sa_flags & SA_SIGINFO) != 0) return;
    sigaction(signalNumber, &action, nullptr);
}

// A signal that only notes that something happened (a new size, a return
// to the foreground), for the next rest to act on.
void catchToNote(int signalNumber, void (*note)(int)) {
    struct sigaction noting {};
    noting.sa_handler = note;
    sigemptyset(&noting.sa_mask);
    noting.sa_flags = SA_RESTART;
    sigaction(signalNumber, &noting, nullptr);
    sigaddset(&guardedSignals, signalNumber);
}

void catchSignals() {
    sigemptyset(&guardedSignals);
    struct sigaction ending {};
    ending.sa_handler = dieOfSignal;
    sigemptyset(&ending.sa_mask);
    addEndingSignals(ending.sa_mask);
    addEndingSignals(guardedSignals);
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++) {
        sigaddset(&ending.sa_mask, s);
        sigaddset(&guardedSignals, s);
    }
    for (int s : faultSignals) sigaddset(&ending.sa_mask, s);
    for (int i = 0; i < endingSignalCount; i++) catchIfDefault(endingSignals[i], ending);
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++) catchIfDefault(s, ending);
    for (int s : faultSignals) catchIfDefault(s, ending);

    catchToNote(SIGWINCH, noteResize);
    catchToNote(SIGCONT, noteContinued);
    // A stop asked for from outside (the keys send none); left alone when
    // it was ignored at the start.
    struct sigaction stop {};
    if (sigaction(SIGTSTP, nullptr, &stop) == 0 && stop.sa_handler == SIG_DFL) catchToNote(SIGTSTP, noteStop);
}

// ncurses set up on the type, writing into its pipe; the terminal in the
// program's modes.
bool takeTerminal(const char* type, int rows, int columns) {
    SignalGuard guard;
    if (newterm(type, screenOutput(), stdin) == nullptr) return false;
    active = 1;
    std::atexit(leaveAtExit);
    unsetenv("LINES");
    unsetenv("COLUMNS");
    if (LINES != rows || COLS != columns) resizeterm(rows, columns);
    learnTerminfoKeys();
    // ncurses' idea of the modes; the terminal's own are set here.
    raw();
    noecho();
    nonl();
    typeahead(-1);  // every update is drawn whole, keys or not
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    setProgramModes();
    setUpColours();
    prepareLeavingBytes();
    refresh();
    return true;
}

}  // namespace

bool terminalActive() { return active != 0; }

bool terminalLargeEnough() { return largeEnough; }

SignalGuard::SignalGuard() { sigprocmask(SIG_BLOCK, &guardedSignals, &before); }

SignalGuard::~SignalGuard() { sigprocmask(SIG_SETMASK, &before, nullptr); }

// A signal that ends the program: the program's rescue first, before
// anything is written to a terminal that may have stopped reading, then the
// terminal back (a moment at most), and death by the same signal, so that
// the parent sees it. SIGPIPE counts as the hang-up of the terminal.
void dieOfSignal(int signalNumber) {
    // From here no other ending signal cuts the rescue short (a hang-up
    // read from the keyboard comes here outside any handler, and the
    // shell's SIGHUP follows it).
    sigprocmask(SIG_BLOCK, &guardedSignals, nullptr);
    if (signalNumber == SIGPIPE) signalNumber = SIGHUP;
    if (signalRescue != nullptr) {
        void (*rescue)(int) = signalRescue;
        signalRescue = nullptr;
        rescueQuietly(rescue, signalNumber);
    }
    long long deadline = monotonicMs() + momentMs;
    restoreTerminalNow(deadline);
    passOnRescueWords(deadline);
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

bool takeSizeChange() {
    if (stopAsked) stopForTheShell();
    if (!resized) return false;
    takeNewSize();
    sendOutput();
    return true;
}

bool startTerminal(const char* name) {
    programName = name;
    char message[300];
    if (!isatty(terminalInput) || !isatty(terminalOutput))
        return refuse("needs a terminal: its standard input and output must not be redirected");
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == 0)
        return refuse("TERM is not set; set it to the type of your terminal (for example xterm-256color)");
    if (std::strcmp(type, "dumb") == 0)
        return refuse("the terminal type \"dumb\" cannot show a full screen; set TERM to the type of your terminal");
    switch (checkTerminalType(type, &describedRows, &describedColumns)) {
        case typeUsable: break;
        case typeUnknown: return refuseType("unknown terminal type ", type, " (no terminfo description)");
        case noTerminfo: return refuse("no terminfo database found");
        case typeCannotAddress:
            return refuseType("the terminal type ", type, " cannot place the cursor; a full-screen terminal is needed");
    }
    environmentRows = positiveNumber(std::getenv("LINES"));
    environmentColumns = positiveNumber(std::getenv("COLUMNS"));
    int rows = 0, columns = 0;
    readSize(&rows, &columns);
    if (rows < screenRows || columns < screenColumns) {
        std::snprintf(message, sizeof message,
                      "the terminal is %d x %d (columns x rows); at least 80 x 25 is needed", columns, rows);
        return refuse(message);
    }
    if (!useUtf8()) return refuse("no UTF-8 locale is available (not even C.UTF-8)");

    tcgetattr(terminalInput, &inputModesBefore);
    tcgetattr(terminalOutput, &outputModesBefore);
    outputIsInput = sameTerminal(terminalInput, terminalOutput);
    makeProgramModes();
    if (!startInput() || !startOutput()) return refuse("cannot set up the terminal");
    prepareRescueWords();
    // ncurses takes its size from LINES and COLUMNS before all else: they
    // hold the size checked, so that it is the size drawn.
    char number[16];
    std::snprintf(number, sizeof number, "%d", rows);
    setenv("LINES", number, 1);
    std::snprintf(number, sizeof number, "%d", columns);
    setenv("COLUMNS", number, 1);
    catchSignals();  // before ncurses, which then leaves these signals to us
    if (!takeTerminal(type, rows, columns)) return refuse("cannot set up the terminal");
    sendOutput();

    platform.keyWaiting = terminalKeyWaiting;
    platform.readKey = terminalReadKey;
    platform.restUntilKeyOrTick = terminalRest;
    platform.timeOfDay = plainPlatform().timeOfDay;  // the local time of the system
    platform.bell = terminalBell;
    platform.terminate = terminalTerminate;
    platform.keepRowsAtExit = keepRows;
    platform.sayAtExit = sayLater;
    platform.showNow = showScreen;
    repaintTerminal = repaintFromBlank;
    largeEnough = true;
    forgetShownCells();
    return true;
}
