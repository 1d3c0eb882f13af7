/*
 * Shows what a terminal makes of a stream of bytes, and supplies capability strings for producing
 * such streams. Bytes go through libvterm's parser into its screen layer; cells are read back from
 * there, reduced to palette indexes and three attributes, and compared with the cells meant. The
 * emulator lives in one heap object, which the caller makes before any feeding or reading and
 * frees afterwards. The capabilities start from one shared set, which a switch on the type extends
 * or overrides.
 */
#include "tests/support/emulated_terminal.h"

#include <vterm.h>

struct EmulatedTerminal {
    VTerm* vt;
    VTermScreen* screen;
};

EmulatedTerminal* newEmulatedTerminal(int rows, int columns) {
    auto* terminal = new EmulatedTerminal{};
    terminal->vt = vterm_new(rows, columns);
    vterm_set_utf8(terminal->vt, 1);
    terminal->screen = vterm_obtain_screen(terminal->vt);
    // Without this libvterm keeps no second buffer, and the 1049 sequences in enterScreen and
    // leaveScreen would not switch screens.
    vterm_screen_enable_altscreen(terminal->screen, 1);
    vterm_screen_reset(terminal->screen, 1);
    return terminal;
}

void freeEmulatedTerminal(EmulatedTerminal* terminal) {
    // The screen belongs to vt and goes with it, so it is not released separately.
    vterm_free(terminal->vt);
    delete terminal;
}

void feedEmulatedTerminal(EmulatedTerminal* terminal, const char* bytes, size_t count) {
    vterm_input_write(terminal->vt, bytes, count);
    // Damage that libvterm has gathered is delivered now, so nothing stays pending between feeds.
    vterm_screen_flush_damage(terminal->screen);
}

namespace {

int paletteIndex(VTermColor colour, bool foreground) {
    // The default flag is tested first: a default colour also carries an ordinary colour value,
    // which would otherwise be reported in place of -1.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    return -2;  // a colour by its RGB: never sent
}

}  // namespace

EmulatedCell emulatedCell(EmulatedTerminal* terminal, int row, int column) {
    VTermScreenCell c{};
    vterm_screen_get_cell(terminal->screen, VTermPos{row, column}, &c);
    EmulatedCell cell{};
    // libvterm gives 0 for a cell never written or erased; it becomes a space, so both kinds of
    // blank compare equal. Only the first code point is taken, so combining marks are dropped.
    cell.glyph = c.chars[0] != 0 ? c.chars[0] : 0x20;
    cell.foreground = paletteIndex(c.fg, true);
    cell.background = paletteIndex(c.bg, false);
    cell.bold = c.attrs.bold != 0;
    cell.reverse = c.attrs.reverse != 0;
    cell.underline = c.attrs.underline != 0;
    return cell;
}

void emulatedCursor(EmulatedTerminal* terminal, int* row, int* column) {
    VTermPos pos{};
    // The position counts from 0, as the rows and columns of emulatedCell do.
    vterm_state_get_cursorpos(vterm_obtain_state(terminal->vt), &pos);
    *row = pos.row;
    *column = pos.col;
}

bool looksAsMeant(const EmulatedCell& shown, const CellOnTerminal& meant) {
    if (shown.glyph != meant.glyph) return false;
    bool reverse = (meant.rendition.attributes & renditionReverse) != 0;
    bool underline = (meant.rendition.attributes & renditionUnderline) != 0;
    if (shown.reverse != reverse || shown.underline != underline) return false;
    if (shown.background != meant.rendition.background) return false;
    // A plain blank shows nothing of its foreground or boldness: one meant as 7 on 4 matches a
    // cell shown as -1 on 4. Reversed, the foreground fills the cell, and underlined, it draws the
    // line, so those blanks go on to the full comparison.
    if (meant.glyph == 0x20 && !reverse && !underline) return true;
    bool bold = (meant.rendition.attributes & renditionBold) != 0;
    return shown.foreground == meant.rendition.foreground && shown.bold == bold;
}

TerminalCapabilities testedCapabilities(TestedType type, GlyphWay glyphs, int rows, int columns) {
    TerminalCapabilities caps{};
    // What every one of them has, as xterm's description puts it.
    caps.cursorAddress = "\x1b[%i%p1%d;%p2%dH";
    caps.cursorRight = "\x1b[C";
    caps.cursorRightBy = "\x1b[%p1%dC";
    caps.cursorLeft = "\b";
    caps.carriageReturn = "\r";
    caps.cursorDown = "\n";
    caps.boldOn = "\x1b[1m";
    caps.reverseOn = "\x1b[7m";
    caps.underlineOn = "\x1b[4m";
    caps.eraseLineEnd = "\x1b[K";
    caps.audibleBell = "\a";
    // No colours, unless the type's case below sets a number; vt100Like leaves both at -1.
    caps.colours = -1;
    caps.colourPairs = -1;
    caps.autoMargins = true;
    caps.lateWrap = true;
    caps.moveInAttributes = true;
    caps.glyphs = glyphs;
    caps.rows = rows;
    caps.columns = columns;
    switch (type) {
        case xterm256:
        case xterm8:
            // %i adds one to the parameter, because the terminal counts from 1: column 9 is sent
            // as ESC [ 10 G.
            caps.columnAddress = "\x1b[%i%p1%dG";
            caps.rowAddress = "\x1b[%i%p1%dd";
            // Also selects ASCII again, so turning attributes off ends line drawing too.
            caps.attributesOff = "\x1b(B\x1b[m";
            caps.clearScreen = "\x1b[H\x1b[2J";
            caps.enterScreen = "\x1b[?1049h\x1b[22;0;0t";
            caps.leaveScreen = "\x1b[?1049l\x1b[23;0;0t";
            caps.cursorNormal = "\x1b[?12l\x1b[?25h";
            caps.keypadOff = "\x1b[?1l\x1b>";
            caps.alternateOn = "\x1b(0";
            caps.alternateOff = "\x1b(B";
            caps.alternatePairs = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
            caps.backgroundErase = true;
            if (type == xterm256) {
                // Three ranges: 4 gives ESC [ 34 m, 12 gives ESC [ 94 m (9, then 12 - 8), and 200
                // gives ESC [ 38;5;200 m.
                caps.foregroundAnsi = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
                caps.backgroundAnsi = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
                caps.colours = 256;
                caps.colourPairs = 65536;
            } else {
                caps.foregroundAnsi = "\x1b[3%p1%dm";
                caps.backgroundAnsi = "\x1b[4%p1%dm";
                caps.colours = 8;
                caps.colourPairs = 64;
            }
            break;
        case screen8:
            caps.columnAddress = "\x1b[%i%p1%dG";
            caps.rowAddress = "\x1b[%i%p1%dd";
            caps.attributesOff = "\x1b[m\x0f";
            caps.clearScreen = "\x1b[H\x1b[J";
            caps.enterScreen = "\x1b[?1049h";
            caps.leaveScreen = "\x1b[?1049l";
            caps.cursorNormal = "\x1b[34h\x1b[?25h";
            caps.alternateOn = "\x0e";
            caps.alternateOff = "\x0f";
            // Puts ASCII in G0 and line drawing in G1. SO and SI only choose between the two, so
            // this has to be sent before alternateOn can draw lines.
            caps.alternateEnable = "\x1b(B\x1b)0";
            caps.alternatePairs = "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
            caps.foregroundAnsi = "\x1b[3%p1%dm";
            caps.backgroundAnsi = "\x1b[4%p1%dm";
            caps.colours = 8;
            caps.colourPairs = 64;
            break;
        case vt100Like:
            // $<5> is terminfo's notation for a delay of 5 milliseconds. It is not part of the
            // sequence: sent as it stands, it would appear as text.
            caps.cursorAddress = "\x1b[%i%p1%d;%p2%dH$<5>";
            caps.cursorRight = "\x1b[C$<2>";
            caps.attributesOff = "\x1b[m\x0f$<2>";
            caps.boldOn = "\x1b[1m$<2>";
            caps.reverseOn = "\x1b[7m$<2>";
            caps.underlineOn = "\x1b[4m$<2>";
            caps.eraseLineEnd = "\x1b[K$<3>";
            caps.clearScreen = "\x1b[H\x1b[J$<50>";
            caps.alternateOn = "\x0e";
            caps.alternateOff = "\x0f";
            caps.alternateEnable = "\x1b(B\x1b)0";
            caps.alternatePairs = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
            caps.keypadOff = "\x1b[?1l\x1b>";
            break;
        case bareAnsi:
            // Null takes back the shared moves and the line erase, leaving cursorAddress,
            // carriageReturn and plain writing.
            caps.cursorRight = nullptr;
            caps.cursorRightBy = nullptr;
            caps.cursorLeft = nullptr;
            caps.cursorDown = nullptr;
            caps.eraseLineEnd = nullptr;
            caps.attributesOff = "\x1b[0m";
            caps.clearScreen = "\x1b[H\x1b[J";
            // Swaps the red and blue bits, from the PC's order to ANSI's: 1 becomes 4 (ESC [ 34
            // m), 6 becomes 3, while 0, 2, 5 and 7 fall through unchanged.
            caps.foregroundOld = "\x1b[3%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m";
            caps.backgroundOld = "\x1b[4%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m";
            caps.colours = 8;
            caps.colourPairs = 64;
            caps.moveInAttributes = false;
            break;
        case testedTypeCount: break;
    }
    return caps;
}

const char* testedTypeName(TestedType type) {
    // In the order of TestedType, whose value is the index.
    const char* names[] = {"xterm-256color", "xterm", "screen", "vt100", "bare ansi"};
    return type < testedTypeCount ? names[type] : "?";
}
