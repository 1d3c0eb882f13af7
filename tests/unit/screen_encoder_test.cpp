// The screen encoder on buffers: terminfo's parameter language, the look
// of the cells it draws in every way of colours and glyphs (read back
// through a terminal emulator), the bytes it spends, and screens drawn
// from any screen shown.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/text/cp437.h"
#include "platform/text/screen_encoder.h"
#include "tests/support/case_names.h"
#include "tests/support/emulated_terminal.h"

namespace {

// --- terminfo's parameter language ------------------------------------------

struct CapabilityCase {
    // Names the case when a failure is printed, so each entry needs wording of its own.
    const char* what;
    const char* capability;
    // Both parameters default to 0, so an entry names just those its capability uses. The first
    // padding case names neither, and %i turns the two zeros into the 1;1 it expects.
    int first = 0;
    int second = 0;
    // Compared as text ending at its first NUL, so an expected output cannot hold a zero byte.
    const char* bytes;
};

// The conditional cases reach different branches of one string: 3 is below 8 and gives 33, 11 is
// below 16 and gives 9 followed by 11 - 8, thus 93, and 200 falls through to 38;5;200. The
// arithmetic case turns 42 into 4 * 16 + 2 = 66. In the nested case the first parameter is 1 and
// the second 0, so the inner %e belongs to the inner condition and B comes out.
const CapabilityCase capabilityCases[] = {
    {.what = "cursor address counts from one",
     .capability = "\x1b[%i%p1%d;%p2%dH",
     .first = 4,
     .second = 9,
     .bytes = "\x1b[5;10H"},
    {.what = "the parameters in the order asked",
     .capability = "\x1b[%i%p2%d;%p1%dR",
     .first = 4,
     .second = 9,
     .bytes = "\x1b[10;5R"},
    {.what = "padding is left out", .capability = "\x1b[%i%p1%d;%p2%dH$<5>", .bytes = "\x1b[1;1H"},
    {.what = "padding with a star and a slash", .capability = "\x1b[K$<3*/>x", .bytes = "\x1b[Kx"},
    {.what = "a colour below 8",
     .capability = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
     .first = 3,
     .bytes = "\x1b[33m"},
    {.what = "a bright colour",
     .capability = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
     .first = 11,
     .bytes = "\x1b[93m"},
    {.what = "one of 256",
     .capability = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
     .first = 200,
     .bytes = "\x1b[38;5;200m"},
    {.what = "the PC's order by setf",
     .capability = "\x1b[3%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m",
     .first = 1,
     .bytes = "\x1b[34m"},
    {.what = "the last branch of setf",
     .capability = "\x1b[3%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m",
     .first = 7,
     .bytes = "\x1b[37m"},
    {.what = "a number with two digits", .capability = "%p1%02d:%p2%3d", .first = 5, .second = 42, .bytes = "05: 42"},
    {.what = "a character by addition",
     .capability = "\x1b=%p1%' '%+%c%p2%' '%+%c",
     .first = 3,
     .second = 4,
     .bytes = "\x1b=#$"},
    {.what = "a number in a literal and arithmetic",
     .capability = "%p1%{10}%/%{16}%*%p1%{10}%m%+%d",
     .first = 42,
     .bytes = "66"},
    {.what = "the repeat of a character",
     .capability = "%p1%c\x1b[%p2%{1}%-%db",
     .first = 'x',
     .second = 5,
     .bytes = "x\x1b[4b"},
    {.what = "a variable set and read", .capability = "%p1%Pa%ga%ga%+%d", .first = 21, .bytes = "42"},
    {.what = "a percent sign", .capability = "100%%", .bytes = "100%"},
    {.what = "hexadecimal", .capability = "%p1%x", .first = 255, .bytes = "ff"},
    {.what = "nested conditions", .capability = "%?%p1%t%?%p2%tA%eB%;%eC%;", .first = 1, .bytes = "B"},
    {.what = "not, and", .capability = "%?%p1%!%p2%A%tY%eN%;", .second = 1, .bytes = "Y"},
};

// GoogleTest finds this by the argument's type, which is why it stands in the same namespace.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const CapabilityCase& c, std::ostream* out) { *out << c.what; }

class Capabilities : public testing::TestWithParam<CapabilityCase> {};

// The parameters go in as plain numbers counted from zero; adding one is left to %i inside the
// capability.
TEST_P(Capabilities, PutTheParametersIn) {
    const CapabilityCase& c = GetParam();
    char buffer[64];
    // The output begins with length 0, and addCapability moves that length on as it writes.
    TerminalBytes out{buffer, 0, sizeof buffer, false};
    ASSERT_TRUE(addCapability(out, c.capability, c.first, c.second));
    // The text is cut by the length written, since nothing here relies on a NUL after the last
    // byte.
    EXPECT_EQ(std::string(buffer, out.length), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Encoder, Capabilities, testing::ValuesIn(capabilityCases), nameOfCase);

// A terminal type may lack a capability, which arrives here as a null pointer. The result is false
// and the length stays 0, whatever parameters came with it.
TEST(Encoder, AMissingCapabilityAddsNothing) {
    char buffer[8];
    TerminalBytes out{buffer, 0, sizeof buffer, false};
    EXPECT_FALSE(addCapability(out, nullptr, 1, 2));
    EXPECT_EQ(out.length, 0u);
}

// --- Drawing on the emulator -------------------------------------------------

struct Screen {
    // Row after row without gaps, so the cell at a row and column is at row * screenColumns +
    // column.
    VideoCell cells[screenCells];
};

// Blank means a space in every cell, not the zeros that the initialiser leaves. The default 0x07
// is light grey on black; a caller gives another attribute to start from a coloured field.
Screen blankScreen(uint8_t attribute = 0x07) {
    Screen s{};
    for (VideoCell& c : s.cells) c = VideoCell{' ', attribute};
    return s;
}

// An emulator and the encoder's picture of it, drawn from the start.
struct Drawn {
    // Read again at each update and each check, so a test may change a capability after
    // construction and the next draw follows it.
    TerminalCapabilities caps;
    // What the encoder takes the terminal to show. It lives as long as the terminal does and goes
    // into each update, which is how a second draw can send differences alone.
    ScreenOnTerminal shown{};
    // Owned by this object: made in the constructor and freed in the destructor.
    EmulatedTerminal* terminal;
    std::string bytes;  // of the last update

    // The capabilities and the emulator are given the same size, so the addresses the encoder
    // sends fit the screen they land on.
    Drawn(TestedType type, GlyphWay glyphs = glyphsUtf8, int rows = screenRows, int columns = screenColumns)
        : caps(testedCapabilities(type, glyphs, rows, columns)), terminal(newEmulatedTerminal(rows, columns)) {
        std::vector<char> buffer(4096);
        TerminalBytes out{buffer.data(), 0, buffer.size(), false};
        // The emulator must receive the entering sequence before the first draw, because updates
        // are encoded for a terminal that has been through it.
        encodeEntering(caps, out);
        feedEmulatedTerminal(terminal, buffer.data(), out.length);
    }
    ~Drawn() { freeEmulatedTerminal(terminal); }
    // A copy would hold the same emulator pointer, and the second destructor would free it again.
    Drawn(const Drawn&) = delete;
    Drawn& operator=(const Drawn&) = delete;

    // One update from encoder to emulator. The default capacity leaves about 131 bytes for each of
    // the 2000 cells, so an ordinary screen fits; a test passes a small capacity to have the
    // update cut short. What was encoded is fed to the emulator even then.
    void draw(const Screen& wanted, int row = 0, int column = 0, size_t capacity = 256 * 1024) {
        std::vector<char> buffer(capacity);
        TerminalBytes out{buffer.data(), 0, buffer.size(), false};
        encodeUpdate(caps, shown, wanted.cells, row, column, out);
        // Replaces the bytes of the draw before, so a test that draws twice sees what the second
        // one cost.
        bytes.assign(buffer.data(), out.length);
        feedEmulatedTerminal(terminal, buffer.data(), out.length);
    }

    // Every cell as meant and the cursor where asked; the first cells that
    // are not are named.
    void expectShows(const Screen& wanted, int row, int column) {
        // Counts every wrong cell, though only the first five are described, so that a screen that
        // is wrong throughout does not bury the report.
        int wrong = 0;
        ColourWay way = colourWayOf(caps);
        for (int i = 0; i < screenCells; i++) {
            // The glyph expected is the code page's own, whatever glyph way the terminal was made
            // with, so this check fits terminals drawn in UTF-8. The colours, in contrast, are
            // translated to what this terminal can do.
            CellOnTerminal meant{cp437Glyph(wanted.cells[i].character), renditionOf(wanted.cells[i].attribute, way)};
            // Positions are reckoned in the PC screen's columns. On a larger emulator the rows and
            // columns beyond that screen are not looked at.
            EmulatedCell got = emulatedCell(terminal, i / screenColumns, i % screenColumns);
            if (looksAsMeant(got, meant)) continue;
            if (++wrong <= 5)
                ADD_FAILURE() << "row " << i / screenColumns << ", column " << i % screenColumns << ": code "
                              << int(wanted.cells[i].character) << " in " << int(wanted.cells[i].attribute)
                              << " shows U+" << std::hex << got.glyph << std::dec << " fg " << got.foreground << " bg "
                              << got.background << (got.bold ? " bold" : "") << (got.reverse ? " reverse" : "")
                              << (got.underline ? " underline" : "");
        }
        EXPECT_EQ(wrong, 0);
        // No cursor can be at -1, so values that were never filled in cannot pass for a right
        // position.
        int cursorRow = -1, cursorColumn = -1;
        emulatedCursor(terminal, &cursorRow, &cursorColumn);
        EXPECT_EQ(cursorRow, row);
        EXPECT_EQ(cursorColumn, column);
    }
};

// One cell as the emulator shows it, in the terminal's own terms: what the
// colours of the PC become on each kind of terminal.
struct LookCase {
    const char* what;
    // Entries that name no type or glyph way are tested on xterm256 in UTF-8.
    TestedType type = xterm256;
    GlyphWay glyphs = glyphsUtf8;
    uint8_t code;
    uint8_t attribute;
    // Attributes left out here, such as bold or reverse, are expected to be off.
    EmulatedCell shows;
};

// Expected for both colours on the type without colours. Palette indexes start at 0, so -1 cannot
// be mistaken for black.
constexpr int noColour = -1;
// The low four bits of an attribute are the foreground and the next three the background. 0xCF
// thus has foreground 15 and, with its top bit dropped, background 4, the PC's red, shown as index
// 1. With eight colours the bright bit becomes bold: 0x3C is light red on cyan, shown as 1 in bold
// on 6.
const LookCase lookCases[] = {
    // Palette indexes count red before blue: the PC's blue (1) is 4, its
    // red (4) is 1, brown (6) is 3; the bright half adds 8.
    {.what = "sixteen colours yellow on blue",
     .code = 'A',
     .attribute = 0x1E,
     .shows = {.glyph = 'A', .foreground = 11, .background = 4}},
    {.what = "sixteen colours dark grey on black",
     .code = 'A',
     .attribute = 0x08,
     .shows = {.glyph = 'A', .foreground = 8, .background = 0}},
    {.what = "sixteen colours black on light grey",
     .code = 'A',
     .attribute = 0x70,
     .shows = {.glyph = 'A', .foreground = 0, .background = 7}},
    {.what = "sixteen colours the blink bit is no colour",
     .code = 'A',
     .attribute = 0xCF,
     .shows = {.glyph = 'A', .foreground = 15, .background = 1}},
    {.what = "eight colours yellow is brown in bold",
     .type = xterm8,
     .code = 'A',
     .attribute = 0x1E,
     .shows = {.glyph = 'A', .foreground = 3, .background = 4, .bold = true}},
    {.what = "eight colours light grey on red not bold",
     .type = xterm8,
     .code = 'A',
     .attribute = 0x47,
     .shows = {.glyph = 'A', .foreground = 7, .background = 1}},
    {.what = "eight colours without bce",
     .type = screen8,
     .code = 'A',
     .attribute = 0x3C,
     .shows = {.glyph = 'A', .foreground = 1, .background = 6, .bold = true}},
    {.what = "setf and setb in the PC's order",
     .type = bareAnsi,
     .code = 'A',
     .attribute = 0x43,
     .shows = {.glyph = 'A', .foreground = 6, .background = 1}},
    // Without colours: the blue background underlined, other backgrounds
    // reversed, bright foregrounds bold on black and yellow and white bold
    // on any background.
    {.what = "no colours white on blue",
     .type = vt100Like,
     .code = 'A',
     .attribute = 0x1F,
     .shows = {.glyph = 'A', .foreground = noColour, .background = noColour, .bold = true, .underline = true}},
    {.what = "no colours light cyan on blue",
     .type = vt100Like,
     .code = 'A',
     .attribute = 0x1B,
     .shows = {.glyph = 'A', .foreground = noColour, .background = noColour, .underline = true}},
    {.what = "no colours black on red",
     .type = vt100Like,
     .code = 'A',
     .attribute = 0x40,
     .shows = {.glyph = 'A', .foreground = noColour, .background = noColour, .reverse = true}},
    {.what = "no colours light red on black",
     .type = vt100Like,
     .code = 'A',
     .attribute = 0x0C,
     .shows = {.glyph = 'A', .foreground = noColour, .background = noColour, .bold = true}},
    {.what = "no colours a blank on red",
     .type = vt100Like,
     .code = ' ',
     .attribute = 0x40,
     .shows = {.glyph = ' ', .foreground = noColour, .background = noColour, .reverse = true}},
    // The glyphs: UTF-8, else the line drawing set, else plain.
    {.what = "utf-8 double corner",
     .code = 0xC9,
     .attribute = 0x07,
     .shows = {.glyph = 0x2554, .foreground = 7, .background = 0}},
    {.what = "utf-8 smiling face",
     .code = 0x01,
     .attribute = 0x07,
     .shows = {.glyph = 0x263A, .foreground = 7, .background = 0}},
    {.what = "utf-8 house",
     .code = 0x7F,
     .attribute = 0x07,
     .shows = {.glyph = 0x2302, .foreground = 7, .background = 0}},
    {.what = "line drawing single line",
     .glyphs = glyphsAlternate,
     .code = 0xC4,
     .attribute = 0x07,
     .shows = {.glyph = 0x2500, .foreground = 7, .background = 0}},
    {.what = "line drawing double line as single",
     .glyphs = glyphsAlternate,
     .code = 0xCD,
     .attribute = 0x07,
     .shows = {.glyph = 0x2500, .foreground = 7, .background = 0}},
    {.what = "line drawing double corner",
     .glyphs = glyphsAlternate,
     .code = 0xBB,
     .attribute = 0x07,
     .shows = {.glyph = 0x2510, .foreground = 7, .background = 0}},
    {.what = "line drawing by shift out",
     .type = screen8,
     .glyphs = glyphsAlternate,
     .code = 0xB3,
     .attribute = 0x07,
     .shows = {.glyph = 0x2502, .foreground = 7, .background = 0}},
    {.what = "line drawing shade",
     .type = vt100Like,
     .glyphs = glyphsAlternate,
     .code = 0xB1,
     .attribute = 0x07,
     .shows = {.glyph = 0x2592, .foreground = noColour, .background = noColour}},
    {.what = "line drawing an accent as its letter",
     .glyphs = glyphsAlternate,
     .code = 0x82,
     .attribute = 0x07,
     .shows = {.glyph = 'e', .foreground = 7, .background = 0}},
    {.what = "plain corner",
     .glyphs = glyphsPlain,
     .code = 0xC9,
     .attribute = 0x07,
     .shows = {.glyph = '+', .foreground = 7, .background = 0}},
    {.what = "plain double line",
     .glyphs = glyphsPlain,
     .code = 0xCD,
     .attribute = 0x07,
     .shows = {.glyph = '=', .foreground = 7, .background = 0}},
    {.what = "plain block",
     .glyphs = glyphsPlain,
     .code = 0xDB,
     .attribute = 0x07,
     .shows = {.glyph = '#', .foreground = 7, .background = 0}},
    {.what = "plain upper case with umlaut",
     .glyphs = glyphsPlain,
     .code = 0x8E,
     .attribute = 0x07,
     .shows = {.glyph = 'A', .foreground = 7, .background = 0}},
};

void PrintTo(const LookCase& c, std::ostream* out) { *out << c.what; }

class Looks : public testing::TestWithParam<LookCase> {};

// Each case gets a terminal of its own, so no attribute or character set left by an earlier case
// can help or harm it.
TEST_P(Looks, AsTheTerminalShowsThem) {
    const LookCase& c = GetParam();
    Drawn drawn(c.type, c.glyphs);
    Screen wanted = blankScreen();
    // The cell between two that differ from it, so that every change of
    // attributes is made both ways.
    wanted.cells[3 * screenColumns + 9] = VideoCell{'x', 0x2A};
    wanted.cells[3 * screenColumns + 10] = VideoCell{c.code, c.attribute};
    // A line glyph after the cell tested and a letter before it: with the line drawing set, the
    // encoder has to switch sets somewhere along these three cells and still get the middle one
    // right.
    wanted.cells[3 * screenColumns + 11] = VideoCell{0xC4, 0x07};
    // The cursor is asked for far from the cells drawn, so the update has to end with a move.
    drawn.draw(wanted, 10, 20);
    EmulatedCell got = emulatedCell(drawn.terminal, 3, 10);
    EXPECT_EQ(got.glyph, c.shows.glyph);
    EXPECT_EQ(got.background, c.shows.background);
    EXPECT_EQ(got.reverse, c.shows.reverse);
    EXPECT_EQ(got.underline, c.shows.underline);
    // A blank has no strokes, so its foreground and boldness cannot be seen, and the encoder may
    // leave whatever was set before. Background, reverse and underline do show on a blank and are
    // compared above in every case.
    if (c.shows.glyph != ' ') {
        EXPECT_EQ(got.foreground, c.shows.foreground);
        EXPECT_EQ(got.bold, c.shows.bold);
    }
    // The rest as meant, where the glyphs are the code page's own.
    if (c.glyphs == glyphsUtf8) drawn.expectShows(wanted, 10, 20);
}

INSTANTIATE_TEST_SUITE_P(Encoder, Looks, testing::ValuesIn(lookCases), nameOfCase);

// --- The bytes it spends -------------------------------------------------------

TEST(Encoder, SendsNothingWhenNothingChanged) {
    // Relies on the tested types being numbered from 0 without gaps.
    for (int type = 0; type < testedTypeCount; type++) {
        SCOPED_TRACE(testedTypeName(TestedType(type)));
        Drawn drawn{TestedType(type)};
        Screen wanted = blankScreen(0x1F);
        std::memcpy(&wanted.cells[5 * screenColumns], "H\x07e\x07l\x07l\x07o\x07", 10);
        drawn.draw(wanted, 5, 5);
        // The same cells and the same cursor again; a cursor asked for elsewhere would rightly
        // cost a move.
        drawn.draw(wanted, 5, 5);
        EXPECT_EQ(drawn.bytes, "");
    }
}

TEST(Encoder, AKeyTypedAtTheCursorIsTheCharacterAlone) {
    Drawn drawn(xterm256);
    Screen wanted = blankScreen();
    // Puts the cursor on the very cell that changes next and leaves 0x07 as the attributes in
    // force.
    drawn.draw(wanted, 8, 23);
    wanted.cells[8 * screenColumns + 23] = VideoCell{'S', 0x07};
    // Writing S carries the terminal's cursor from column 23 to 24 by itself, and 24 is where it
    // is wanted, so no move is due before or after the letter.
    drawn.draw(wanted, 8, 24);
    EXPECT_EQ(drawn.bytes, "S");
    drawn.expectShows(wanted, 8, 24);
}

TEST(Encoder, AFarCellIsReachedByItsAddress) {
    Drawn drawn(xterm256);
    Screen wanted = blankScreen();
    drawn.draw(wanted, 0, 0);
    wanted.cells[5 * screenColumns + 10] = VideoCell{'X', 0x07};
    drawn.draw(wanted, 5, 11);
    // Addresses count from one, so row 5, column 10 becomes 6;11. The attributes are unchanged and
    // the cursor ends where asked, so nothing else may be sent.
    EXPECT_EQ(drawn.bytes, "\x1b[6;11HX");
    drawn.expectShows(wanted, 5, 11);
}

TEST(Encoder, ANearCellOnTheRowIsReachedByRewritingTheCellsBetween) {
    Drawn drawn(xterm256);
    Screen wanted = blankScreen();
    // Pairs of character and attribute copied straight over four cells. The literal is split
    // because b, c and d are hexadecimal digits and would be taken into the \x07 before them. The
    // 8 leaves out the closing NUL.
    std::memcpy(&wanted.cells[2 * screenColumns],
                "a\x07"
                "b\x07"
                "c\x07"
                "d\x07",
                8);
    drawn.draw(wanted, 2, 0);
    wanted.cells[2 * screenColumns + 2] = VideoCell{'C', 0x07};
    drawn.draw(wanted, 2, 3);
    // From column 0 to column 2, sending a and b again costs two bytes, while the address
    // \x1b[3;3H would cost six. The cells between have the attributes already in force, so their
    // characters suffice.
    EXPECT_EQ(drawn.bytes, "abC");
    drawn.expectShows(wanted, 2, 3);
}

// A row ending in blanks of one colour is erased to its end where erasing
// fills with the colour set (bce), and written out where it would not.
TEST(Encoder, ErasesTheRestOfARowOnlyWhereErasingTakesTheColour) {
    struct Case {
        TestedType type;
        bool erases;
    };
    for (Case c : {Case{xterm256, true}, Case{xterm8, true}, Case{screen8, false}, Case{bareAnsi, false}}) {
        SCOPED_TRACE(testedTypeName(c.type));
        Drawn drawn(c.type);
        Screen wanted = blankScreen();
        // Fills the row first, so that the second draw has 70 cells to clear, columns 10 to 79,
        // and the choice between erasing and writing matters.
        for (int col = 0; col < screenColumns; col++) wanted.cells[4 * screenColumns + col] = VideoCell{'#', 0x1F};
        drawn.draw(wanted, 0, 0);
        // 0x10 keeps the blue background of 0x1F. An erase that filled with the terminal's default
        // background would leave the wrong colour here.
        for (int col = 10; col < screenColumns; col++) wanted.cells[4 * screenColumns + col] = VideoCell{' ', 0x10};
        drawn.draw(wanted, 0, 0);
        // Checked both ways: the sequence must be there on the first two types and must be missing
        // on the others.
        EXPECT_EQ(drawn.bytes.find("\x1b[K") != std::string::npos, c.erases) << drawn.bytes;
        // Whichever way was taken, the picture has to be the same.
        drawn.expectShows(wanted, 0, 0);
    }
}

// A type that wraps at once in its last column would scroll when its
// bottom right cell is written: that cell is left as it is.
TEST(Encoder, NeverScrollsATerminalThatWrapsAtOnce) {
    Drawn drawn(vt100Like);
    // Changes what the encoder is told, not how the emulator behaves, so the test looks for the
    // cell left out instead of waiting for a scroll.
    drawn.caps.lateWrap = false;
    Screen wanted = blankScreen();
    // A mark in the top row, which a scroll by one line would carry off the screen.
    wanted.cells[0] = VideoCell{'T', 0x07};
    wanted.cells[screenCells - 2] = VideoCell{'B', 0x07};
    wanted.cells[screenCells - 1] = VideoCell{'R', 0x07};
    drawn.draw(wanted, 0, 1);
    EXPECT_EQ(emulatedCell(drawn.terminal, 0, 0).glyph, uint32_t('T'));
    EXPECT_EQ(emulatedCell(drawn.terminal, 24, 78).glyph, uint32_t('B'));
    // The wanted R is missing on purpose. expectShows would count that as a wrong cell, so the
    // three cells are read one by one.
    EXPECT_EQ(emulatedCell(drawn.terminal, 24, 79).glyph, uint32_t(' '));
}

// An update that does not fit its buffer leaves the terminal unknown: the
// next one clears it and draws every cell.
TEST(Encoder, AnUpdateCutShortIsFollowedByOneFromBlank) {
    Drawn drawn(xterm256);
    Screen wanted = blankScreen(0x1F);
    // 100 bytes cannot hold 2000 changed cells, so this update is certain to be cut.
    drawn.draw(wanted, 0, 0, 100);
    EXPECT_FALSE(drawn.shown.known);
    drawn.draw(wanted, 0, 0);
    EXPECT_TRUE(drawn.shown.known);
    // \x1b[H is three bytes long, so the two positions agree just when the first clearing has the
    // cursor sent home directly before it. If there is no clearing at all, the comparison fails
    // too, because npos differs from npos - 3.
    EXPECT_EQ(drawn.bytes.find("\x1b[H\x1b[2J"), drawn.bytes.find("\x1b[2J") - 3);
    drawn.expectShows(wanted, 0, 0);
}

// The way back: the cursor to the last row of the terminal's size now, and
// a CAN first when a signal may have cut a sequence short.
TEST(Encoder, LeavingGoesToTheLastRowOfTheSizeInForce) {
    // 31 is more than the 25 rows of the PC screen, so a last row taken from the screen instead of
    // the terminal would be caught.
    for (int rows : {25, 31}) {
        for (bool cutShort : {false, true}) {
            TerminalCapabilities caps = testedCapabilities(xterm256, glyphsUtf8, rows, 100);
            char buffer[256];
            TerminalBytes out{buffer, 0, sizeof buffer, false};
            encodeLeaving(caps, cutShort, out);
            std::string bytes(buffer, out.length);
            // The comparison works in both directions: CAN must come first after a cut, and must
            // not come first otherwise.
            EXPECT_EQ(bytes[0] == '\x18', cutShort);
            EXPECT_NE(bytes.find("\x1b[" + std::to_string(rows) + ";1H"), std::string::npos) << rows;
            // Back to the normal screen, then the cursor made visible, then the ASCII character
            // set and plain attributes. Each is looked for anywhere in the bytes, so their order
            // is not tested here.
            EXPECT_NE(bytes.find("\x1b[?1049l"), std::string::npos);
            EXPECT_NE(bytes.find("\x1b[?25h"), std::string::npos);
            EXPECT_NE(bytes.find("\x1b(B\x1b[m"), std::string::npos);
        }
    }
}

TEST(Encoder, TheNoticeOfASmallTerminalIsCutAtItsWidth) {
    // 10 rows by 12 columns, too small for the PC screen, so what is drawn is the notice and not
    // an update.
    Drawn drawn(xterm256, glyphsUtf8, 10, 12);
    const char* lines[] = {"Terminal too small: 12 x 10", "short"};
    std::vector<char> buffer(1024);
    TerminalBytes out{buffer.data(), 0, buffer.size(), false};
    // The 2 is the number of lines in the array. The first has 27 characters for a row of 12.
    encodeNotice(drawn.caps, drawn.shown, lines, 2, out);
    feedEmulatedTerminal(drawn.terminal, buffer.data(), out.length);
    std::string top, second;
    for (int col = 0; col < 12; col++) {
        top += static_cast<char>(emulatedCell(drawn.terminal, 0, col).glyph);
        second += static_cast<char>(emulatedCell(drawn.terminal, 1, col).glyph);
    }
    EXPECT_EQ(top, "Terminal too");
    // The seven blanks after the word show that the row is empty beyond it, and that the rest of
    // the first line did not run over into this one.
    EXPECT_EQ(second, "short       ");
    // The notice is no screen of cells, so the next update may not count on anything it believed
    // to be shown.
    EXPECT_FALSE(drawn.shown.known);
}

// --- From any screen shown ------------------------------------------------------

// Screens of runs of random glyphs and attributes, and a second one that
// changes some runs of the first: every type draws the first from blank
// and then the second over it, cell for cell.
TEST(Encoder, DrawsAnyScreenOverAnyOther) {
    // A fixed seed, so that a failing trial comes up again when the test is run again.
    std::mt19937 random(1234);
    // Paints runs over a screen, later ones over earlier ones. A run is 1 to 90 cells long, so it
    // can pass the end of a row and go on in the next.
    auto runs = [&](Screen& s, int count) {
        for (int i = 0; i < count; i++) {
            int at = static_cast<int>(random() % screenCells);
            int length = 1 + static_cast<int>(random() % 90);
            // The casts keep the low eight bits, so any character code can meet any attribute,
            // control codes and the blink bit included.
            VideoCell cell{static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
            // About a third of the runs are made blank, which gives rows that end in blanks and so
            // chances to erase.
            if (random() % 3 == 0) cell.character = ' ';
            // A run that starts near the end is cut at the last cell of the screen.
            for (int j = at; j < at + length && j < screenCells; j++) s.cells[j] = cell;
        }
    };
    for (int type = 0; type < testedTypeCount; type++) {
        for (int glyphs = glyphsUtf8; glyphs <= glyphsUtf8; glyphs++) {
            for (int trial = 0; trial < 20; trial++) {
                SCOPED_TRACE(std::string(testedTypeName(TestedType(type))) + ", trial " + std::to_string(trial));
                // Every fourth trial has 100 columns, so the end of a PC row is not the edge of
                // the terminal. Odd trials also get one row more: trial 2 is 25 by 80, trial 3 is
                // 26 by 100.
                int columns = trial % 4 == 3 ? 100 : screenColumns;
                Drawn drawn(TestedType(type), GlyphWay(glyphs), screenRows + trial % 2, columns);
                Screen first = blankScreen(static_cast<uint8_t>(random()));
                runs(first, 60);
                drawn.draw(first, static_cast<int>(random() % 25), static_cast<int>(random() % 80));
                Screen second = first;
                // From none to 11 runs. With none, the second update has at most the cursor to
                // move.
                runs(second, static_cast<int>(random() % 12));
                int row = static_cast<int>(random() % 25), column = static_cast<int>(random() % 80);
                drawn.draw(second, row, column);
                // Checking after the second draw covers the first as well: a cell the first drew
                // wrongly and the second took for right would still show.
                drawn.expectShows(second, row, column);
            }
        }
    }
}

}  // namespace
