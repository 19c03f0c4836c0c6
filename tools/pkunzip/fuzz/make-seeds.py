#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Seed corpora for the pkunzip fuzzers, cut from real archives.

Usage: make-seeds.py OUT_DIR ARCHIVE...

Writes OUT_DIR/container/ (whole archives up to 64 KB) and, for every member, a seed for the
decoder fuzzer of its method in OUT_DIR/<target>/: the 4 parameter bytes that fuzz_common.hpp
reads (declared size, chunk size, decoder choice) followed by the member's compressed data.
"""
import os
import struct
import sys
import zipfile

# Index of each method in fuzz_codecs.cpp's table.
CODECS = {0: 0, 8: 1, 12: 2, 14: 3, 95: 4, 93: 5}


def params(size, chunk, choice):
    size = min(size, 0xFFFFF)
    return bytes([size & 0xFF, (size >> 8) & 0xFF, ((size >> 16) & 0x0F) | (chunk << 4), choice])


def member_data(path, info):
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        head = f.read(30)
        if len(head) < 30 or head[:4] != b"PK\x03\x04":
            return None
        name_len, extra_len = struct.unpack("<HH", head[26:30])
        f.seek(info.header_offset + 30 + name_len + extra_len)
        return f.read(info.compress_size)


def main():
    out = sys.argv[1]
    for sub in ("container", "shrink", "reduce", "implode", "deflate64", "codecs"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    n = 0
    for path in sys.argv[2:]:
        base = os.path.basename(path)
        if os.path.getsize(path) <= 65536:
            with open(path, "rb") as f, open(os.path.join(out, "container", base), "wb") as o:
                o.write(f.read())
        try:
            infos = zipfile.ZipFile(path).infolist()
        except Exception:
            continue
        for info in infos:
            if info.flag_bits & 1 or info.file_size > 0xFFFFF:
                continue
            data = member_data(path, info)
            if not data:
                continue
            m, flags = info.compress_type, info.flag_bits
            if m == 1:
                target, choice = "shrink", 0
            elif 2 <= m <= 5:
                target, choice = "reduce", m - 2
            elif m == 6:
                target, choice = "implode", flags & 6
            elif m == 9:
                target, choice = "deflate64", 0
            elif m in CODECS:
                target, choice = "codecs", CODECS[m] | (0x80 if flags & 2 else 0)
            else:
                continue
            n += 1
            # Two chunk sizes: whole refills and one-byte refills.
            for chunk in (0, 1):
                name = "%s-%d-%d" % (base, n, chunk)
                with open(os.path.join(out, target, name), "wb") as o:
                    o.write(params(info.file_size, chunk, choice) + data)
            if m == 8:
                # The same stream through our own inflater (choice 1: plain Deflate).
                with open(os.path.join(out, "deflate64", "%s-%d" % (base, n)), "wb") as o:
                    o.write(params(info.file_size, 0, 1) + data)


if __name__ == "__main__":
    main()
