#!/usr/bin/env python3
"""Bytes that pxsetup sends to the terminal for the editing pages.

Runs build/pxsetup in a pseudo-terminal of 80x25 on a full PX.DAT in a
temporary directory, and counts the bytes the program writes in answer to:

  - typing one character into a form row        (target: at most 40 bytes)
  - moving to the next row of a form with Enter (target: at most 300 bytes)
  - opening a 22-row list page from the chooser (target: at most 6 KB)

Each action is repeated and the smallest and largest answers are shown; the
largest may hold a clock repaint that fell into the same second. The
program's answer is taken as complete once it has been quiet for a while.

Usage: bench/pages_bytes.py [path/to/pxsetup] [TERM]
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time

QUIET = 0.25  # seconds without output that end an answer
ESC_SETTLE = 1.5  # after Esc, which the terminal tells from a key sequence by a pause


def full_px_dat():
    fields = []
    fields += [b"C:\\SLMAIL", b"Checked by PX", b"C:\\BBS\\REJECTS", b"SCAN /A %3", b"keep one", b"keep two"]
    fields += [b"EX%d" % i for i in range(1, 23)]
    fields += [b"NAME%02d.TXT" % i for i in range(1, 23)]
    fields += [b"AC%d" % (i % 10) for i in range(1, 23)]
    for i in range(1, 9):
        fields += [b"AR%d" % i, b"TEST%d -t" % i, b"UNPACK%d -x" % i]
    fields += [b"PKZIP -a", b"PKZIP -z", b"PKZIP -d", b"ZIP"]
    assert len(fields) == 100
    return b"".join(f + b"\0" for f in fields) + b"\x07\x00\xfe\xff"


class Terminal:
    def __init__(self, program, term, directory):
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(directory)
            env = dict(os.environ, TERM=term, LANG="C.UTF-8")
            os.execve(program, [program], env)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.kill(pid, signal.SIGWINCH)

    def answer(self, keys=b"", settle=QUIET):
        if keys:
            os.write(self.fd, keys)
        total = 0
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], settle)
            if not ready:
                break
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            total += len(chunk)
        return total

    def close(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def measure(t, keys, times, between=b""):
    sizes = []
    for _ in range(times):
        sizes.append(t.answer(keys))
        if between:
            t.answer(between, settle=ESC_SETTLE)
    return min(sizes), max(sizes)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "pxsetup"))
    term = sys.argv[2] if len(sys.argv) > 2 else "xterm-256color"
    directory = tempfile.mkdtemp(prefix="pxbench")
    try:
        with open(os.path.join(directory, "PX.DAT"), "wb") as f:
            f.write(full_px_dat())
        t = Terminal(program, term, directory)
        print("start-up and menu:", t.answer(settle=1.0), "bytes")
        esc = b"\x1b"
        # Menu item 2, the virus scanner page: type into its one row.
        t.answer(b"2")
        print("virus scanner page:", t.answer(b"\r"), "bytes")
        typed = measure(t, b"x", 20)
        t.answer(esc, settle=ESC_SETTLE)
        # Menu item 1, the options page: Enter through its five rows.
        t.answer(b"1")
        print("options page:", t.answer(b"\r"), "bytes")
        moved = measure(t, b"\r", 15)
        t.answer(esc, settle=ESC_SETTLE)
        # Menu item 5, the chooser: open the 22-row list of file names.
        t.answer(b"5")
        t.answer(b"\r")
        opened = measure(t, b"F", 8, between=esc)
        t.close()
    finally:
        shutil.rmtree(directory)
    print(f"TERM={term}")
    print(f"typing one character: {typed[0]} to {typed[1]} bytes (target 40)")
    print(f"moving to the next row: {moved[0]} to {moved[1]} bytes (target 300)")
    print(f"opening a 22-row list page: {opened[0]} to {opened[1]} bytes (target 6144)")
    ok = typed[0] <= 40 and moved[0] <= 300 and opened[0] <= 6144
    print("within targets" if ok else "OVER TARGET")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
