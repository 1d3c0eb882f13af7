#include "platform/text/screen_encoder.h"

#include <cstdio>
#include <cstring>

#include "platform/text/cp437.h"

namespace {

// The PC's colour numbers run blue before red, the terminal's red before
// blue; the table is its own inverse.
const int8_t pcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint32_t blankGlyph = 0x20;

// --- terminfo's parameter language -----------------------------------------

struct ParameterStack {
    int values[32];
    int depth;
};

void push(ParameterStack& stack, int value) {
    if (stack.depth < 32) stack.values[stack.depth++] = value;
}

int pop(ParameterStack& stack) { return stack.depth > 0 ? stack.values[--stack.depth] : 0; }

// Past the %e or %; that ends the branch not taken (a false %t: the next
// %e or %; of the same level; a %e reached: the %; of its level).
const char* skipBranch(const char* s, bool toElse) {
    int level = 0;
    for (; *s; s++) {
        if (*s != '%' || s[1] == 0) continue;
        s++;
        if (*s == '?') {
            level++;
        } else if (*s == ';') {
            if (level == 0) return s;
            level--;
        } else if (*s == 'e' && toElse && level == 0) {
            return s;
        }
    }
    return s - 1;
}

int binary(char op, int a, int b) {
    switch (op) {
        case '+': return a + b;
        case '-': return a - b;
        case '*': return a * b;
        case '/': return b != 0 ? a / b : 0;
        case 'm': return b != 0 ? a % b : 0;
        case '&': return a & b;
        case '|': return a | b;
        case '^': return a ^ b;
        case '=': return a == b;
        case '>': return a > b;
        case '<': return a < b;
        case 'A': return a && b;
        case 'O': return a || b;
        default: return 0;
    }
}

// A printf conversion of terminfo (%d, %2d, %02d, %x, %:-3d ...) at s, the
// character after the %; returns where it ends, or null when s is none.
const char* formatNumber(const char* s, ParameterStack& stack, TerminalBytes& out) {
    char format[16] = "%";
    size_t length = 1;
    if (*s == ':') s++;
    while (*s && std::strchr("-+# 0123456789.", *s) != nullptr && length < 12) format[length++] = *s++;
    if (*s != 'd' && *s != 'o' && *s != 'x' && *s != 'X') return nullptr;
    format[length++] = *s;
    format[length] = 0;
    char number[40];
    int n = std::snprintf(number, sizeof number, format, pop(stack));
    if (n > 0) addBytes(out, number, static_cast<size_t>(n < 40 ? n : 39));
    return s;
}

// --- The glyphs ------------------------------------------------------------

// The nearest plain character of each code: 0x00 to 0x1F, then 0x7F to
// 0xFF (0x7F first); ASCII stands for itself.
const char plainLow[33] = " oovooo.ooomfdd*><|!PS-|^v><L-^v";
const char plainHigh[130] =
    "^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--?"
    "?!<>###|+++++"
    "+|+++++++++-++++++++=+++++++++++++#####aBGpSsutFTOd8fen=+><()/~o..vn2# ";

char plainOf(uint8_t code) {
    if (code < 0x20) return plainLow[code];
    if (code < 0x7F) return static_cast<char>(code);
    return plainHigh[code - 0x7F];
}

// The line drawing character (as the VT100 names it) of a glyph, 0 for
// none: double lines drawn single, the half blocks as the whole one.
char alternateOf(uint32_t glyph) {
    struct Pair {
        uint32_t glyph;
        char name;
    };
    static const Pair pairs[] = {
        {0x2502, 'x'}, {0x2551, 'x'}, {0x2500, 'q'}, {0x2550, 'q'}, {0x250C, 'l'}, {0x2554, 'l'}, {0x2553, 'l'},
        {0x2552, 'l'}, {0x2510, 'k'}, {0x2557, 'k'}, {0x2556, 'k'}, {0x2555, 'k'}, {0x2514, 'm'}, {0x255A, 'm'},
        {0x2559, 'm'}, {0x2558, 'm'}, {0x2518, 'j'}, {0x255D, 'j'}, {0x255C, 'j'}, {0x255B, 'j'}, {0x251C, 't'},
        {0x2560, 't'}, {0x255F, 't'}, {0x255E, 't'}, {0x2524, 'u'}, {0x2563, 'u'}, {0x2562, 'u'}, {0x2561, 'u'},
        {0x252C, 'w'}, {0x2566, 'w'}, {0x2565, 'w'}, {0x2564, 'w'}, {0x2534, 'v'}, {0x2569, 'v'}, {0x2568, 'v'},
        {0x2567, 'v'}, {0x253C, 'n'}, {0x256C, 'n'}, {0x256B, 'n'}, {0x256A, 'n'}, {0x2591, 'h'}, {0x2592, 'a'},
        {0x2593, 'a'}, {0x2588, '0'}, {0x2584, '0'}, {0x258C, '0'}, {0x2590, '0'}, {0x2580, '0'}, {0x25A0, '0'},
        {0x00B0, 'f'}, {0x00B1, 'g'}, {0x2264, 'y'}, {0x2265, 'z'}, {0x03C0, '{'}, {0x00A3, '}'}, {0x00B7, '~'},
        {0x2219, '~'}, {0x2191, '-'}, {0x2193, '.'}, {0x2192, '+'}, {0x2190, ','}, {0x25B2, '-'}, {0x25BC, '.'},
        {0x25BA, '+'}, {0x25C4, ','}, {0x2666, '`'},
    };
    for (const Pair& pair : pairs)
        if (pair.glyph == glyph) return pair.name;
    return 0;
}

// The character the type's acsc sends for a line drawing one; 0 for none.
char alternateCharacter(const TerminalCapabilities& caps, char name) {
    if (caps.alternatePairs == nullptr || caps.alternateOn == nullptr || name == 0) return 0;
    for (const char* p = caps.alternatePairs; p[0] != 0 && p[1] != 0; p += 2)
        if (p[0] == name) return p[1];
    return 0;
}

// --- What is drawn -------------------------------------------------------

bool sameRendition(Rendition a, Rendition b) {
    return a.foreground == b.foreground && a.background == b.background && a.attributes == b.attributes;
}

// Two cells look the same: a blank shows only its background, unless it is
// reversed or underlined.
bool sameLook(const CellOnTerminal& a, const CellOnTerminal& b) {
    if (a.glyph != b.glyph) return false;
    constexpr uint8_t seenOnBlank = renditionReverse | renditionUnderline;
    if (a.glyph == blankGlyph && ((a.rendition.attributes | b.rendition.attributes) & seenOnBlank) == 0)
        return a.rendition.background == b.rendition.background;
    return sameRendition(a.rendition, b.rendition);
}

// What the terminal is set to now: the attributes and whether the
// alternate characters are on. Kept apart from the cells so that the cost
// of a way of drawing can be tried on a copy.
struct Pen {
    Rendition rendition;
    bool known;
    bool alternate;
};

Pen penOf(const ScreenOnTerminal& shown) { return Pen{shown.pen, shown.penKnown, shown.alternateSet}; }

void keepPen(ScreenOnTerminal& shown, const Pen& pen) {
    shown.pen = pen.rendition;
    shown.penKnown = pen.known;
    shown.alternateSet = pen.alternate;
}

void attributesOff(const TerminalCapabilities& caps, Pen& pen, TerminalBytes& out) {
    addCapability(out, caps.attributesOff);
    pen = Pen{Rendition{-1, -1, 0}, true, false};
}

void setColour(const TerminalCapabilities& caps, bool foreground, int colour, TerminalBytes& out) {
    const char* ansi = foreground ? caps.foregroundAnsi : caps.backgroundAnsi;
    if (ansi != nullptr) {
        addCapability(out, ansi, colour);
        return;
    }
    addCapability(out, foreground ? caps.foregroundOld : caps.backgroundOld, (colour & 8) | pcToAnsi[colour & 7]);
}

void setPen(const TerminalCapabilities& caps, Pen& pen, Rendition want, TerminalBytes& out) {
    if (pen.known && sameRendition(pen.rendition, want)) return;
    Rendition& now = pen.rendition;
    bool dropsAttribute = (now.attributes & ~want.attributes) != 0;
    bool dropsColour = (want.foreground < 0 && now.foreground >= 0) || (want.background < 0 && now.background >= 0);
    if (!pen.known || dropsAttribute || dropsColour) attributesOff(caps, pen, out);
    uint8_t adding = want.attributes & ~now.attributes;
    if (adding & renditionBold) addCapability(out, caps.boldOn);
    if (adding & renditionReverse) addCapability(out, caps.reverseOn);
    if (adding & renditionUnderline) addCapability(out, caps.underlineOn);
    now.attributes = want.attributes;
    if (want.foreground != now.foreground) setColour(caps, true, want.foreground, out);
    if (want.background != now.background) setColour(caps, false, want.background, out);
    now = want;
}

// The glyph of a code in the way the terminal takes glyphs, the alternate
// characters switched on or off as it needs.
void addGlyph(const TerminalCapabilities& caps, Pen& pen, uint8_t code, TerminalBytes& out) {
    uint32_t glyph = cp437Glyph(code);
    if (caps.glyphs == glyphsUtf8) {
        char bytes[4];
        int length = utf8Encode(glyph, bytes);
        addBytes(out, bytes, static_cast<size_t>(length));
        return;
    }
    char alternate = caps.glyphs == glyphsAlternate && glyph >= 0x80 ? alternateCharacter(caps, alternateOf(glyph)) : 0;
    if ((alternate != 0) != pen.alternate) {
        addCapability(out, alternate != 0 ? caps.alternateOn : caps.alternateOff);
        pen.alternate = alternate != 0;
    }
    char plain = alternate != 0 ? alternate : plainOf(code);
    addBytes(out, &plain, 1);
}

// --- Where the cursor goes ----------------------------------------------

// The cheapest of the ways to the cell that the type has, from where the
// cursor stands (when that is known).
void addMove(const TerminalCapabilities& caps, const ScreenOnTerminal& shown, int row, int col, TerminalBytes& out) {
    char best[64];
    TerminalBytes bestBytes{best, 0, sizeof best, false};
    addCapability(bestBytes, caps.cursorAddress, row, col);
    auto consider = [&](auto&& write) {
        char tried[64];
        TerminalBytes bytes{tried, 0, sizeof tried, false};
        if (!write(bytes) || bytes.overflowed || bytes.length >= bestBytes.length) return;
        std::memcpy(best, tried, bytes.length);
        bestBytes.length = bytes.length;
    };
    int fromRow = shown.cursorRow, fromCol = shown.cursorColumn;
    if (fromRow >= 0 && fromCol >= 0) {
        if (fromRow == row) {
            consider([&](TerminalBytes& b) { return addCapability(b, caps.columnAddress, col); });
            if (col == 0) consider([&](TerminalBytes& b) { return addCapability(b, caps.carriageReturn); });
            if (col == fromCol + 1) consider([&](TerminalBytes& b) { return addCapability(b, caps.cursorRight); });
            if (col > fromCol)
                consider([&](TerminalBytes& b) { return addCapability(b, caps.cursorRightBy, col - fromCol); });
            if (col < fromCol && fromCol - col <= 4)
                consider([&](TerminalBytes& b) {
                    for (int i = col; i < fromCol; i++)
                        if (!addCapability(b, caps.cursorLeft)) return false;
                    return true;
                });
        }
        if (fromCol == col && fromRow != row)
            consider([&](TerminalBytes& b) { return addCapability(b, caps.rowAddress, row); });
        if (row == fromRow + 1 && (col == fromCol || col == 0))
            consider([&](TerminalBytes& b) {
                if (col != fromCol && !addCapability(b, caps.carriageReturn)) return false;
                return addCapability(b, caps.cursorDown);
            });
    }
    addBytes(out, best, bestBytes.length);
}

void moveTo(const TerminalCapabilities& caps, ScreenOnTerminal& shown, int row, int col, TerminalBytes& out) {
    if (shown.cursorRow == row && shown.cursorColumn == col) return;
    if (!caps.moveInAttributes && shown.penKnown && shown.pen.attributes != 0) {
        Pen pen = penOf(shown);
        attributesOff(caps, pen, out);
        keepPen(shown, pen);
    }
    addMove(caps, shown, row, col, out);
    shown.cursorRow = row;
    shown.cursorColumn = col;
}

// --- One update ------------------------------------------------------------

struct Update {
    const TerminalCapabilities& caps;
    ScreenOnTerminal& shown;
    const VideoCell* wanted;
    TerminalBytes& out;
    Rendition renditions[256];  // of each attribute, in the type's way of colours
};

CellOnTerminal wantedCell(const Update& u, int index) {
    return CellOnTerminal{cp437Glyph(u.wanted[index].character), u.renditions[u.wanted[index].attribute]};
}

bool cellDiffers(const Update& u, int index) { return !sameLook(u.shown.cells[index], wantedCell(u, index)); }

// The cell where writing it would scroll the terminal: its bottom right
// corner, on a type that wraps at once.
bool scrollingCorner(const TerminalCapabilities& caps, int row, int col) {
    return caps.autoMargins && !caps.lateWrap && row == caps.rows - 1 && col == caps.columns - 1;
}

// Writes the cell at the cursor; the cursor goes one on, and is unknown
// after the terminal's last column.
void writeCell(Update& u, int row, int col) {
    int index = row * screenColumns + col;
    CellOnTerminal cell = wantedCell(u, index);
    u.shown.cells[index] = cell;
    if (scrollingCorner(u.caps, row, col)) return;
    moveTo(u.caps, u.shown, row, col, u.out);
    Pen pen = penOf(u.shown);
    setPen(u.caps, pen, cell.rendition, u.out);
    addGlyph(u.caps, pen, u.wanted[index].character, u.out);
    keepPen(u.shown, pen);
    if (col + 1 >= u.caps.columns) {
        u.shown.cursorRow = u.shown.cursorColumn = -1;
    } else {
        u.shown.cursorColumn = col + 1;
    }
}

// The bytes of writing the cells from..to-1 again, from the cursor at
// from: to weigh against moving over them.
size_t costOfRewriting(const Update& u, int row, int from, int to) {
    char scratch[256];
    TerminalBytes bytes{scratch, 0, sizeof scratch, false};
    Pen pen = penOf(u.shown);
    for (int col = from; col < to; col++) {
        int index = row * screenColumns + col;
        setPen(u.caps, pen, wantedCell(u, index).rendition, bytes);
        addGlyph(u.caps, pen, u.wanted[index].character, bytes);
    }
    return bytes.overflowed ? sizeof scratch : bytes.length;
}

size_t costOfMoving(const Update& u, int row, int col) {
    char scratch[64];
    TerminalBytes bytes{scratch, 0, sizeof scratch, false};
    addMove(u.caps, u.shown, row, col, bytes);
    return bytes.length;
}

// A blank run to the end of the row that erasing can draw: the terminal
// erases in the background set where it has bce, else in its default.
bool erasable(const TerminalCapabilities& caps, const CellOnTerminal& cell) {
    if (caps.eraseLineEnd == nullptr || cell.glyph != blankGlyph) return false;
    if ((cell.rendition.attributes & (renditionReverse | renditionUnderline)) != 0) return false;
    return caps.backgroundErase || cell.rendition.background < 0;
}

// Where the blank run at the end of the row that erasing could draw starts
// (screenColumns when there is none).
int erasableTail(const Update& u, int row) {
    int first = row * screenColumns;
    CellOnTerminal last = wantedCell(u, first + screenColumns - 1);
    if (!erasable(u.caps, last)) return screenColumns;
    int col = screenColumns - 1;
    while (col > 0) {
        CellOnTerminal cell = wantedCell(u, first + col - 1);
        if (!erasable(u.caps, cell) || cell.rendition.background != last.rendition.background) break;
        col--;
    }
    return col;
}

void eraseToEnd(Update& u, int row, int col) {
    int first = row * screenColumns;
    CellOnTerminal blank = wantedCell(u, first + screenColumns - 1);
    moveTo(u.caps, u.shown, row, col, u.out);
    Pen pen = penOf(u.shown);
    // Only the background shows on the blanks: a pen of the same one, not
    // reversed or underlined, erases as it is.
    bool penWillDo = pen.known && pen.rendition.background == blank.rendition.background &&
                     (pen.rendition.attributes & (renditionReverse | renditionUnderline)) == 0;
    if (!penWillDo) setPen(u.caps, pen, blank.rendition, u.out);
    keepPen(u.shown, pen);
    addCapability(u.out, u.caps.eraseLineEnd);
    Rendition erased{pen.rendition.foreground, pen.rendition.background, 0};
    for (int c = col; c < screenColumns; c++) u.shown.cells[first + c] = CellOnTerminal{blankGlyph, erased};
}

void updateRow(Update& u, int row) {
    int first = row * screenColumns;
    int tail = erasableTail(u, row);
    // Erasing pays where the tail has more cells to change than erasing
    // costs bytes.
    int firstChangedInTail = -1, changedInTail = 0;
    for (int col = tail; col < screenColumns; col++)
        if (cellDiffers(u, first + col)) {
            if (firstChangedInTail < 0) firstChangedInTail = col;
            changedInTail++;
        }
    bool erase = changedInTail > static_cast<int>(std::strlen(u.caps.eraseLineEnd ? u.caps.eraseLineEnd : ""));
    int end = erase ? firstChangedInTail : screenColumns;
    int col = 0;
    while (col < end) {
        if (!cellDiffers(u, first + col)) {
            col++;
            continue;
        }
        // Over a short stretch of cells that are right already, writing
        // them again may cost less than moving.
        int at = u.shown.cursorColumn;
        if (u.shown.cursorRow == row && at >= 0 && at < col && col - at <= 8 &&
            costOfRewriting(u, row, at, col) < costOfMoving(u, row, col)) {
            for (int c = at; c < col; c++) writeCell(u, row, c);
        }
        writeCell(u, row, col);
        col++;
    }
    if (erase) eraseToEnd(u, row, firstChangedInTail);
}

// The terminal cleared: with bce in the colours of a blank cell of the
// PC's own default (light grey on black), else in its default colours.
void clearFromUnknown(const TerminalCapabilities& caps, ScreenOnTerminal& shown, ColourWay colours,
                      TerminalBytes& out) {
    Pen pen{};
    attributesOff(caps, pen, out);
    Rendition blank{-1, -1, 0};
    if (caps.backgroundErase && colours != noColours) {
        blank = renditionOf(0x07, colours);
        setPen(caps, pen, blank, out);
    }
    addCapability(out, caps.clearScreen);
    keepPen(shown, pen);
    for (CellOnTerminal& cell : shown.cells) cell = CellOnTerminal{blankGlyph, blank};
    shown.cursorRow = 0;
    shown.cursorColumn = 0;
    shown.known = true;
}

}  // namespace

void addBytes(TerminalBytes& out, const char* bytes, size_t count) {
    if (out.length + count > out.capacity) {
        out.overflowed = true;
        return;
    }
    std::memcpy(out.data + out.length, bytes, count);
    out.length += count;
}

bool addCapability(TerminalBytes& out, const char* capability, int first, int second) {
    if (capability == nullptr) return false;
    int parameters[9] = {first, second, 0, 0, 0, 0, 0, 0, 0};
    int variables[52] = {};
    ParameterStack stack{};
    for (const char* s = capability; *s; s++) {
        if (*s == '$' && s[1] == '<') {
            const char* close = std::strchr(s, '>');
            if (close != nullptr) {
                s = close;
                continue;
            }
        }
        if (*s != '%') {
            addBytes(out, s, 1);
            continue;
        }
        s++;
        char c = *s;
        if (c == 0) break;
        switch (c) {
            case '%': addBytes(out, "%", 1); break;
            case 'c': {
                char byte = static_cast<char>(pop(stack));
                addBytes(out, &byte, 1);
                break;
            }
            case 'p':
                if (s[1] >= '1' && s[1] <= '9') push(stack, parameters[*++s - '1']);
                break;
            case 'P':
            case 'g': {
                char name = s[1];
                int slot = name >= 'a' && name <= 'z' ? name - 'a' : name >= 'A' && name <= 'Z' ? 26 + name - 'A' : -1;
                if (name != 0) s++;
                if (slot < 0) break;
                if (c == 'P') {
                    variables[slot] = pop(stack);
                } else {
                    push(stack, variables[slot]);
                }
                break;
            }
            case '\'':
                if (s[1] != 0) {
                    push(stack, static_cast<unsigned char>(s[1]));
                    s += s[2] == '\'' ? 2 : 1;
                }
                break;
            case '{': {
                int value = 0;
                while (s[1] >= '0' && s[1] <= '9') value = value * 10 + (*++s - '0');
                if (s[1] == '}') s++;
                push(stack, value);
                break;
            }
            case 'l': push(stack, 0); break;
            case 'i':
                parameters[0]++;
                parameters[1]++;
                break;
            case '!': push(stack, !pop(stack)); break;
            case '~': push(stack, ~pop(stack)); break;
            case '?':
            case ';': break;
            case 't':
                if (pop(stack) == 0) s = skipBranch(s + 1, true);
                break;
            case 'e': s = skipBranch(s + 1, false); break;
            case 's': pop(stack); break;
            default:
                if (std::strchr("+-*/m&|^=><AO", c) != nullptr) {
                    int b = pop(stack);
                    int a = pop(stack);
                    push(stack, binary(c, a, b));
                    break;
                }
                const char* end = formatNumber(s, stack, out);
                if (end != nullptr) s = end;
                break;
        }
        if (*s == 0) break;
    }
    return true;
}

ColourWay colourWayOf(const TerminalCapabilities& caps) {
    bool ansi = caps.foregroundAnsi != nullptr && caps.backgroundAnsi != nullptr;
    bool old = caps.foregroundOld != nullptr && caps.backgroundOld != nullptr;
    if (!ansi && !old) return noColours;
    if (caps.colours >= 16 && caps.colourPairs > 16 * 8) return sixteenColours;
    if (caps.colours >= 8 && caps.colourPairs >= 8 * 8) return eightColoursBold;
    return noColours;
}

Rendition renditionOf(uint8_t attribute, ColourWay way) {
    int foreground = attribute & 15;
    int background = (attribute >> 4) & 7;
    switch (way) {
        case sixteenColours:
            return Rendition{static_cast<int8_t>((foreground & 8) | pcToAnsi[foreground & 7]), pcToAnsi[background], 0};
        case eightColoursBold:
            return Rendition{pcToAnsi[foreground & 7], pcToAnsi[background],
                             static_cast<uint8_t>(foreground & 8 ? renditionBold : 0)};
        case noColours: break;
    }
    // Without colours: the blue of the panels and of the form's bar
    // underlined, every other background (the menu's red bar among them)
    // in reverse video. Bright foregrounds are bold on black; on a colour
    // only yellow and white are, so that the menu's digits stand out from
    // the rest of their items.
    uint8_t attributes = 0;
    bool strongest = foreground == 14 || foreground == 15;
    if ((foreground & 8) && (background == 0 || strongest)) attributes |= renditionBold;
    if (background == 1) {
        attributes |= renditionUnderline;
    } else if (background != 0) {
        attributes |= renditionReverse;
    }
    return Rendition{-1, -1, attributes};
}

void encodeUpdate(const TerminalCapabilities& caps, ScreenOnTerminal& shown, const VideoCell* wanted, int cursorRow,
                  int cursorColumn, TerminalBytes& out) {
    ColourWay colours = colourWayOf(caps);
    if (!shown.known) clearFromUnknown(caps, shown, colours, out);
    Update u{caps, shown, wanted, out, {}};
    for (int attribute = 0; attribute < 256; attribute++)
        u.renditions[attribute] = renditionOf(static_cast<uint8_t>(attribute), colours);
    for (int row = 0; row < screenRows; row++) updateRow(u, row);
    int cell = cursorRow * screenColumns + cursorColumn;
    if (cell >= screenCells || cell < 0) cell = screenCells - 1;
    moveTo(caps, shown, cell / screenColumns, cell % screenColumns, out);
    if (out.overflowed) shown.known = false;
}

void encodeNotice(const TerminalCapabilities& caps, ScreenOnTerminal& shown, const char* const* lines, int count,
                  TerminalBytes& out) {
    Pen pen{};
    attributesOff(caps, pen, out);
    addCapability(out, caps.clearScreen);
    for (int i = 0; i < count && i < caps.rows; i++) {
        addCapability(out, caps.cursorAddress, i, 0);
        size_t length = std::strlen(lines[i]);
        if (caps.columns >= 0 && length > static_cast<size_t>(caps.columns)) length = static_cast<size_t>(caps.columns);
        addBytes(out, lines[i], length);
    }
    keepPen(shown, pen);
    shown.known = false;
    shown.cursorRow = shown.cursorColumn = -1;
}

void encodeEntering(const TerminalCapabilities& caps, TerminalBytes& out) {
    addCapability(out, caps.enterScreen);
    if (caps.glyphs == glyphsAlternate) addCapability(out, caps.alternateEnable);
}

void encodeLeaving(const TerminalCapabilities& caps, bool cutShort, TerminalBytes& out) {
    if (cutShort) addBytes(out, "\x18", 1);
    addCapability(out, caps.attributesOff);
    addCapability(out, caps.cursorNormal);
    if (caps.rows > 0) addCapability(out, caps.cursorAddress, caps.rows - 1, 0);
    addCapability(out, caps.leaveScreen);
    addCapability(out, caps.carriageReturn);
    addCapability(out, caps.keypadOff);
}
