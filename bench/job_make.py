#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes N archives for the job benchmark in DIR (created, must be empty or absent).

Usage: job_make.py N DIR [digits|letters|long]
As collections hold them: seven in ten archives have a FILE_ID.DIZ of 5 to 10 lines beside
two other members, two in ten have no description, one in ten has its description beside
members in subfolders (one of them another FILE_ID.DIZ, which is not the archive's). Names
are J00001.ZIP, J00002.ZIP, ... (valid 8.3 names); with "letters" eight letters each
(BAAAAAAB.ZIP, ...), the costliest names to prove absent without regard to case; with
"long" as digits, but 3 in 100 archives have a long host name ("Archive 00033 of the
set.zip"), which DOS sees through an alias (ARCHIV~1.ZIP).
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
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] not in ("digits", "letters", "long")):
        print(__doc__, file=sys.stderr)
        return 2
    count, folder = int(argv[0]), argv[1]
    names = argv[2] if len(argv) == 3 else "digits"
    os.makedirs(folder, exist_ok=True)
    if os.listdir(folder):
        print(f"{folder} is not empty", file=sys.stderr)
        return 2
    readme = ("This archive is part of the job benchmark.\r\n" * 40).encode()
    program = bytes(range(256)) * 16
    for i in range(1, count + 1):
        name = lettered(i) if names == "letters" else f"J{i:05d}"
        host = name + ".ZIP"
        if names == "long" and i % 100 in (33, 66, 99):
            host = f"Archive {i:05d} of the set.zip"
        kind = i % 10  # 0, 5: no description; 7: members in subfolders; else a description
        with zipfile.ZipFile(os.path.join(folder, host), "x", zipfile.ZIP_DEFLATED) as z:
            z.writestr("README.TXT", readme)
            if kind not in (0, 5):
                lines = [f"{name} - benchmark archive number {i}", "\xc4" * 40]
                lines += [f"line {n} of the description of {name}" for n in range(3, 5 + i % 6)]
                z.writestr("FILE_ID.DIZ", "".join(l + "\r\n" for l in lines).encode("latin-1"))
            if kind == 7:
                z.writestr("DOCS/MANUAL.TXT", readme)
                z.writestr("SRC/FILE_ID.DIZ", b"the source's own description\r\n")
            z.writestr("PROGRAM.EXE", program)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
