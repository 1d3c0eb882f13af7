// The terminal's modes: the ones it had at the start and the program's.
// The modes are the program's own business (its output waits in a queue
// of its own, see terminal_output.cpp): set at once (TCSANOW), never after
// waiting for output that a terminal which stopped reading would never
// take.
#include <sys/stat.h>
#include <termios.h>

#include "platform/terminal/terminal_parts.h"

namespace {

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

}  // namespace

bool sameTerminal(int first, int second) {
    struct stat a {
    }, b{};
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) &&
           a.st_rdev == b.st_rdev;
}

void keepModesBefore() {
    tcgetattr(terminalInput, &inputModesBefore);
    tcgetattr(terminalOutput, &outputModesBefore);
    outputIsInput = sameTerminal(terminalInput, terminalOutput);
    makeProgramModes();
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
