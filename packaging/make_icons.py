#!/usr/bin/env python3
"""Writes the program's icons as 48x48 PNG files into the folder given:
zymclient.png (the program), zymclient-1.png (analysis templates and meter
layouts) and zymclient-2.png (data files)."""
import math
import os
import struct
import sys
import zlib

SIZE = 48


def png(pixels):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def canvas(background):
    # A rounded square on a transparent ground.
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            dx = max(0, 6 - x, x - (SIZE - 7))
            dy = max(0, 6 - y, y - (SIZE - 7))
            inside = dx * dx + dy * dy <= 36 and 2 <= x < SIZE - 2 and 2 <= y < SIZE - 2
            row.append(background + (255,) if inside else (0, 0, 0, 0))
        rows.append(row)
    return rows


def put(rows, x, y, colour):
    if 0 <= x < SIZE and 0 <= y < SIZE and rows[y][x][3]:
        rows[y][x] = colour + (255,)


def curve(rows, f, colour, thick=2):
    last = None
    for x in range(6, SIZE - 6):
        y = int(round(f(x)))
        lo, hi = (y, y) if last is None else (min(y, last), max(y, last))
        for yy in range(lo, hi + 1):
            for t in range(thick):
                put(rows, x, yy + t, colour)
        last = y


def grid(rows, colour):
    for k in range(8, SIZE - 6, 8):
        for i in range(4, SIZE - 4):
            put(rows, k, i, colour)
            put(rows, i, k, colour)


def program_icon():
    rows = canvas((20, 30, 60))
    grid(rows, (45, 60, 95))
    curve(rows, lambda x: 24 - 12 * math.sin((x - 6) / 36 * 2 * math.pi), (90, 230, 120))
    curve(rows, lambda x: 38 - (x - 6) * 0.5, (240, 200, 60))
    return rows


def template_icon():
    rows = canvas((235, 235, 225))
    grid(rows, (170, 170, 160))
    curve(rows, lambda x: 24 - 10 * math.sin((x - 6) / 36 * 2 * math.pi), (30, 90, 200))
    return rows


def data_icon():
    rows = canvas((20, 30, 60))
    curve(rows, lambda x: 16 - 6 * math.sin((x - 6) / 18 * 2 * math.pi), (90, 230, 120))
    curve(rows, lambda x: 33 if (x // 8) % 2 else 27, (240, 200, 60))
    return rows


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, make in (("zymclient.png", program_icon), ("zymclient-1.png", template_icon),
                       ("zymclient-2.png", data_icon)):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(png(make()))


if __name__ == "__main__":
    main()
