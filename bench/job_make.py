#!/usr/bin/env python3
"""Makes N archives for the job benchmark in DIR (created, must be empty or absent).

Usage: job_make.py N DIR
Nine in ten archives hold an eight-line FILE_ID.DIZ beside two other members; one in ten
holds no description. Names are J00001.ZIP, J00002.ZIP, ... (valid 8.3 names).
"""
import os
import sys
import zipfile


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    count, folder = int(argv[0]), argv[1]
    os.makedirs(folder, exist_ok=True)
    if os.listdir(folder):
        print(f"{folder} is not empty", file=sys.stderr)
        return 2
    readme = ("This archive is part of the job benchmark.\r\n" * 40).encode()
    program = bytes(range(256)) * 16
    for i in range(1, count + 1):
        name = f"J{i:05d}"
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
