// What the real terminal shows: the 80 x 25 cells of the model, each drawn
// in the colours the terminal has (sixteen, eight with bold for the bright
// ones, or none), and only the rows that changed since the last update.
#include <cstdio>

#include "platform/cp437.h"
#include "platform/terminal_parts.h"
#include "platform/video.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace {

enum ColourMode { sixteenColours, eightColoursBold, noColours };
ColourMode colourMode = noColours;
bool explicitPairs = false;  // pair 0 (the terminal's default colours) unused

// The terminal's colour numbers run red before blue.
const short pcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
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
        // Without colours: the blue of the panels and of the form's bar
        // underlined, every other background (the menu's red bar among
        // them) in reverse video. Bright foregrounds are bold on black; on
        // a colour only yellow and white are, so that the menu's digits
        // stand out from the rest of their items.
        bool strongest = foreground == 14 || foreground == 15;
        if ((foreground & 8) && (background == 0 || strongest)) attributes |= A_BOLD;
        if (background == 1) {
            attributes |= A_UNDERLINE;
        } else if (background != 0) {
            attributes |= A_REVERSE;
        }
    }
    setcchar(out, glyph, attributes, pair, nullptr);
}

VideoCell shownCells[screenCells];
bool shownValid = false;  // false: every cell is drawn again
bool clearFirst = false;  // the next update clears the terminal first

void placeCursor() {
    int cell = video.cursorRow * screenColumns + video.cursorColumn;
    if (cell >= screenCells) cell = screenCells - 1;
    wmove(stdscr, cell / screenColumns, cell % screenColumns);
}

}  // namespace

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

namespace {

// The update, made while the signals wait; ncurses writes it into its pipe.
void updateCurses() {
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
    if (clearFirst) clearok(curscr, TRUE);
    clearFirst = false;
    wrefresh(stdscr);
}

}  // namespace

void showScreen() {
    if (!terminalActive() || !terminalLargeEnough()) return;
    // An update still on its way to the terminal: the changes wait for the
    // next one.
    sendOutput();
    if (outputWaiting()) return;
    updateCurses();
    sendOutput();
}

void forgetShownCells() { shownValid = false; }

void repaintFromBlank() {
    shownValid = false;
    clearFirst = true;
}

void showTooSmallNotice(int rows, int columns) {
    char line[80];
    erase();
    std::snprintf(line, sizeof line, "Terminal too small: %d x %d", columns, rows);
    mvaddnstr(0, 0, line, COLS);
    std::snprintf(line, sizeof line, "needs %d x %d (columns x rows);", screenColumns, screenRows);
    mvaddnstr(1, 0, line, COLS);
    mvaddnstr(2, 0, "keys are ignored until then.", COLS);
    refresh();
}
