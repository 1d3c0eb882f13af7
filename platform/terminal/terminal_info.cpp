#include "platform/terminal/terminal_info.h"

#include "platform/text/pc_keys.h"
#include "platform/text/terminal_keys.h"

// After the headers of our own: term.h names its capabilities as macros.
// Only the description is read (setupterm, tigetstr, tigetnum, tigetflag):
// the screen is the program's own encoder's. curses.h only declares
// use_env, which libtinfo holds.
#include <curses.h>
#include <term.h>

namespace {

// A string capability, null where the type has none.
const char* capability(const char* name) {
    const char* value = tigetstr(name);
    return value == nullptr || value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

bool flag(const char* name) { return tigetflag(name) > 0; }

void readCapabilities(TerminalCapabilities* caps) {
    *caps = TerminalCapabilities{};
    caps->cursorAddress = capability("cup");
    caps->columnAddress = capability("hpa");
    caps->rowAddress = capability("vpa");
    caps->cursorRight = capability("cuf1");
    caps->cursorRightBy = capability("cuf");
    caps->cursorLeft = capability("cub1");
    caps->carriageReturn = capability("cr");
    caps->cursorDown = capability("cud1");
    caps->attributesOff = capability("sgr0");
    caps->boldOn = capability("bold");
    caps->reverseOn = capability("rev");
    caps->underlineOn = capability("smul");
    caps->foregroundAnsi = capability("setaf");
    caps->backgroundAnsi = capability("setab");
    caps->foregroundOld = capability("setf");
    caps->backgroundOld = capability("setb");
    caps->eraseLineEnd = capability("el");
    caps->clearScreen = capability("clear");
    caps->enterScreen = capability("smcup");
    caps->leaveScreen = capability("rmcup");
    caps->cursorNormal = capability("cnorm");
    caps->keypadOff = capability("rmkx");
    caps->alternateOn = capability("smacs");
    caps->alternateOff = capability("rmacs");
    caps->alternatePairs = capability("acsc");
    caps->alternateEnable = capability("enacs");
    caps->audibleBell = capability("bel");
    caps->colours = tigetnum("colors");
    caps->colourPairs = tigetnum("pairs");
    caps->backgroundErase = flag("bce");
    caps->autoMargins = flag("am");
    caps->lateWrap = flag("xenl");
    caps->moveInAttributes = flag("msgr");
}

// The key capabilities of a terminfo entry and the PC keys they are.
struct TerminfoKey {
    const char* capability;
    uint8_t scanCode;
};
const TerminfoKey terminfoKeys[] = {
    {"kcbt", pcScan("Shift+Tab")}, {"kcuu1", pcScan("Up")},   {"kcud1", pcScan("Down")}, {"kcuf1", pcScan("Right")},
    {"kcub1", pcScan("Left")},     {"khome", pcScan("Home")}, {"kend", pcScan("End")},   {"kpp", pcScan("PgUp")},
    {"knp", pcScan("PgDn")},       {"kich1", pcScan("Ins")},  {"kdch1", pcScan("Del")},  {"kf1", pcScan("F1")},
    {"kf2", pcScan("F2")},         {"kf3", pcScan("F3")},     {"kf4", pcScan("F4")},     {"kf5", pcScan("F5")},
    {"kf6", pcScan("F6")},         {"kf7", pcScan("F7")},     {"kf8", pcScan("F8")},     {"kf9", pcScan("F9")},
    {"kf10", pcScan("F10")},       {"kf11", pcScan("F11")},   {"kf12", pcScan("F12")},
};

}  // namespace

TerminalTypeCheck checkTerminalType(const char* type, int* rowsOut, int* columnsOut, TerminalCapabilities* caps) {
    int error = 0;
    // The description's own size, not one that the window or LINES and
    // COLUMNS put in its place: the terminal decides which size holds.
    use_env(FALSE);
    // setupterm's error: 1 a hard-copy terminal (it is described, but
    // cannot place the cursor), 0 no such description, -1 no database.
    if (setupterm(const_cast<char*>(type), 1, &error) != OK) {
        if (error == 1) return typeCannotAddress;
        return error == -1 ? noTerminfo : typeUnknown;
    }
    bool addressable = cursor_address != nullptr && !hard_copy && !generic_type;
    *rowsOut = lines > 0 ? lines : 0;
    *columnsOut = columns > 0 ? columns : 0;
    if (!addressable) return typeCannotAddress;
    readCapabilities(caps);
    return typeUsable;
}

void learnTerminfoKeys() {
    forgetTerminalKeys();
    for (const TerminfoKey& key : terminfoKeys) {
        const char* sequence = tigetstr(key.capability);
        if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1)) continue;
        learnTerminalKey(sequence, key.scanCode);
    }
}
