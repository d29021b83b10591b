#!/usr/bin/env python3
"""Draws the sample game's loading-screen background and logo.

Output (committed, so nothing runs this at build time):
  art/kiln_bg.png     the background: a kiln's glow rising from the bottom of a dark room
  art/game_logo.png   the logo: "KILN" in blocky letters with a warm outline, on transparency

Only the standard library: PNGs are written with zlib. Both are small; the loading screen
stretches the background and keeps the logo's aspect.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(width, height, pixels, alpha):
    """pixels(x, y) -> (r, g, b) or (r, g, b, a), floats 0..1."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    channels = 4 if alpha else 3
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            p = pixels(x, y)
            raw.extend(max(0, min(255, int(c * 255 + 0.5))) for c in p[:channels])
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def background():
    w, h = 90, 160
    room, ember, flame = (0.06, 0.04, 0.08), (0.55, 0.18, 0.08), (1.0, 0.62, 0.25)
    sparks = [(18, 96), (61, 74), (40, 52), (73, 110), (27, 128), (52, 35)]

    def pixel(x, y):
        rise = y / (h - 1)  # 0 at the top, 1 at the bottom
        c = mix(room, ember, rise ** 2.2)
        glow = math.exp(-(((x - w / 2) / 26) ** 2 + ((y - h * 1.02) / 34) ** 2))
        c = mix(c, flame, glow)
        for sx, sy in sparks:
            d = math.hypot(x - sx, y - sy)
            c = mix(c, flame, 0.8 * math.exp(-d * d / 2.5))
        return c
    return png(w, h, pixel, alpha=False)


# 5 x 7 letters.
LETTERS = {
    "K": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "I": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "XXXXX"],
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "N": ["X...X", "XX..X", "X.X.X", "X.X.X", "X..XX", "X...X", "X...X"],
}


def logo():
    word, cell, gap, pad = "KILN", 8, 1, 2  # cell: pixels per letter dot; gap: dots between letters
    cols = len(word) * 5 + (len(word) - 1) * gap
    w, h = (cols + 2 * pad) * cell, (7 + 2 * pad) * cell
    dots = set()
    for i, letter in enumerate(word):
        for row, line in enumerate(LETTERS[letter]):
            for col, ch in enumerate(line):
                if ch == "X":
                    dots.add((pad + i * (5 + gap) + col, pad + row))

    def pixel(x, y):
        dx, dy = x // cell, y // cell
        if (dx, dy) in dots:
            shade = 1 - 0.35 * (y % cell) / cell  # lighter at the top of each dot
            return mix((0.85, 0.35, 0.1), (1.0, 0.85, 0.45), shade) + (1.0,)
        near = any((dx + ox, dy + oy) in dots for ox in (-1, 0, 1) for oy in (-1, 0, 1))
        return (0.25, 0.08, 0.04, 0.85) if near else (0, 0, 0, 0)
    return png(w, h, pixel, alpha=True)


def main():
    with open(os.path.join(HERE, "kiln_bg.png"), "wb") as f:
        f.write(background())
    with open(os.path.join(HERE, "game_logo.png"), "wb") as f:
        f.write(logo())


if __name__ == "__main__":
    main()
