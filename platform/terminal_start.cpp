// Taking the real terminal over at start, or refusing with a message before
// anything reaches the screen; the terminal's modes, the program's and the
// ones it found; and the services of platform.h that the terminal fills in.
// The modes are the program's own business (its output waits in a queue of
// its own, see terminal_output.cpp): set at once (TCSANOW), never after
// waiting for output that a terminal which stopped reading would never
// take.
#include <langinfo.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/shown_name.h"
#include "platform/terminal.h"
#include "platform/terminal_info.h"
#include "platform/terminal_parts.h"
#include "platform/video.h"

namespace {

const char* programName = "pxsetup";
termios inputModesBefore;
termios outputModesBefore;
termios programModes;        // the keyboard raw, no CR added to LF
bool outputIsInput = false;  // standard input and output are one terminal

// Raw keyboard: every byte as typed, CR as CR, no echo, no signals from
// keys, no flow control, no flush on an interrupt. On output LF is only LF
// and tabs are the terminal's own (the encoder moves the cursor with LF).
void makeProgramModes() {
    programModes = inputModesBefore;
    programModes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | BRKINT | PARMRK);
    programModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    programModes.c_lflag |= NOFLSH;
    programModes.c_cc[VMIN] = 1;
    programModes.c_cc[VTIME] = 0;
    if (outputIsInput) programModes.c_oflag &= ~static_cast<tcflag_t>(ONLCR | TABDLY);
}

void terminalBell() {
    if (terminalActive()) ringBell();
}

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

// The terminal taken: the program's modes, what leaving writes prepared,
// the keys of the type learnt. The screen itself comes with the first
// update.
void takeTerminal() {
    terminalTaken();
    learnTerminfoKeys();
    setProgramModes();
    prepareLeavingBytes();
}

}  // namespace

bool sameTerminal(int first, int second) {
    struct stat a {
    }, b{};
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) &&
           a.st_rdev == b.st_rdev;
}

void setProgramModes() {
    tcsetattr(terminalInput, TCSANOW, &programModes);
    if (outputIsInput) return;
    termios output = outputModesBefore;
    output.c_oflag &= ~static_cast<tcflag_t>(ONLCR | TABDLY);
    tcsetattr(terminalOutput, TCSANOW, &output);
}

void setModesBefore() {
    tcsetattr(terminalInput, TCSANOW, &inputModesBefore);
    tcsetattr(terminalOutput, TCSANOW, &outputModesBefore);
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
    int describedRows = 0, describedColumns = 0;
    TerminalCapabilities caps{};
    switch (checkTerminalType(type, &describedRows, &describedColumns, &caps)) {
        case typeUsable: break;
        case typeUnknown: return refuseType("unknown terminal type ", type, " (no terminfo description)");
        case noTerminfo: return refuse("no terminfo database found");
        case typeCannotAddress:
            return refuseType("the terminal type ", type, " cannot place the cursor; a full-screen terminal is needed");
    }
    int rows = 0, columns = 0;
    readStartingSize(describedRows, describedColumns, &rows, &columns);
    if (rows < screenRows || columns < screenColumns) {
        std::snprintf(message, sizeof message, "the terminal is %d x %d (columns x rows); at least 80 x 25 is needed",
                      columns, rows);
        return refuse(message);
    }
    // The glyphs go as UTF-8 where the system has a UTF-8 locale; else by
    // the type's line drawing characters and the nearest plain ones.
    caps.glyphs = useUtf8() ? glyphsUtf8 : caps.alternatePairs != nullptr ? glyphsAlternate : glyphsPlain;
    caps.rows = rows;
    caps.columns = columns;

    tcgetattr(terminalInput, &inputModesBefore);
    tcgetattr(terminalOutput, &outputModesBefore);
    outputIsInput = sameTerminal(terminalInput, terminalOutput);
    makeProgramModes();
    if (!startInput() || !startOutput()) return refuse("cannot set up the terminal");
    prepareRescueWords();
    // The size is the program's from here: LINES and COLUMNS, read, are not
    // passed on to what it runs.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    setUpScreen(caps);
    catchEndingSignals();
    catchSizeSignals();
    takeTerminal();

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
    return true;
}
