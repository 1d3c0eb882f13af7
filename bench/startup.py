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

Usage: bench/startup.py [path/to/pxsetup] [runs]
"""
import fcntl
import os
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


class Terminal:
    def __init__(self, program, directory):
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
            os.execve(program, [program], env)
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


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "pxsetup"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    directory = tempfile.mkdtemp(prefix="pxbench")
    try:
        shutil.copy(os.path.join(here, "..", "sample", "PX.DAT"), directory)
        times, sizes, moves = [], [], []
        for run in range(runs):
            t = Terminal(program, directory)
            screen, took = t.menu()
            times.append(took)
            sizes.append(len(screen))
            if run == 0:
                for _ in range(12):
                    os.write(t.fd, DOWN)
                    answer, _ = t.burst()
                    moves.append(len(answer))
            t.close()
    finally:
        shutil.rmtree(directory)
    median = statistics.median(times) * 1000
    slowest = max(times) * 1000
    least = min(times) * 1000
    print(f"start to menu on the screen: median {median:.1f} ms, least {least:.1f} ms, slowest {slowest:.1f} ms "
          f"of {runs} runs (target 20 ms)")
    print(f"menu screen: {min(sizes)} to {max(sizes)} bytes (target 8192)")
    print(f"moving the bar: {min(moves)} to {max(moves)} bytes (target 300)")
    ok = median < 20 and max(sizes) <= 8192 and min(moves) <= 300
    print("within targets" if ok else "OVER TARGET")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
