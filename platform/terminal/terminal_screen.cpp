// What the real terminal shows: the 80 x 25 cells of the model, turned by
// the screen encoder into the bytes of the terminal type, and only what
// changed since the last update. The encoder's picture of the terminal
// lives here, between the updates.
#include <cstdio>

#include "platform/text/screen_encoder.h"
#include "platform/terminal/terminal_parts.h"
#include "platform/video.h"

namespace {

TerminalCapabilities caps{};
ScreenOnTerminal shown{};  // shown.known false: the next update starts from blank
bool inUse = false;        // the terminal is the program's: updates are made
bool entered = false;      // the terminal shows the program's own screen

// Room for the largest update: every cell in colours of its own.
char encoded[192 * 1024];

// Bytes that did not fit leave the terminal unknown: the next update
// draws every cell on a blank terminal.
void queueEncoded(const TerminalBytes& bytes) {
    if (bytes.overflowed || !queueOutput(bytes.data, bytes.length)) shown.known = false;
}

}  // namespace

void setUpScreen(const TerminalCapabilities& capabilities) {
    caps = capabilities;
    inUse = true;
}

const TerminalCapabilities& screenCapabilities() { return caps; }

void screenSize(int rows, int columns) {
    caps.rows = rows;
    caps.columns = columns;
}

bool screenFits() { return caps.rows >= screenRows && caps.columns >= screenColumns; }

void showScreen() {
    if (!inUse || !screenFits()) return;
    // An update still on its way to the terminal: the changes wait for the
    // next one.
    sendOutput();
    if (outputWaiting()) return;
    TerminalBytes bytes{encoded, 0, sizeof encoded, false};
    if (!entered) encodeEntering(caps, bytes);
    entered = true;
    encodeUpdate(caps, shown, video.cells, video.cursorRow, video.cursorColumn, bytes);
    queueEncoded(bytes);
    sendOutput();
}

void screenLeft(bool forGood) {
    entered = false;
    shown.known = false;
    if (forGood) inUse = false;
}

void repaintFromBlank() { shown.known = false; }

void ringBell() {
    if (!inUse) return;
    TerminalBytes bytes{encoded, 0, sizeof encoded, false};
    addCapability(bytes, caps.audibleBell);
    queueEncoded(bytes);
    sendOutput();
}

void showTooSmallNotice(int rows, int columns) {
    char size[80], needs[80];
    std::snprintf(size, sizeof size, "Terminal too small: %d x %d", columns, rows);
    std::snprintf(needs, sizeof needs, "needs %d x %d (columns x rows);", screenColumns, screenRows);
    const char* lines[] = {size, needs, "keys are ignored until then."};
    TerminalBytes bytes{encoded, 0, sizeof encoded, false};
    if (!entered) encodeEntering(caps, bytes);
    entered = true;
    encodeNotice(caps, shown, lines, 3, bytes);
    queueEncoded(bytes);
    sendOutput();
}
