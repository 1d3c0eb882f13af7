// Giving the real terminal back, by one way whatever ends the program's
// hold on it (the end of the program, its exit, a signal that ends it, a
// stop for the shell): the bytes that give the screen back, then the
// terminal's modes as they were. Then the program's last words: the rows
// of the screen it keeps and the lines it asked to say at its end.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text/cp437.h"
#include "platform/text/screen_encoder.h"
#include "platform/terminal/terminal_parts.h"
#include "platform/video.h"

namespace {

volatile sig_atomic_t active = 0;  // the terminal is ours and must be given back

// What a dying program writes to give the screen back (attributes off,
// cursor shown, the user's screen), prepared by the encoder while it is
// safe to do so: two buffers, the one in force named by an index that a
// signal handler reads whole, so that a new size prepares the other.
char leavingBytes[2][512];
size_t leavingLength[2] = {0, 0};
volatile sig_atomic_t leavingInForce = 0;

// --- What a rescue says ------------------------------------------------

// The rescue of a dying program writes its line to standard error before
// the terminal is given back, and the terminal may have stopped reading:
// while it runs, a standard error that is the terminal is a pipe that
// never waits, passed on once the terminal is the user's again.
int rescueWords[2] = {-1, -1};
int standardError = -1;  // the terminal, as standard error was

void leaveAtExit() { giveTerminalBack(leavingForGood, monotonicMs() + momentMs); }

// --- Last words ----------------------------------------------------------

int rowsToKeep = 0;
char lastWords[4096];
int lastWordsLength = 0;

// A row of the model as UTF-8 text, its trailing blanks cut.
void printKeptRow(int row, long long deadline) {
    char text[screenColumns * 4 + 2];
    int length = 0;
    int end = 0;
    for (int col = 0; col < screenColumns; col++) {
        length += utf8Encode(cp437Glyph(video.cells[row * screenColumns + col].character), text + length);
        if (text[length - 1] != ' ') end = length;
    }
    text[end++] = '\n';
    sendBefore(text, static_cast<size_t>(end), deadline);
}

}  // namespace

void prepareRescueWords() {
    if (!sameTerminal(STDERR_FILENO, terminalOutput)) return;
    standardError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (standardError < 0 || pipe2(rescueWords, O_NONBLOCK | O_CLOEXEC) != 0) rescueWords[0] = rescueWords[1] = -1;
}

void runRescue(void (*rescue)(int), int signalNumber) {
    bool caught = active && rescueWords[1] >= 0 && dup2(rescueWords[1], STDERR_FILENO) == STDERR_FILENO;
    rescue(signalNumber);
    if (caught) dup2(standardError, STDERR_FILENO);
}

void passOnRescueWords(long long deadline) {
    if (rescueWords[0] < 0) return;
    char words[1024];
    ssize_t n;
    while ((n = read(rescueWords[0], words, sizeof words)) > 0)
        if (!sendBefore(words, static_cast<size_t>(n), deadline)) return;
}

void terminalTaken() {
    active = 1;
    std::atexit(leaveAtExit);
}

void prepareLeavingBytes() {
    int next = 1 - leavingInForce;
    TerminalBytes bytes{leavingBytes[next], 0, sizeof leavingBytes[next], false};
    encodeLeaving(screenCapabilities(), true, bytes);
    leavingLength[next] = bytes.length;
    leavingInForce = next;
}

void giveTerminalBack(Leaving how, long long deadline) {
    if (!active) return;
    if (how == leavingInHaste) {
        int now = leavingInForce;
        sendBefore(leavingBytes[now], leavingLength[now], deadline);
    } else {
        char bytes[512];
        TerminalBytes leaving{bytes, 0, sizeof bytes, false};
        encodeLeaving(screenCapabilities(), false, leaving);
        queueOutput(leaving.data, leaving.length);
        sendOutputBefore(deadline);
        screenLeft(how == leavingForGood);
    }
    setModesBefore();
    if (how != leavingForTheShell) active = 0;
}

void keepRows(int rows) { rowsToKeep = rows < 0 ? 0 : rows > screenRows ? screenRows : rows; }

void sayLater(const char* line) {
    int room = static_cast<int>(sizeof lastWords) - lastWordsLength - 1;  // one for the newline
    if (room <= 0) return;
    int n = static_cast<int>(std::strlen(line));
    if (n > room) n = room;
    std::memcpy(lastWords + lastWordsLength, line, static_cast<size_t>(n));
    lastWordsLength += n;
    lastWords[lastWordsLength++] = '\n';
}

void terminalTerminate(int code) {
    showScreen();
    long long deadline = monotonicMs() + momentMs;
    giveTerminalBack(leavingForGood, deadline);
    for (int row = 0; row < rowsToKeep; row++) printKeptRow(row, deadline);
    if (standardError >= 0) {
        sendBefore(lastWords, static_cast<size_t>(lastWordsLength), deadline);
    } else {
        std::fwrite(lastWords, 1, static_cast<size_t>(lastWordsLength), stderr);
        std::fflush(stderr);
    }
    std::exit(code);
}
