#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the demo folder that `make demo` runs kelpot in: a handful of ZIP archives with
# code page 437 descriptions, one without a description, one with a long host name and
# one corrupt. Usage: scripts/make-demo.sh FOLDER
set -euo pipefail
out=${1:?usage: make-demo.sh FOLDER}
rm -rf "$out"
mkdir -p "$out"
python3 - "$out" <<'PY'
import os, sys, zipfile, zlib

out = sys.argv[1]

def cp437(text):
    return text.encode("cp437")

def diz(lines):
    return b"".join(cp437(l) + b"\r\n" for l in lines)

archives = {
    "GAMES.ZIP": ("FILE_ID.DIZ", diz([
        "╔══════════════════════════════════════╗",
        "║  ░▒▓█ STAR BLASTER 3000 █▓▒░  v2.1   ║",
        "║  Shoot-'em-up for EGA/VGA, 256K      ║",
        "║  Sound Blaster · AdLib · PC-Speaker  ║",
        "╚══════════════════════════════════════╝",
    ])),
    "TOOLS.ZIP": ("FILE_ID.DIZ", diz([
        "┌──────────────────────────────┐",
        "│ DISK TOOLKIT 4.0 ■ Shareware │",
        "│ Sector editor, undelete,     │",
        "│ defragmenter. ≈ 1994 ±       │",
        "└──────────────────────────────┘",
    ])),
    "NODIZ.ZIP": ("README.TXT", b"This archive carries no description.\r\n"),
    "Commander Keen Episode 4.zip": ("file_id.diz", diz([
        "▄▄▄ COMMANDER KEEN 4 ▄▄▄",
        "Secret of the Oracle",
        "Id Software ∙ Apogee 1991",
    ])),
}
for name, (member, data) in archives.items():
    with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(member, data)
        z.writestr("PROGRAM.EXE", os.urandom(2048))

# A damaged archive: its description's compressed bytes are flipped, so its CRC fails.
bad = os.path.join(out, "BROKEN.ZIP")
with zipfile.ZipFile(bad, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("FILE_ID.DIZ", diz(["This text never arrives intact."] * 4))
raw = bytearray(open(bad, "rb").read())
start = 30 + len("FILE_ID.DIZ")
for i in range(start + 2, start + 8):
    raw[i] ^= 0x5A
open(bad, "wb").write(bytes(raw))
PY
ls "$out"
