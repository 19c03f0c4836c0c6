#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Packs files of the current folder into a new ZIP archive with Python's zipfile.

Usage: pyzip.py [--store] ARCHIVE MEMBER...
Members are stored under their relative paths, in the order given, deflated unless --store.
"""
import sys
import zipfile


def main(argv):
    method = zipfile.ZIP_DEFLATED
    if argv and argv[0] == "--store":
        method = zipfile.ZIP_STORED
        argv = argv[1:]
    if len(argv) < 1:
        print(__doc__, file=sys.stderr)
        return 2
    archive, members = argv[0], argv[1:]
    with zipfile.ZipFile(archive, "x", compression=method) as z:
        for m in members:
            z.write(m, arcname=m)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
