// The test program of the terminal layer: draws known cells (the 256 codes
// of code page 437, every foreground on every background, a text holding
// control codes), then reports every key it gets on the screen and, when
// TERMPROBE_KEYS names a file, as a line "code extended" appended there.
// Ctrl+G rings the bell; Ctrl+C ends it with the exit code of its first
// argument (0 without one), keeping the top row and saying one line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/screen.h"
#include "common/str80.h"
#include "platform/platform.h"
#include "platform/terminal/terminal.h"
#include "platform/video.h"
#include "setup/editor/keyboard.h"

namespace {

constexpr int tableRow = 1;      // rows 1 to 16: code row * 16 + column
constexpr int chartRow = 1;      // rows 1 to 8: background 0 to 7
constexpr int chartColumn = 20;  // columns 20 to 35: foreground 0 to 15
constexpr int controlRow = 18;
constexpr int countRow = 20;
constexpr int lastKeyRow = 21;

void putCell(int row, int column, uint8_t character, uint8_t attribute) {
    setHardwareCursor(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
    writeCharAttr(character, attribute);
}

void drawCodeTable() {
    for (int code = 0; code < 256; code++) putCell(tableRow + code / 16, code % 16, static_cast<uint8_t>(code), 7);
}

void drawColourChart() {
    const char* digits = "0123456789ABCDEF";
    for (int background = 0; background < 8; background++)
        for (int foreground = 0; foreground < 16; foreground++)
            putCell(chartRow + background, chartColumn + foreground, static_cast<uint8_t>(digits[foreground]),
                    static_cast<uint8_t>(background * 16 + foreground));
}

void printAt(int row, int column, const char* text, int foreground) {
    locate(row, column);
    setColor(foreground, 0);
    printText(textOf(text));
}

void reportKey(int count, int code) {
    char line[81];
    std::snprintf(line, sizeof line, "keys: %d", count);
    printAt(countRow, 0, line, 15);
    std::snprintf(line, sizeof line, "last: code %3d extended %d", code, keyExtended);
    printAt(lastKeyRow, 0, line, 15);
    const char* file = std::getenv("TERMPROBE_KEYS");
    if (file == nullptr) return;
    if (std::FILE* keys = std::fopen(file, "a")) {
        std::fprintf(keys, "%d %d\n", code, keyExtended);
        std::fclose(keys);
    }
}

// TERMPROBE_RESCUE names a file that the rescue of a dying program writes
// "rescued N" to, N the signal, with nothing but write().
int rescueFile = -1;

void writeRescue(int signalNumber) {
    char line[32] = "rescued ";
    int length = 8;
    if (signalNumber >= 10) line[length++] = static_cast<char>('0' + signalNumber / 10);
    line[length++] = static_cast<char>('0' + signalNumber % 10);
    line[length++] = '\n';
    ssize_t ignored = write(rescueFile, line, static_cast<size_t>(length));
    (void)ignored;
}

}  // namespace

int main(int argc, char** argv) {
    if (!startTerminal("termprobe")) return 1;
    if (const char* rescue = std::getenv("TERMPROBE_RESCUE")) {
        rescueFile = open(rescue, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        signalRescue = writeRescue;
    }
    int exitCode = argc > 1 ? std::atoi(argv[1]) : 0;
    initScreen();
    clearScreen();
    printAt(0, 0, "termprobe: Ctrl+C ends, Ctrl+G rings", 14);
    drawCodeTable();
    drawColourChart();
    printAt(controlRow, 0, "\x1b[2J\x07\x08\x0d\x0a\x09|", 7);
    printAt(countRow, 0, "keys: 0", 15);
    // The clock puts the cursor back at row 23, column 23 plus the length
    // of the edited text: TERMPROBE_EDIT_LENGTH sets that length.
    editRow = 23;
    const char* editLength = std::getenv("TERMPROBE_EDIT_LENGTH");
    editText = blanks(editLength ? std::atoi(editLength) : 0);
    for (int count = 1;; count++) {
        Str80 key = waitForKey();
        int code = key.text[0];
        reportKey(count, code);
        if (code == 7 && keyExtended == 0) beep();
        if (code == 3 && keyExtended == 0) {
            platform.keepRowsAtExit(1);
            platform.sayAtExit("termprobe: ended by Ctrl+C");
            platform.terminate(exitCode);
        }
    }
}
