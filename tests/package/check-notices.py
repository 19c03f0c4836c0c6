#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the package's copyright file names every library inside each program.

Usage: check-notices.py COPYRIGHT BUILD_DIR MAP...

COPYRIGHT is the installed copyright file, in Debian's machine-readable format; each MAP is
a program's link map as GNU ld writes it (-Map), from the build in BUILD_DIR. A library is
inside a program when the linker took a member of its archive or loaded one of its objects
(the start-up code); shared libraries stay outside. Each library from outside the build
must fall, by its path without the leading '/', into a Files stanza of its own (the last
matching stanza counts, as the format says), not only into the project's "Files: *"; and a
stanza whose License carries no text must have that text in a stand-alone License
paragraph. Prints each library with its stanza; exits 1 on the first program that lacks
one, and 77 (skipped) without python3-debian.
"""
import os
import re
import sys

try:
    from debian import copyright as dep5
except ImportError:
    print("skipped: python3-debian is not installed (it reads the copyright file)")
    sys.exit(77)


def inside(map_path):
    """The files whose code the linker put into the program of MAP_PATH."""
    with open(map_path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    found = set()
    if lines and lines[0].startswith("Archive member included"):
        # One entry an archive member, "ARCHIVE(MEMBER)" at the line's start, the file that
        # needed it after it or on the next, indented line; the section ends at the next
        # heading.
        for line in lines[1:]:
            if not line or line[0].isspace():
                continue
            m = re.match(r"(\S+\.a)\(", line)
            if not m:
                break
            found.add(m.group(1))
    for line in lines:
        m = re.match(r"LOAD (\S+\.o)$", line)
        if m:
            found.add(m.group(1))
    return found


def license_names(synopsis):
    """The licence names of a License synopsis ("A or B", "A with X exception")."""
    names = []
    for part in re.split(r"\s+(?:or|and)\s+", synopsis.strip()):
        names.append(re.sub(r"\s+with\s+\S+\s+exception$", "", part))
    return names


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    copyright_path, build = argv[1], os.path.realpath(argv[2])
    with open(copyright_path, encoding="utf-8") as f:
        c = dep5.Copyright(f, strict=True)
    standalone = {p.license.synopsis for p in c.all_license_paragraphs()}
    ok = True
    for map_path in argv[3:]:
        program = os.path.splitext(os.path.basename(map_path))[0]
        libraries = sorted(
            path
            for path in (os.path.normpath(p) for p in inside(map_path))
            if os.path.isabs(path) and not path.startswith(build + os.sep)
        )
        if not libraries:
            print(f"FAIL: {program}: its link map names no library at all", file=sys.stderr)
            ok = False
        for lib in libraries:
            stanza = c.find_files_paragraph(lib.lstrip("/"))
            if stanza is None or stanza.files == ("*",):
                print(f"FAIL: {program} holds {lib}, which has no Files stanza of its own",
                      file=sys.stderr)
                ok = False
                continue
            if stanza.license is None:
                print(f"FAIL: the stanza of {lib} has no License", file=sys.stderr)
                ok = False
                continue
            if not stanza.license.text.strip():
                for name in license_names(stanza.license.synopsis):
                    if name not in standalone:
                        print(f"FAIL: the licence {name} of {lib} is given nowhere",
                              file=sys.stderr)
                        ok = False
            print(f"{program}: {lib}: {stanza.license.synopsis}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
