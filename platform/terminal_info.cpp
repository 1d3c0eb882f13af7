#include "platform/terminal_info.h"

#include "platform/pc_keys.h"
#include "platform/terminal_keys.h"

// After the headers of our own: term.h names its capabilities as macros.
#include <curses.h>
#include <term.h>

namespace {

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

TerminalTypeCheck checkTerminalType(const char* type, int* rowsOut, int* columnsOut) {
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
    del_curterm(cur_term);
    use_env(TRUE);
    return addressable ? typeUsable : typeCannotAddress;
}

void learnTerminfoKeys() {
    forgetTerminalKeys();
    for (const TerminfoKey& key : terminfoKeys) {
        const char* sequence = tigetstr(key.capability);
        if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1)) continue;
        learnTerminalKey(sequence, key.scanCode);
    }
}
