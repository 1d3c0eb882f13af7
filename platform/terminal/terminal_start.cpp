// Taking the real terminal over at start, or refusing with a message before
// anything reaches the screen; and the services of platform.h that the
// terminal fills in.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text/shown_name.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/terminal_info.h"
#include "platform/terminal/terminal_parts.h"
#include "platform/video.h"

namespace {

const char* programName = "pxsetup";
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
        std::snprintf(message, sizeof message, "the terminal is %d x %d (columns x rows); at least %d x %d is needed",
                      columns, rows, screenColumns, screenRows);
        return refuse(message);
    }
    // The glyphs go as UTF-8 where the system has a UTF-8 locale; else by
    // the type's line drawing characters and the nearest plain ones.
    caps.glyphs = useUtf8() ? glyphsUtf8 : caps.alternatePairs != nullptr ? glyphsAlternate : glyphsPlain;
    caps.rows = rows;
    caps.columns = columns;

    keepModesBefore();
    if (!startWaking() || !startOutput()) return refuse("cannot set up the terminal");
    startInput();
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
    platform.bell = ringBell;
    platform.terminate = terminalTerminate;
    platform.keepRowsAtExit = keepRows;
    platform.sayAtExit = sayLater;
    platform.showNow = showScreen;
    repaintTerminal = repaintFromBlank;
    return true;
}
