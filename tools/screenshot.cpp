// screenshot: runs a full-screen program on a pseudo-terminal read by a
// terminal emulator, drives it to a screen with keys, and writes what the
// emulator shows, cell by cell with its colours, as an SVG picture.
//
//   screenshot [-o FILE.svg] [-C DIR] [-T TERM] [--clock HH:MM:SS] [--title TEXT]
//              [--wait TEXT | --type TEXT | --key NAME]... PROGRAM [ARG...]
//
// The steps run in the order given: --wait TEXT waits until TEXT shows on
// one row, --type TEXT sends the text as typed, --key NAME sends a key as
// an xterm does (esc, enter, tab, backtab, up, down, left, right, home,
// end, pgup, pgdn, ins, del, backspace, f1 to f12). Then the screen is
// taken once the program has been quiet for a moment. --clock waits for the clock at row
// 24, columns 70 to 77, and writes the given time over it, so that pictures
// made at different times are the same file. Exit code 0, or 1 with a
// message.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"

namespace {

constexpr int rows = 25;
constexpr int cols = 80;
constexpr int cellWidth = 10;
constexpr int cellHeight = 20;
constexpr int fontSize = 16;
constexpr int baseline = 15;  // from the top of a cell

// The PC's sixteen text colours.
const char* const palette[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// A cell as drawn: glyph, the colours the eye sees, bold.
struct Cell {
    uint32_t glyph;
    int foreground;
    int background;
    bool bold;
};

Cell screen[rows][cols];

struct Options {
    std::string output;
    std::string workDir;
    std::string terminal = "xterm-256color";
    std::string clock;
    std::string title;
    std::vector<std::pair<std::string, std::string>> steps;  // kind, argument
    std::vector<std::string> program;
};

// --- Glyphs drawn as shapes ----------------------------------------------

// Block elements filled as rectangles, in eighths of the cell, so that
// neighbouring blocks meet without the gaps a font leaves. A shade is the
// full cell at part strength.
struct BlockShape {
    uint32_t glyph;
    int left, top, right, bottom;  // 0..8
    const char* opacity;           // nullptr: solid
};

const BlockShape blockShapes[] = {
    {0x2580, 0, 0, 8, 4, nullptr},  // ▀
    {0x2584, 0, 4, 8, 8, nullptr},  // ▄
    {0x2588, 0, 0, 8, 8, nullptr},  // █
    {0x258C, 0, 0, 4, 8, nullptr},  // ▌
    {0x2590, 4, 0, 8, 8, nullptr},  // ▐
    {0x2591, 0, 0, 8, 8, "0.25"},   // ░
    {0x2592, 0, 0, 8, 8, "0.5"},    // ▒
    {0x2593, 0, 0, 8, 8, "0.75"},   // ▓
    {0x25A0, 1, 2, 7, 6, nullptr},  // ■
};

// Single box-drawing lines as strokes from the cell's centre to the middle
// of the sides they reach.
struct LineShape {
    uint32_t glyph;
    bool left, right, up, down;
};

const LineShape lineShapes[] = {
    {0x2500, true, true, false, false},  // ─
    {0x2502, false, false, true, true},  // │
    {0x250C, false, true, false, true},  // ┌
    {0x2510, true, false, false, true},  // ┐
    {0x2514, false, true, true, false},  // └
    {0x2518, true, false, true, false},  // ┘
    {0x251C, false, true, true, true},   // ├
    {0x2524, true, false, true, true},   // ┤
    {0x252C, true, true, false, true},   // ┬
    {0x2534, true, true, true, false},   // ┴
    {0x253C, true, true, true, true},    // ┼
};

const BlockShape* blockShapeOf(uint32_t glyph) {
    for (const BlockShape& s : blockShapes)
        if (s.glyph == glyph) return &s;
    return nullptr;
}

const LineShape* lineShapeOf(uint32_t glyph) {
    for (const LineShape& s : lineShapes)
        if (s.glyph == glyph) return &s;
    return nullptr;
}

bool drawnAsText(uint32_t glyph) { return glyph != ' ' && !blockShapeOf(glyph) && !lineShapeOf(glyph); }

// --- SVG ----------------------------------------------------------------

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string utf8(uint32_t glyph) {
    char bytes[4];
    return std::string(bytes, static_cast<size_t>(utf8Encode(glyph, bytes)));
}

void printBackgrounds(FILE* out) {
    std::fprintf(out, "<rect width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", cols * cellWidth, rows * cellHeight,
                 palette[0]);
    for (int row = 0; row < rows; row++) {
        int col = 0;
        while (col < cols) {
            int colour = screen[row][col].background;
            int end = col;
            while (end < cols && screen[row][end].background == colour) end++;
            if (colour != 0)
                std::fprintf(out, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", col * cellWidth,
                             row * cellHeight, (end - col) * cellWidth, cellHeight, palette[colour]);
            col = end;
        }
    }
}

// Runs of the same block in the same colour become one rectangle.
void printBlocks(FILE* out) {
    for (int row = 0; row < rows; row++) {
        int col = 0;
        while (col < cols) {
            const Cell& first = screen[row][col];
            const BlockShape* shape = blockShapeOf(first.glyph);
            int end = col + 1;
            if (shape) {
                while (end < cols && screen[row][end].glyph == first.glyph &&
                       screen[row][end].foreground == first.foreground)
                    end++;
                int x = col * cellWidth + shape->left * cellWidth / 8;
                int width = (end - col - 1) * cellWidth + (shape->right - shape->left) * cellWidth / 8;
                std::fprintf(out, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"", x,
                             row * cellHeight + shape->top * cellHeight / 8, width,
                             (shape->bottom - shape->top) * cellHeight / 8, palette[first.foreground]);
                if (shape->opacity) std::fprintf(out, " fill-opacity=\"%s\"", shape->opacity);
                std::fprintf(out, "/>\n");
            }
            col = end;
        }
    }
}

// One path per colour run of line glyphs on a row.
void printLines(FILE* out) {
    const int halfWidth = cellWidth / 2, halfHeight = cellHeight / 2;
    for (int row = 0; row < rows; row++) {
        int col = 0;
        while (col < cols) {
            const Cell& first = screen[row][col];
            if (!lineShapeOf(first.glyph)) {
                col++;
                continue;
            }
            std::string path;
            int end = col;
            for (; end < cols; end++) {
                const Cell& c = screen[row][end];
                const LineShape* shape = lineShapeOf(c.glyph);
                if (!shape || c.foreground != first.foreground) break;
                int cx = end * cellWidth + halfWidth, cy = row * cellHeight + halfHeight;
                char piece[96];
                if (shape->left || shape->right) {
                    int from = shape->left ? end * cellWidth : cx;
                    int to = shape->right ? (end + 1) * cellWidth : cx;
                    std::snprintf(piece, sizeof piece, "M%d %d.5H%d", from, cy, to);
                    path += piece;
                }
                if (shape->up || shape->down) {
                    int from = shape->up ? row * cellHeight : cy;
                    int to = shape->down ? (row + 1) * cellHeight : cy;
                    std::snprintf(piece, sizeof piece, "M%d.5 %dV%d", cx, from, to);
                    path += piece;
                }
            }
            std::fprintf(out, "<path d=\"%s\" stroke=\"%s\" stroke-width=\"1.5\" fill=\"none\"/>\n", path.c_str(),
                         palette[first.foreground]);
            col = end;
        }
    }
}

// A run of text in one colour, from its first to its last glyph; blanks
// inside a run belong to it whatever their colour.
void printTextRun(FILE* out, int row, int first, int last) {
    const Cell& style = screen[row][first];
    std::string text;
    for (int col = first; col <= last; col++) text += utf8(screen[row][col].glyph);
    std::fprintf(
        out, "<text x=\"%d\" y=\"%d\" textLength=\"%d\" lengthAdjust=\"spacingAndGlyphs\" fill=\"%s\"%s>%s</text>\n",
        first * cellWidth, row * cellHeight + baseline, (last - first + 1) * cellWidth, palette[style.foreground],
        style.bold ? " font-weight=\"bold\"" : "", xmlEscaped(text).c_str());
}

void printTexts(FILE* out) {
    for (int row = 0; row < rows; row++) {
        int first = -1, last = -1;
        for (int col = 0; col < cols; col++) {
            const Cell& c = screen[row][col];
            if (c.glyph == ' ') continue;
            bool joins = first >= 0 && drawnAsText(c.glyph) && c.foreground == screen[row][first].foreground &&
                         c.bold == screen[row][first].bold;
            if (joins) {
                last = col;
                continue;
            }
            if (first >= 0) printTextRun(out, row, first, last);
            first = last = drawnAsText(c.glyph) ? col : -1;
        }
        if (first >= 0) printTextRun(out, row, first, last);
    }
}

void printCursor(FILE* out, int row, int col) {
    if (row < 0 || row >= rows || col < 0 || col >= cols) return;
    std::fprintf(out, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"2\" fill=\"%s\"/>\n", col * cellWidth,
                 row * cellHeight + cellHeight - 3, cellWidth, palette[screen[row][col].foreground]);
}

void printSvg(FILE* out, const Options& options, bool cursorShown, int cursorRow, int cursorCol) {
    std::fprintf(out,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
                 "font-family=\"'DejaVu Sans Mono', 'Liberation Mono', Menlo, Consolas, monospace\" "
                 "font-size=\"%d\" xml:space=\"preserve\">\n",
                 cols * cellWidth, rows * cellHeight, cols * cellWidth, rows * cellHeight, fontSize);
    if (!options.title.empty()) std::fprintf(out, "<title>%s</title>\n", xmlEscaped(options.title).c_str());
    printBackgrounds(out);
    printBlocks(out);
    printLines(out);
    printTexts(out);
    if (cursorShown) printCursor(out, cursorRow, cursorCol);
    std::fprintf(out, "</svg>\n");
}

// --- Taking the screen ------------------------------------------------------

void takeScreen(const PtySession& term) {
    for (int row = 0; row < rows; row++) {
        for (int col = 0; col < cols; col++) {
            ShownCell shown = term.cell(row, col);
            Cell& c = screen[row][col];
            c.glyph = shown.glyph;
            c.foreground = shown.seenForeground();
            c.background = shown.background;
            c.bold = shown.bold;
            if (shown.reverse) {
                int swap = c.foreground;
                c.foreground = c.background;
                c.background = swap;
            }
        }
    }
}

bool clockShown() {
    for (int i = 0; i < 8; i++) {
        uint32_t g = screen[24][70 + i].glyph;
        if (i == 2 || i == 5 ? g != ':' : g < '0' || g > '9') return false;
    }
    return true;
}

void setClock(const std::string& time) {
    for (int i = 0; i < 8; i++) screen[24][70 + i].glyph = static_cast<unsigned char>(time[static_cast<size_t>(i)]);
}

struct KeyName {
    const char* name;
    const char* const* bytes;
};

const char* keyBytes(const std::string& name) {
    static const KeyName keys[] = {
        {"esc", &xterm::esc},
        {"enter", &xterm::enter},
        {"tab", &xterm::tab},
        {"backtab", &xterm::shiftTab},
        {"backspace", &xterm::backspace},
        {"up", &xterm::up},
        {"down", &xterm::down},
        {"left", &xterm::left},
        {"right", &xterm::right},
        {"home", &xterm::home},
        {"end", &xterm::end},
        {"pgup", &xterm::pageUp},
        {"pgdn", &xterm::pageDown},
        {"ins", &xterm::insert},
        {"del", &xterm::del},
    };
    for (const KeyName& k : keys)
        if (name == k.name) return *k.bytes;
    if (name.size() >= 2 && name[0] == 'f') {
        int n = std::atoi(name.c_str() + 1);
        if (n >= 1 && n <= 12 && name == "f" + std::to_string(n)) return xterm::f[n];
    }
    return nullptr;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "screenshot: %s\n", message.c_str());
    std::exit(1);
}

void usage() {
    fail(
        "usage: screenshot [-o FILE.svg] [-C DIR] [-T TERM] [--clock HH:MM:SS] [--title TEXT] "
        "[--wait TEXT | --type TEXT | --key NAME]... PROGRAM [ARG...]");
}

Options readOptions(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        std::string option = argv[i];
        if (option == "--") {
            i++;
            break;
        }
        if (i + 1 >= argc) usage();
        std::string value = argv[++i];
        if (option == "-o")
            options.output = value;
        else if (option == "-C")
            options.workDir = value;
        else if (option == "-T")
            options.terminal = value;
        else if (option == "--title")
            options.title = value;
        else if (option == "--clock")
            options.clock = value;
        else if (option == "--wait" || option == "--type" || option == "--key")
            options.steps.emplace_back(option, value);
        else
            usage();
    }
    for (; i < argc; i++) options.program.push_back(argv[i]);
    if (options.program.empty()) usage();
    bool clockForm = options.clock.size() == 8 && options.clock[2] == ':' && options.clock[5] == ':';
    if (!options.clock.empty() && !clockForm) fail("--clock wants HH:MM:SS");
    for (const auto& [kind, value] : options.steps)
        if (kind == "--key" && !keyBytes(value)) fail("unknown key \"" + value + "\"");
    return options;
}

void runSteps(PtySession& term, const Options& options) {
    for (const auto& [kind, value] : options.steps) {
        if (kind == "--wait" && !term.waitForText(value, 10000))
            fail("\"" + value + "\" did not show; the screen is:\n" + term.screenText());
        if (kind == "--type") term.send(value);
        if (kind == "--key") term.send(keyBytes(value));
    }
    if (!term.waitForQuiet(300, 10000)) fail("the program does not stop writing");
}

}  // namespace

int main(int argc, char** argv) {
    Options options = readOptions(argc, argv);
    PtyProgram program;
    program.program = options.program[0];
    program.args.assign(options.program.begin() + 1, options.program.end());
    program.workDir = options.workDir;
    program.env = {"TERM=" + options.terminal};
    program.rows = rows;
    program.cols = cols;

    PtySession term;
    if (!term.start(program)) fail("cannot start " + program.program);
    runSteps(term, options);
    if (!term.running() && term.exitCode() == 127) fail("cannot run " + program.program);
    takeScreen(term);
    if (!options.clock.empty()) {
        // A clock that repaints on the second shows within a second or two
        // of a page being drawn.
        term.waitUntil(
            [&] {
                takeScreen(term);
                return clockShown();
            },
            5000);
        if (!clockShown()) fail("no clock shows at row 24, columns 70 to 77");
        setClock(options.clock);
    }

    FILE* out = options.output.empty() ? stdout : std::fopen(options.output.c_str(), "w");
    if (out == nullptr) fail("cannot write " + options.output + ": " + std::strerror(errno));
    printSvg(out, options, term.cursorVisible(), term.cursorRow(), term.cursorCol());
    if (std::fflush(out) != 0 || (out != stdout && std::fclose(out) != 0))
        fail("cannot write " + (options.output.empty() ? std::string("the picture") : options.output));
    return 0;
}
