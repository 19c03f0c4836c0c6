#!/usr/bin/env python3
"""Makes N archives for the job benchmark in DIR (created, must be empty or absent).

Usage: job_make.py N DIR [digits|letters]
Nine in ten archives hold an eight-line FILE_ID.DIZ beside two other members; one in ten
holds no description. Names are J00001.ZIP, J00002.ZIP, ... (valid 8.3 names), or with
"letters" eight letters each (BAAAAAAB.ZIP, ...), as collections name their archives: the
costliest names to prove absent without regard to case.
"""
import os
import sys
import zipfile


def lettered(i):
    """Eight capital letters, B first so that no two numbers give the same name."""
    out = ""
    for _ in range(7):
        out = chr(ord("A") + i % 26) + out
        i //= 26
    return "B" + out


def main(argv):
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] not in ("digits", "letters")):
        print(__doc__, file=sys.stderr)
        return 2
    count, folder = int(argv[0]), argv[1]
    letters = len(argv) == 3 and argv[2] == "letters"
    os.makedirs(folder, exist_ok=True)
    if os.listdir(folder):
        print(f"{folder} is not empty", file=sys.stderr)
        return 2
    readme = ("This archive is part of the job benchmark.\r\n" * 40).encode()
    program = bytes(range(256)) * 16
    for i in range(1, count + 1):
        name = f"J{i:05d}" if not letters else lettered(i)
        with zipfile.ZipFile(os.path.join(folder, name + ".ZIP"), "x", zipfile.ZIP_DEFLATED) as z:
            z.writestr("README.TXT", readme)
            if i % 10 != 0:
                lines = [f"{name} - benchmark archive number {i}", "\xc4" * 40]
                lines += [f"line {n} of the description of {name}" for n in range(3, 9)]
                z.writestr("FILE_ID.DIZ", "".join(l + "\r\n" for l in lines).encode("latin-1"))
            z.writestr("PROGRAM.EXE", program)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
