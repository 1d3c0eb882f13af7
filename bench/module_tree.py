"""Makes COUNT directories of ten modules under ROOT for moddesc's
benchmarks: ROOT/d00000 ... each with song0.mod to song9.mod, every one a
MOD of one empty pattern with a title of its own ("bench D M").

    python3 bench/module_tree.py ROOT COUNT
"""
import os
import sys


def module(title):
    head = title.encode().ljust(20, b"\0")
    for _ in range(31):
        head += b"\0" * 22 + b"\0\0" + b"\0" + b"\x40" + b"\0\0" + b"\0\x01"
    head += bytes([1, 127]) + bytes(128) + b"M.K."
    return head + bytes(1024)


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    for d in range(count):
        path = os.path.join(root, "d%05d" % d)
        os.makedirs(path)
        for m in range(10):
            with open(os.path.join(path, "song%d.mod" % m), "wb") as f:
                f.write(module("bench %d %d" % (d, m)))


if __name__ == "__main__":
    main()
