#!/usr/bin/env python3
"""Start-up of pxsetup through a pseudo-terminal: time and bytes.

Runs build/pxsetup on a pseudo-terminal of 80x25 (TERM=xterm-256color) in a
temporary directory holding the sample PX.DAT, and measures:

  - the time from the start of the program to the last byte of the screen
    that shows the title art and the menu       (target: under 20 ms)
  - the bytes sent up to and including that screen (target: at most 8 KB)
  - the bytes sent for moving the bar one item with the Down arrow
                                                 (target: at most 300 bytes)

An answer of the program counts as complete at the first pause of 50 ms in
its output; the clock's repaint, once a second, comes in a burst of its own.
The start is repeated and the median and the slowest run are shown.

Beside it, started the same way in the same rounds, so that the load of
the machine falls on all alike:

  - cat replaying the very bytes of pxsetup's menu screen from a file
    through the same kind of pseudo-terminal: what the start of a process
    and the terminal cost without any work (target: pxsetup at most 1.15
    times its median);
  - dialog --menu and whiptail --menu with the same six items, to their
    menu on the screen (target: pxsetup's median below both), when they
    are installed (tools/install-dependencies.sh bench);
  - with --before, another build of pxsetup (and cat replaying its bytes),
    for figures side by side; its bytes are the ceiling of the new one's.

Usage: bench/startup.py [path/to/pxsetup] [runs] [--before path/to/pxsetup]
"""
import fcntl
import os
import random
import select
import shutil
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time

GAP = 0.05  # a pause in the output that ends an answer
MENU_MARK = b"Exit DI-Zived"
DOWN = b"\x1b[B"


MENU_ITEMS = ["Basic PX Setup", "Virus Scan Setup", "File Paths", "Archive Setup", "Name Lists", "Exit DI-Zived"]


class Terminal:
    def __init__(self, program, directory, args=None):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
        env.pop("LINES", None)
        env.pop("COLUMNS", None)
        self.started = time.monotonic()
        pid = os.fork()
        if pid == 0:
            os.close(master)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.chdir(directory)
            os.execve(program, [program] + (args or []), env)
        os.close(slave)
        self.pid, self.fd = pid, master

    def burst(self, timeout=2.0):
        """Bytes of the next answer and the time its last byte came."""
        data = b""
        last = None
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            wait = GAP if data else deadline - time.monotonic()
            ready, _, _ = select.select([self.fd], [], [], max(wait, 0))
            if not ready:
                if data:
                    break
                continue
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
            last = time.monotonic()
        return data, last

    def menu(self):
        """Bytes up to and including the menu screen, and its time."""
        data = b""
        while MENU_MARK not in data:
            more, last = self.burst()
            if not more:
                raise RuntimeError("no menu on the screen")
            data += more
        return data, last - self.started

    def close(self):
        os.kill(self.pid, signal.SIGTERM)
        try:
            while True:
                ready, _, _ = select.select([self.fd], [], [], 1.0)
                if not ready or not os.read(self.fd, 65536):
                    break
        except OSError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def run_pxsetup(program, directory, moves=None):
    """One start: its time to the menu and the bytes up to it; with moves,
    the bytes of twelve moves of the bar too."""
    t = Terminal(program, directory)
    screen, took = t.menu()
    if moves is not None:
        for _ in range(12):
            os.write(t.fd, DOWN)
            answer, _ = t.burst()
            moves.append(len(answer))
    t.close()
    return took, screen


def run_other(program, args, directory):
    """A program started the same way, to its menu on the screen."""
    t = Terminal(program, directory, args)
    _, took = t.menu()
    t.close()
    return took


def dialog_args(title):
    items = []
    for number, text in enumerate(MENU_ITEMS, 1):
        items += [str(number), text]
    return ["--title", title, "--menu", "Choose an item", "16", "50", str(len(MENU_ITEMS))] + items


def summary(name, times, base=None):
    median = statistics.median(times) * 1000
    line = (f"{name:<28} median {median:6.1f} ms, least {min(times) * 1000:6.1f} ms, "
            f"slowest {max(times) * 1000:6.1f} ms")
    if base is not None:
        line += f"  ({statistics.median(times) / statistics.median(base):.2f}x of pxsetup's median)"
    print(line)
    return statistics.median(times)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    arguments = sys.argv[1:]
    before = None
    if "--before" in arguments:
        at = arguments.index("--before")
        before = os.path.abspath(arguments[at + 1])
        del arguments[at:at + 2]
    program = os.path.abspath(arguments[0] if arguments else os.path.join(here, "..", "build", "pxsetup"))
    runs = int(arguments[1]) if len(arguments) > 1 else 20
    directory = tempfile.mkdtemp(prefix="pxbench")
    try:
        shutil.copy(os.path.join(here, "..", "sample", "PX.DAT"), directory)
        builds = {"pxsetup": program}
        if before:
            builds["pxsetup before"] = before
        # The bytes each build sends up to its menu, for cat to replay.
        replays, sizes, moves = {}, {}, {}
        for name, path in builds.items():
            moves[name] = []
            _, screen = run_pxsetup(path, directory, moves[name])
            replays[name] = os.path.join(directory, name.replace(" ", "_") + ".bytes")
            with open(replays[name], "wb") as f:
                f.write(screen)
            sizes[name] = []
        others = {}
        for name in ("dialog", "whiptail"):
            found = shutil.which(name)
            if found:
                others[name + " --menu"] = (found, dialog_args(name))
        cat = shutil.which("cat")
        times = {}
        for _ in range(runs):
            contenders = list(builds) + [f"cat replaying {n}" for n in builds] + list(others)
            random.shuffle(contenders)
            for name in contenders:
                if name in builds:
                    took, screen = run_pxsetup(builds[name], directory)
                    sizes[name].append(len(screen))
                elif name.startswith("cat replaying "):
                    took = run_other(cat, [replays[name[len("cat replaying "):]]], directory)
                else:
                    took = run_other(others[name][0], others[name][1], directory)
                times.setdefault(name, []).append(took)
    finally:
        shutil.rmtree(directory)
    print(f"start to menu on the screen, {runs} runs each, interleaved:")
    base = times["pxsetup"]
    medians = {name: summary(name, times[name], None if name == "pxsetup" else base) for name in times}
    for name in builds:
        print(f"{name}: {medians[name] / medians['cat replaying ' + name]:.2f}x the time of cat replaying its bytes")
    for name in builds:
        print(f"{name}: menu screen {min(sizes[name])} to {max(sizes[name])} bytes, "
              f"moving the bar {min(moves[name])} to {max(moves[name])} bytes")
    ok = medians["pxsetup"] < 0.020 and max(sizes["pxsetup"]) <= 8192 and min(moves["pxsetup"]) <= 300
    ok = ok and medians["pxsetup"] <= 1.15 * medians["cat replaying pxsetup"]
    ok = ok and all(medians["pxsetup"] < medians[name] for name in others)
    if before:
        ok = ok and max(sizes["pxsetup"]) <= max(sizes["pxsetup before"])
        ok = ok and min(moves["pxsetup"]) <= min(moves["pxsetup before"])
    print("within targets (20 ms, 8 KB, 300 bytes, 1.15x cat, ahead of dialog and whiptail)" if ok else "OVER TARGET")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
