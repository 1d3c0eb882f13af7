#include "tests/e2e/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

struct PtySession::Inside {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    int master = -1;
    int slave = -1;  // kept open: modes readable after the end, no EIO
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;
    std::string out;
    termios startModes{};
    bool alt = false;
    bool cursorShown = true;
    int rows = 25;
    int cols = 80;
    // Bytes sent that the program may not have read yet, and how much it
    // had read in all (/proc/PID/io) before the first of them was sent.
    size_t unreadSent = 0;
    long long readBeforeSending = -1;
    bool reading = true;
    // The front of a UTF-8 character that a read cut off, for the next.
    std::string cutCharacter;
};

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

int onTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* in = static_cast<PtySession::Inside*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) in->alt = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORVISIBLE) in->cursorShown = value->boolean != 0;
    return 1;
}

// Replies of the terminal (device attributes, cursor reports) go back to
// the program as a real terminal's would.
void onTerminalReply(const char* bytes, size_t len, void* user) {
    auto* in = static_cast<PtySession::Inside*>(user);
    if (in->master >= 0) {
        ssize_t ignored = write(in->master, bytes, len);
        (void)ignored;
    }
}

VTermScreenCallbacks screenCallbacks() {
    VTermScreenCallbacks callbacks{};
    callbacks.settermprop = onTermProp;
    return callbacks;
}

const VTermScreenCallbacks theCallbacks = screenCallbacks();

// ANSI colour order (red before blue) to the PC's (blue before red).
const int ansiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int pcColour(PtySession::Inside* in, VTermColor colour, bool foreground) {
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) return 7;
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) return 0;
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
        int index = colour.indexed.idx;
        return (index & 8) | ansiToPc[index & 7];
    }
    // Any other colour: the nearest of the sixteen in the emulator's palette.
    VTermState* state = vterm_obtain_state(in->vt);
    vterm_state_convert_color_to_rgb(state, &colour);
    int best = 0;
    long bestDistance = -1;
    for (int index = 0; index < 16; index++) {
        VTermColor p{};
        vterm_state_get_palette_color(state, index, &p);
        vterm_state_convert_color_to_rgb(state, &p);
        long dr = p.rgb.red - colour.rgb.red, dg = p.rgb.green - colour.rgb.green, db = p.rgb.blue - colour.rgb.blue;
        long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = (index & 8) | ansiToPc[index & 7];
        }
    }
    return best;
}

std::vector<std::string> childEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) env.push_back(*e);
    std::vector<std::string> all = {"TERM=xterm-256color", "LINES", "COLUMNS"};
    all.insert(all.end(), changes.begin(), changes.end());
    for (const std::string& change : all) {
        std::string name = change.substr(0, change.find('='));
        std::vector<std::string> kept;
        for (const std::string& e : env)
            if (e.substr(0, e.find('=')) != name) kept.push_back(e);
        if (change.find('=') != std::string::npos) kept.push_back(change);
        env = kept;
    }
    return env;
}

// In the child: start the program or leave with 127.
[[noreturn]] void execProgram(const PtyProgram& program, const std::vector<std::string>& env) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; sig++) signal(sig, SIG_DFL);
    rlimit noCore{0, 0};  // a program killed by SIGQUIT leaves no core file
    setrlimit(RLIMIT_CORE, &noCore);
    if (!program.workDir.empty() && chdir(program.workDir.c_str()) != 0) _exit(127);
    if (program.prepare) program.prepare();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.program.c_str()));
    for (const std::string& a : program.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(program.program.c_str(), argv.data(), envp.data());
    _exit(127);
}

void closeFrom(int first) {
    for (int fd = first; fd < 1024; fd++) close(fd);
}

// How many of the bytes end on a whole UTF-8 character: a character cut
// off at the end by the read is left for the next.
size_t wholeCharacters(const char* bytes, size_t count) {
    for (size_t back = 1; back <= 3 && back <= count; back++) {
        auto b = static_cast<unsigned char>(bytes[count - back]);
        if ((b & 0xC0) == 0x80) continue;
        size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return back < length ? count - back : count;
    }
    return count;
}

// Gives the emulator what the program wrote. libvterm decodes UTF-8 only
// within one call, where a terminal keeps a character that comes in two
// reads: the front of one cut off waits for its rest.
void feedWhole(PtySession::Inside* in, const char* bytes, size_t count) {
    std::string whole = in->cutCharacter + std::string(bytes, count);
    size_t end = wholeCharacters(whole.data(), whole.size());
    in->cutCharacter = whole.substr(end);
    vterm_input_write(in->vt, whole.data(), end);
    vterm_screen_flush_damage(in->screen);
}

// Reads what is there (waiting at most waitMs for the first byte) and
// gives it to the emulator. True when something was read.
bool pump(PtySession::Inside* in, int waitMs) {
    if (!in->reaped && in->pid > 0) {
        if (waitpid(in->pid, &in->status, WNOHANG) == in->pid) in->reaped = true;
    }
    if (in->master < 0) return false;
    if (!in->reading) {
        if (waitMs > 0) usleep(static_cast<useconds_t>(waitMs) * 1000);
        return false;
    }
    pollfd p{in->master, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0 || !(p.revents & POLLIN)) return false;
    char buffer[65536];
    ssize_t n = read(in->master, buffer, sizeof buffer);
    if (n <= 0) return false;
    in->out.append(buffer, static_cast<size_t>(n));
    feedWhole(in, buffer, static_cast<size_t>(n));
    return true;
}

// What the kernel tells of a process: its state letter ('R' running, 'S'
// asleep...), where it sleeps, how many bytes it has read.
char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t nameEnd = stat.rfind(')');  // the name in parentheses may hold anything
    return nameEnd == std::string::npos || nameEnd + 2 >= stat.size() ? 0 : stat[nameEnd + 2];
}

// Empty or "0" where the kernel does not tell.
std::string sleepsIn(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    std::getline(in, where);
    return where;
}

// -1 where the kernel does not tell (a program run as another user).
long long bytesReadBy(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    long long value = -1;
    while (in >> name >> value)
        if (name == "rchar:") return value;
    return -1;
}

// Asleep waiting for its terminal (poll or select), not in a sleep of its
// own such as the padding delays of some terminal descriptions.
bool waitsForTerminal(pid_t pid) {
    if (processState(pid) != 'S') return false;
    std::string where = sleepsIn(pid);
    return where.empty() || where == "0" || where.find("poll") != std::string::npos ||
           where.find("select") != std::string::npos;
}

bool outputWaiting(const PtySession::Inside* in) {
    pollfd p{in->master, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Every byte sent has reached the program: it has read at least as much
// since the first unread one was sent, and its side of the terminal holds
// nothing more for it.
bool inputTaken(PtySession::Inside* in) {
    if (in->unreadSent > 0 && in->readBeforeSending >= 0) {
        long long read = bytesReadBy(in->pid);
        if (read >= 0 && read - in->readBeforeSending < static_cast<long long>(in->unreadSent)) return false;
    }
    int queued = 0;
    if (ioctl(in->slave, FIONREAD, &queued) == 0 && queued > 0) return false;
    in->unreadSent = 0;
    return true;
}

// Output is looked at on both sides of the look at the program's state:
// whatever it wrote before falling asleep is then seen.
bool atRest(PtySession::Inside* in) {
    if (in->pid <= 0 || in->reaped || in->master < 0) return false;
    if (outputWaiting(in) || !inputTaken(in)) return false;
    return waitsForTerminal(in->pid) && !outputWaiting(in);
}

void appendUtf8(std::string& text, uint32_t codePoint) {
    char bytes[4];
    int n = utf8Encode(codePoint, bytes);
    text.append(bytes, static_cast<size_t>(n));
}

// The emulator, made on first use (emulate() may come before start()).
void makeEmulator(PtySession::Inside* in, int rows, int cols) {
    in->rows = rows;
    in->cols = cols;
    if (in->vt) {
        vterm_set_size(in->vt, rows, cols);
        return;
    }
    in->vt = vterm_new(rows, cols);
    vterm_set_utf8(in->vt, 1);
    vterm_output_set_callback(in->vt, onTerminalReply, in);
    in->screen = vterm_obtain_screen(in->vt);
    vterm_screen_set_callbacks(in->screen, &theCallbacks, in);
    vterm_screen_enable_altscreen(in->screen, 1);
    vterm_screen_reset(in->screen, 1);
}

}  // namespace

PtySession::PtySession() : inside(new Inside) {}

PtySession::~PtySession() {
    if (inside->pid > 0 && !inside->reaped) {
        ::kill(inside->pid, SIGKILL);
        waitpid(inside->pid, &inside->status, 0);
    }
    if (inside->master >= 0) close(inside->master);
    if (inside->slave >= 0) close(inside->slave);
    if (inside->vt) vterm_free(inside->vt);
    delete inside;
}

bool PtySession::start(const PtyProgram& program) {
    Inside* in = inside;
    if (in->pid > 0) return false;
    makeEmulator(in, program.rows, program.cols);

    winsize size{};
    size.ws_row = static_cast<unsigned short>(program.sizeUnknown ? 0 : program.rows);
    size.ws_col = static_cast<unsigned short>(program.sizeUnknown ? 0 : program.cols);
    if (openpty(&in->master, &in->slave, nullptr, nullptr, &size) != 0) return false;
    fcntl(in->master, F_SETFD, FD_CLOEXEC);
    // Never block on a full input queue: send() reads output meanwhile.
    fcntl(in->master, F_SETFL, fcntl(in->master, F_GETFL) | O_NONBLOCK);
    tcgetattr(in->slave, &in->startModes);

    std::vector<std::string> env = childEnvironment(program.env);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        setsid();
        ioctl(in->slave, TIOCSCTTY, 0);
        dup2(in->slave, 0);
        dup2(in->slave, 1);
        dup2(in->slave, 2);
        closeFrom(3);
        execProgram(program, env);
    }
    in->pid = pid;
    return true;
}

void PtySession::send(const std::string& bytes) {
    if (inside->master < 0) return;
    if (inside->unreadSent == 0) inside->readBeforeSending = bytesReadBy(inside->pid);
    inside->unreadSent += bytes.size();
    size_t done = 0;
    Clock::time_point begin = Clock::now();
    while (done < bytes.size()) {
        ssize_t n = write(inside->master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // The program's input is full: read its output meanwhile, and give
        // up after 10 s or when it has ended.
        if (inside->reaped || !inside->reading || msSince(begin) > 10000) return;
        pump(inside, 5);
    }
}

void PtySession::emulate(const std::string& bytes) {
    if (!inside->vt) makeEmulator(inside, inside->rows, inside->cols);
    vterm_input_write(inside->vt, bytes.data(), bytes.size());
    vterm_screen_flush_damage(inside->screen);
}

void PtySession::resize(int rows, int cols) {
    makeEmulator(inside, rows, cols);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    ioctl(inside->master, TIOCSWINSZ, &size);
}

bool PtySession::waitUntil(const std::function<bool()>& done, int timeoutMs) {
    Clock::time_point begin = Clock::now();
    for (;;) {
        if (done()) return true;
        long long left = timeoutMs - msSince(begin);
        if (left <= 0) return false;
        pump(inside, static_cast<int>(left < 5 ? left : 5));
    }
}

bool PtySession::waitForText(const std::string& text, int timeoutMs) {
    return waitUntil([&] { return screenContains(text); }, timeoutMs);
}

// The program's state is looked at every few milliseconds while nothing
// comes: a rest shows no other way. What it wrote just before it fell
// asleep can still be on its way through the pseudo-terminal (the kernel
// passes it on after the write), so a rest counts when a second look, a
// moment later, finds it still there and nothing more come.
bool PtySession::waitForRest(int timeoutMs) {
    Clock::time_point begin = Clock::now();
    for (;;) {
        if (atRest(inside)) {
            size_t seen = inside->out.size();
            pump(inside, 2);
            if (inside->out.size() == seen && atRest(inside)) return true;
        }
        if (msSince(begin) >= timeoutMs) return false;
        pump(inside, 2);
    }
}

bool PtySession::takenEveryKey() {
    Inside* in = inside;
    if (in->pid <= 0 || in->reaped) return false;
    return inputTaken(in) && waitsForTerminal(in->pid);
}

// The program's side of the terminal is writable while the queue towards
// the harness has room.
bool PtySession::outputHeldUp() {
    Inside* in = inside;
    if (in->pid <= 0 || in->reaped || in->slave < 0) return false;
    pollfd p{in->slave, POLLOUT, 0};
    bool full = poll(&p, 1, 0) == 0 || !(p.revents & POLLOUT);
    return full && processState(in->pid) == 'S';
}

void PtySession::pause(int ms) {
    Clock::time_point begin = Clock::now();
    for (long long left = ms; left > 0; left = ms - msSince(begin)) pump(inside, static_cast<int>(left));
}

bool PtySession::waitForQuiet(int quietMs, int timeoutMs) {
    Clock::time_point begin = Clock::now();
    Clock::time_point last = begin;
    for (;;) {
        if (pump(inside, 5)) last = Clock::now();
        if (msSince(last) >= quietMs) return true;
        if (msSince(begin) >= timeoutMs) return false;
    }
}

bool PtySession::waitForExit(int timeoutMs) {
    if (inside->pid <= 0) return false;
    if (!waitUntil([&] { return inside->reaped; }, timeoutMs)) return false;
    // What it wrote last can still be on its way through the pseudo-terminal
    // (the kernel passes it on after the write): read until none comes.
    while (pump(inside, 20)) {}
    return true;
}

ShownCell PtySession::cell(int row, int col) const {
    if (!inside->vt) return ShownCell{0x20, 7, 0, false, false, false};
    VTermScreenCell c{};
    VTermPos pos{row, col};
    vterm_screen_get_cell(inside->screen, pos, &c);
    ShownCell shown{};
    shown.glyph = c.chars[0] ? c.chars[0] : 0x20;
    shown.foreground = pcColour(inside, c.fg, true);
    shown.background = pcColour(inside, c.bg, false);
    shown.bold = c.attrs.bold != 0;
    shown.reverse = c.attrs.reverse != 0;
    shown.underline = c.attrs.underline != 0;
    return shown;
}

std::string PtySession::rowText(int row) const {
    std::string text;
    for (int col = 0; col < inside->cols; col++) appendUtf8(text, cell(row, col).glyph);
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string PtySession::screenText() const {
    std::string text;
    for (int row = 0; row < inside->rows; row++) text += rowText(row) + "\n";
    return text;
}

bool PtySession::screenContains(const std::string& text) const {
    for (int row = 0; row < inside->rows; row++)
        if (rowText(row).find(text) != std::string::npos) return true;
    return false;
}

int PtySession::cursorRow() const {
    if (!inside->vt) return 0;
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(inside->vt), &pos);
    return pos.row;
}

int PtySession::cursorCol() const {
    if (!inside->vt) return 0;
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(inside->vt), &pos);
    return pos.col;
}

bool PtySession::cursorVisible() const { return inside->cursorShown; }
bool PtySession::altScreen() const { return inside->alt; }
int PtySession::rows() const { return inside->rows; }
int PtySession::cols() const { return inside->cols; }

const std::string& PtySession::output() const { return inside->out; }
size_t PtySession::bytesWritten() const { return inside->out.size(); }
std::string PtySession::outputSince(size_t mark) const {
    return mark >= inside->out.size() ? std::string() : inside->out.substr(mark);
}

termios PtySession::modesNow() const {
    termios modes{};
    tcgetattr(inside->slave, &modes);
    return modes;
}

termios PtySession::modesAtStart() const { return inside->startModes; }

bool PtySession::modesRestored() const {
    termios now = modesNow();
    const termios& was = inside->startModes;
    return now.c_iflag == was.c_iflag && now.c_oflag == was.c_oflag && now.c_lflag == was.c_lflag &&
           now.c_cflag == was.c_cflag && now.c_cc[VMIN] == was.c_cc[VMIN] && now.c_cc[VTIME] == was.c_cc[VTIME] &&
           now.c_cc[VINTR] == was.c_cc[VINTR] && now.c_cc[VERASE] == was.c_cc[VERASE];
}

void PtySession::setReading(bool reading) { inside->reading = reading; }

void PtySession::kill(int signal) {
    if (inside->pid > 0 && !inside->reaped) ::kill(inside->pid, signal);
}

void PtySession::hangUp() {
    if (inside->master >= 0) close(inside->master);
    inside->master = -1;
}

bool PtySession::running() {
    pump(inside, 0);
    return inside->pid > 0 && !inside->reaped;
}

bool PtySession::exited() const { return inside->reaped && WIFEXITED(inside->status); }
int PtySession::exitCode() const { return exited() ? WEXITSTATUS(inside->status) : -1; }
bool PtySession::signalled() const { return inside->reaped && WIFSIGNALED(inside->status); }
int PtySession::termSignal() const { return signalled() ? WTERMSIG(inside->status) : 0; }
pid_t PtySession::pid() const { return inside->pid; }

PlainRun runWithoutTerminal(const PtyProgram& program, const std::string& input, int timeoutMs) {
    PlainRun run;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return run;
    std::vector<std::string> env = childEnvironment(program.env);
    pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        setsid();
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        closeFrom(3);
        execProgram(program, env);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    ssize_t written = write(in[1], input.data(), input.size());
    (void)written;
    close(in[1]);

    Clock::time_point begin = Clock::now();
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && msSince(begin) < timeoutMs) {
        if (poll(fds, 2, 20) <= 0) continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
            }
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (msSince(begin) >= timeoutMs) ::kill(pid, SIGKILL);
        usleep(2000);
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.termSignal = WTERMSIG(status);
    return run;
}

std::string buildPath(const std::string& name) { return std::string(PX_BUILD_DIR) + "/" + name; }
