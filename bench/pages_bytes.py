#!/usr/bin/env python3
"""Bytes that pxsetup sends to the terminal for the editing pages.

Runs build/pxsetup in a pseudo-terminal of 80x25 on a full PX.DAT in a
temporary directory (written by build/make_px_dat, beside the program),
and counts the bytes the program writes in answer to:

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
import subprocess
import sys
import tempfile
import termios
import time

QUIET = 0.25  # seconds without output that end an answer
ESC_SETTLE = 1.5  # after Esc, which the terminal tells from a key sequence by a pause


def full_px_dat_table():
    """Every text field filled, as a table for make_px_dat: name, tab, text."""
    rows = [("slmailPath", "C:\\SLMAIL"), ("dizAppendText", "Checked by PX"), ("rejectsPath", "C:\\BBS\\REJECTS"),
            ("virusScanCommand", "SCAN /A %3"), ("preservedText1", "keep one"), ("preservedText2", "keep two")]
    for i in range(1, 23):
        rows += [("rejectExtensions[%d]" % i, "EX%d" % i), ("rejectNames[%d]" % i, "NAME%02d.TXT" % i),
                 ("acceptExtensions[%d]" % i, "AC%d" % (i % 10))]
    for i in range(1, 9):
        rows += [("archiveExtension[%d]" % i, "AR%d" % i), ("integrityCommand[%d]" % i, "TEST%d -t" % i),
                 ("decompressCommand[%d]" % i, "UNPACK%d -x" % i)]
    rows += [("recompressCommand", "PKZIP -a"), ("commentCommand", "PKZIP -z"), ("deleteCommand", "PKZIP -d"),
             ("recompressExtension", "ZIP"), ("extraValue1", "0007"), ("extraValue2", "FFFE")]
    return "".join("%s\t%s\n" % row for row in rows)


def write_px_dat(make_px_dat, directory):
    """PX.DAT in the directory, written by make_px_dat from the table."""
    table = os.path.join(directory, "px_dat.txt")
    with open(table, "w") as f:
        f.write(full_px_dat_table())
    subprocess.run([make_px_dat, table, os.path.join(directory, "PX.DAT")], check=True)
    os.remove(table)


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
        write_px_dat(os.path.join(os.path.dirname(program), "make_px_dat"), directory)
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
