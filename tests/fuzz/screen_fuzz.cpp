// libFuzzer target of the screen encoder (encodeUpdate), in memory, its
// bytes read back through a terminal emulator (libvterm). The first byte
// of an input chooses the terminal type and its size; the rest are runs of
// cells (where, how long, the code, the attribute) and cursor positions:
// the runs before the first 0xFF byte make the screen first shown, the
// runs after it change that screen into the one wanted. Checked:
// - the first screen, drawn on a terminal in any state, shows exactly as
//   meant, cell for cell, with the cursor where asked;
// - the second, drawn over the first, shows exactly as meant too;
// - drawn again unchanged, it costs no byte at all.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/text/cp437.h"
#include "platform/text/screen_encoder.h"
#include "tests/support/emulated_terminal.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

struct Screen {
    VideoCell cells[screenCells];
    int row;
    int column;
};

// Applies runs of 5 bytes (position 2, length, code, attribute) up to a
// 0xFF byte where a run would start, or the end; returns where it stopped.
size_t applyRuns(Screen& screen, const uint8_t* data, size_t size, size_t at) {
    while (at + 5 <= size && data[at] != 0xFF) {
        int position = ((data[at] << 8) | data[at + 1]) % screenCells;
        int length = data[at + 2];
        VideoCell cell{data[at + 3], data[at + 4]};
        for (int i = position; i < position + length && i < screenCells; i++) screen.cells[i] = cell;
        screen.row = data[at] % screenRows;
        screen.column = data[at + 2] % screenColumns;
        at += 5;
    }
    return at < size ? at + 1 : at;
}

char buffer[256 * 1024];

std::string_view draw(const TerminalCapabilities& caps, ScreenOnTerminal& shown, const Screen& screen,
                      EmulatedTerminal* terminal) {
    TerminalBytes out{buffer, 0, sizeof buffer, false};
    encodeUpdate(caps, shown, screen.cells, screen.row, screen.column, out);
    check(!out.overflowed && shown.known);
    feedEmulatedTerminal(terminal, buffer, out.length);
    return std::string_view(buffer, out.length);
}

void checkShows(const TerminalCapabilities& caps, const Screen& screen, EmulatedTerminal* terminal) {
    ColourWay way = colourWayOf(caps);
    for (int i = 0; i < screenCells; i++) {
        CellOnTerminal meant{cp437Glyph(screen.cells[i].character), renditionOf(screen.cells[i].attribute, way)};
        check(looksAsMeant(emulatedCell(terminal, i / screenColumns, i % screenColumns), meant));
    }
    int row = -1, column = -1;
    emulatedCursor(terminal, &row, &column);
    check(row == screen.row && column == screen.column);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    auto type = static_cast<TestedType>(data[0] % testedTypeCount);
    int rows = screenRows + (data[0] >> 4 & 1) * 5;
    int columns = screenColumns + (data[0] >> 5 & 1) * 20;
    TerminalCapabilities caps = testedCapabilities(type, glyphsUtf8, rows, columns);
    EmulatedTerminal* terminal = newEmulatedTerminal(rows, columns);
    // A terminal in a state of its own: colours and attributes set, the
    // cursor somewhere, something written.
    const char mess[] = "\x1b[7;4;1;35;42m\x1b[12;40Hleft over\x1b[3;3H";
    feedEmulatedTerminal(terminal, mess, sizeof mess - 1);

    static Screen first, second;
    for (VideoCell& c : first.cells) c = VideoCell{' ', 0x07};
    first.row = first.column = 0;
    size_t at = applyRuns(first, data, size, 1);
    second = first;
    applyRuns(second, data, size, at);

    static ScreenOnTerminal shown;
    shown = ScreenOnTerminal{};
    draw(caps, shown, first, terminal);
    checkShows(caps, first, terminal);
    draw(caps, shown, second, terminal);
    checkShows(caps, second, terminal);
    check(draw(caps, shown, second, terminal).empty());
    freeEmulatedTerminal(terminal);
    return 0;
}
