// The program's own screen encoder: from the cells a terminal shows and the
// cells wanted (and the cursor) to the bytes that make the one the other,
// in the capabilities of the terminal type as terminfo states them. Pure
// work on buffers: no terminal, no library state, nothing global; the
// terminal's side (terminal_screen.cpp) fills the record of capabilities
// once and keeps the state shown between updates.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/video.h"

// How the glyphs of code page 437 reach the terminal: as UTF-8, by the
// type's alternate characters (the line drawing set) where it has them and
// the nearest plain character elsewhere, or by plain characters alone.
enum GlyphWay : uint8_t { glyphsUtf8, glyphsAlternate, glyphsPlain };

// How colours reach the terminal: sixteen colours of their own, eight with
// bold for the bright half, or none (underline, reverse and bold).
enum ColourWay : uint8_t { sixteenColours, eightColoursBold, noColours };

// What the terminal type can do, as terminfo's capabilities state it: the
// strings as they are in the description (parameters in terminfo's own
// language, padding included), null where the type has none.
struct TerminalCapabilities {
    const char* cursorAddress;    // cup
    const char* columnAddress;    // hpa
    const char* rowAddress;       // vpa
    const char* cursorRight;      // cuf1
    const char* cursorRightBy;    // cuf
    const char* cursorLeft;       // cub1
    const char* carriageReturn;   // cr
    const char* cursorDown;       // cud1
    const char* attributesOff;    // sgr0
    const char* boldOn;           // bold
    const char* reverseOn;        // rev
    const char* underlineOn;      // smul
    const char* foregroundAnsi;   // setaf
    const char* backgroundAnsi;   // setab
    const char* foregroundOld;    // setf
    const char* backgroundOld;    // setb
    const char* eraseLineEnd;     // el
    const char* clearScreen;      // clear
    const char* enterScreen;      // smcup
    const char* leaveScreen;      // rmcup
    const char* cursorNormal;     // cnorm
    const char* keypadOff;        // rmkx
    const char* alternateOn;      // smacs
    const char* alternateOff;     // rmacs
    const char* alternatePairs;   // acsc
    const char* alternateEnable;  // enacs
    const char* audibleBell;      // bel
    int colours;                  // colors, -1 when none
    int colourPairs;              // pairs, -1 when none
    bool backgroundErase;         // bce: erasing fills with the colours set
    bool autoMargins;             // am
    bool lateWrap;                // xenl: the last column does not wrap at once
    bool moveInAttributes;        // msgr: moving is safe with attributes on
    // Set by the terminal's side, not terminfo.
    GlyphWay glyphs;
    int rows;  // the terminal's size now
    int columns;
};

// How the type shows colours: sixteen with at least 16 colours and more
// than 128 pairs, eight and bold with 8 colours and 64 pairs, else none.
ColourWay colourWayOf(const TerminalCapabilities& caps);

// What a terminal shows in one cell: the glyph and how it is drawn, in the
// terminal's own terms (colour numbers as the type counts them, -1 for the
// terminal's default colours).
struct Rendition {
    int8_t foreground;
    int8_t background;
    uint8_t attributes;  // renditionBold | renditionReverse | renditionUnderline
};
constexpr uint8_t renditionBold = 1;
constexpr uint8_t renditionReverse = 2;
constexpr uint8_t renditionUnderline = 4;

struct CellOnTerminal {
    uint32_t glyph;  // the Unicode glyph meant (cp437Glyph)
    Rendition rendition;
};

// What the terminal shows, as the encoder left it: the cells, the
// attributes in force and where the cursor stands. known false: nothing is
// known (the start, a stop, outside writes): the next update clears the
// terminal and draws on the blank.
struct ScreenOnTerminal {
    bool known;
    CellOnTerminal cells[screenCells];
    Rendition pen;
    bool penKnown;
    bool alternateSet;  // the alternate characters are on
    int cursorRow;      // -1 when unknown
    int cursorColumn;
};

// The rendition of a PC attribute on the terminal, for its way of colours.
Rendition renditionOf(uint8_t attribute, ColourWay way);

// A growing buffer of bytes for the terminal; what does not fit is
// counted as dropped and the buffer marked as overflowed.
struct TerminalBytes {
    char* data;
    size_t length;
    size_t capacity;
    bool overflowed;
};
void addBytes(TerminalBytes& out, const char* bytes, size_t count);

// A capability with its parameters put in, as terminfo's language says
// (%p1, %d, %i, arithmetic, %? %t %e %;), padding ($<..>) left out. The
// bytes are added to out; false when the capability is null.
bool addCapability(TerminalBytes& out, const char* capability, int first = 0, int second = 0);

// The bytes that make the terminal show wanted (the 80 x 25 cells, the
// cursor at cursorRow, cursorColumn) where it shows shown; shown is then
// what the terminal shows after them. On an overflow of out shown is left
// unknown, so that the next update starts from blank.
void encodeUpdate(const TerminalCapabilities& caps, ScreenOnTerminal& shown, const VideoCell* wanted, int cursorRow,
                  int cursorColumn, TerminalBytes& out);

// The bytes of a terminal too small for the screen: cleared, then the
// lines at its top left, each cut at its width. shown becomes unknown.
void encodeNotice(const TerminalCapabilities& caps, ScreenOnTerminal& shown, const char* const* lines, int count,
                  TerminalBytes& out);

// The bytes that take the terminal over: its own screen, the alternate
// characters enabled where they are used.
void encodeEntering(const TerminalCapabilities& caps, TerminalBytes& out);

// The bytes that give the terminal back: attributes off, the cursor shown
// and on the last row, the user's screen. cutShort: they may follow a
// sequence that a signal cut in half, which a CAN ends first.
void encodeLeaving(const TerminalCapabilities& caps, bool cutShort, TerminalBytes& out);
