#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Copies a RAR archive (version 4 or 5) with its first file member renamed, the header's
CRC made anew: the only way to a RAR test archive holding FILE_ID.DIZ, since no Debian
program writes RAR. The member's data and its CRC are left as they are.

Usage: rar_rename.py IN.RAR OUT.RAR NEW_NAME
"""
import struct
import sys
import zlib

RAR4 = b"Rar!\x1a\x07\x00"
RAR5 = b"Rar!\x1a\x07\x01\x00"


def rename4(data, new):
    pos = len(RAR4)
    while pos + 7 <= len(data):
        crc, kind, flags, size = struct.unpack_from("<HBHH", data, pos)
        add = struct.unpack_from("<I", data, pos + 7)[0] if flags & 0x8000 else 0
        if kind == 0x74:
            name_at = pos + 32 + (8 if flags & 0x100 else 0)
            old_len = struct.unpack_from("<H", data, pos + 26)[0]
            head = bytearray(data[pos:pos + size])
            head[name_at - pos:name_at - pos + old_len] = new
            struct.pack_into("<H", head, 26, len(new))
            struct.pack_into("<H", head, 5, len(head))
            struct.pack_into("<H", head, 0, zlib.crc32(bytes(head[2:])) & 0xFFFF)
            return data[:pos] + bytes(head) + data[pos + size:]
        pos += size + add
    raise SystemExit("no file member")


def vint(data, pos):
    value, shift = 0, 0
    while True:
        b = data[pos]
        pos += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, pos


def put_vint(value):
    out = bytearray()
    while True:
        b = value & 0x7F
        value >>= 7
        out.append(b | (0x80 if value else 0))
        if not value:
            return bytes(out)


def rename5(data, new):
    pos = len(RAR5)
    while pos < len(data):
        size, body = vint(data, pos + 4)
        end = body + size
        kind, p = vint(data, body)
        flags, p = vint(data, p)
        extra_size = data_size = 0
        if flags & 1:
            extra_size, p = vint(data, p)
        if flags & 2:
            data_size, p = vint(data, p)
        if kind == 2:
            file_flags, p = vint(data, p)
            _, p = vint(data, p)  # unpacked size
            _, p = vint(data, p)  # attributes
            if file_flags & 2:
                p += 4
            if file_flags & 4:
                p += 4
            _, p = vint(data, p)  # compression
            _, p = vint(data, p)  # host OS
            name_len_at = p
            old_len, name_at = vint(data, p)
            body_bytes = (data[body:name_len_at] + put_vint(len(new)) + new +
                          data[name_at + old_len:end])
            head = put_vint(len(body_bytes)) + body_bytes
            out = struct.pack("<I", zlib.crc32(head)) + head
            return data[:pos] + out + data[end:]
        pos = end + data_size
    raise SystemExit("no file member")


def main():
    src, dst, new = sys.argv[1], sys.argv[2], sys.argv[3].encode()
    data = open(src, "rb").read()
    if data.startswith(RAR5):
        data = rename5(data, new)
    elif data.startswith(RAR4):
        data = rename4(data, new)
    else:
        raise SystemExit("not a RAR archive")
    open(dst, "wb").write(data)


main()
