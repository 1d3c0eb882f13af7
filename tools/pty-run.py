#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal of 25 rows and 80 columns, as a
terminal window would, and answers its screens: each --expect TEXT waits
until TEXT is on the screen, then the --send that follows it types its keys
(C escapes allowed: --send '\\x1b' is Esc). What the command writes goes to
standard output with its escape sequences taken out.

  tools/pty-run.py [--timeout SECONDS] [--expect TEXT [--send KEYS]]... -- COMMAND [ARG]...

TEXT is looked for in what the command has written since the last send,
with escape sequences and blanks left out, so that it is found however the
terminal library moved the cursor between the words. Exit status: the
command's, or 1 when it ended before every TEXT was seen, or 124 when the
time ran out (the command is then killed). The time at which each TEXT
showed, and the command's own time, are said at the end.
"""
import argparse
import codecs
import os
import re
import select
import signal
import struct
import sys
import termios
import time
import fcntl

ESCAPES = re.compile(
    rb"\x1b\[[0-?]*[ -/]*[@-~]"  # CSI: cursor, colours, modes
    rb"|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)"  # OSC: titles
    rb"|\x1b[()*+][0-~]"  # character sets
    rb"|\x1b[ -~]"  # the rest: keypad modes, save and restore
)
BLANKS = re.compile(rb"[\x00-\x20\x7f]+")


def plain(raw):
    return ESCAPES.sub(b"", raw)


def compact(raw):
    return BLANKS.sub(b"", plain(raw))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--timeout", type=float, default=1800)
    parser.add_argument("--expect", action="append", default=[])
    parser.add_argument("--send", action="append", default=[])
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    if len(args.send) > len(args.expect):
        parser.error("each --send follows an --expect")
    steps = [(text, args.send[i] if i < len(args.send) else None) for i, text in enumerate(args.expect)]

    begin = time.monotonic()
    pid, master = os.forkpty()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        try:
            os.execvp(args.command[0], args.command)
        finally:
            os._exit(127)

    seen = []  # (text, seconds)
    since = b""  # written since the last send, escapes kept
    status = None
    timed_out = False
    while True:
        if status is None:
            done, waited = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                status = waited
                ended = time.monotonic()
        left = args.timeout - (time.monotonic() - begin)
        if status is None and left <= 0:
            timed_out = True
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            break
        ready, _, _ = select.select([master], [], [], 0.1 if status is None else 0.5)
        if not ready:
            if status is not None:
                break  # ended, and nothing more to read
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            if status is None:
                status = os.waitpid(pid, 0)[1]
                ended = time.monotonic()
            break
        sys.stdout.buffer.write(plain(chunk))
        sys.stdout.buffer.flush()
        since = (since + chunk)[-200000:]
        if steps and compact(steps[0][0].encode()) in compact(since):
            text, keys = steps.pop(0)
            seen.append((text, time.monotonic() - begin))
            since = b""
            if keys is not None:
                time.sleep(0.2)  # the screen is drawn whole before the keys come
                os.write(master, codecs.decode(keys, "unicode_escape").encode("latin-1"))
    os.close(master)

    sys.stdout.write("\n")
    for text, seconds in seen:
        print(f"pty-run: {text!r} on the screen after {seconds:.1f} s")
    if timed_out:
        print(f"pty-run: no end after {args.timeout:.0f} s; killed", file=sys.stderr)
        return 124
    code = os.waitstatus_to_exitcode(status)
    print(f"pty-run: exit {code} after {ended - begin:.1f} s")
    if steps:
        print(f"pty-run: never on the screen: {steps[0][0]!r}", file=sys.stderr)
        return 1
    return code if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main())
