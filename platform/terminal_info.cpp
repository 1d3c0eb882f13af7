#include "terminal_info.h"

#include <curses.h>
#include <term.h>

TerminalTypeCheck checkTerminalType(const char* type, int* rowsOut, int* columnsOut) {
    int error = 0;
    if (setupterm(const_cast<char*>(type), 1, &error) != OK)
        return error == -1 ? noTerminfo : typeUnknown;
    bool addressable = cursor_address != nullptr && !hard_copy && !generic_type;
    *rowsOut = lines > 0 ? lines : 0;
    *columnsOut = columns > 0 ? columns : 0;
    del_curterm(cur_term);
    return addressable ? typeUsable : typeCannotAddress;
}
