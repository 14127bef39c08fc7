#!/usr/bin/env python3
"""Renders the program's eye icon and writes it as a Windows icon file.

Pure Python (no imaging library), so the committed files can be made again
byte for byte:
    python3 resources/icon/make_eye_icon.py resources/eye.ico resources/orvante.png
The second file, a 256-pixel PNG, is the icon of the desktop entry.
"""
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
SUPERSAMPLE = 4

# Colours (R, G, B) of the drawing, from back to front.
WHITE = (236, 238, 242)
OUTLINE = (40, 44, 52)
IRIS_OUTER = (24, 92, 160)
IRIS_INNER = (64, 160, 220)
PUPIL = (10, 12, 16)
GLINT = (255, 255, 255)


def in_almond(x, y):
    """The eye's outline: the lens where two large circles overlap."""
    r = 0.62
    d = r - 0.30  # centres above and below, so the lens is 0.60 high
    return (x * x + (y - d) ** 2 <= r * r) and (x * x + (y + d) ** 2 <= r * r) and abs(x) <= 0.47


def colour_at(x, y):
    """Colour and coverage of one sample; x, y in [-0.5, 0.5]."""
    if not in_almond(x * 1.02, y * 1.02):
        return None
    if not in_almond(x * 1.14, y * 1.14):
        return OUTLINE
    r = math.hypot(x, y)
    if math.hypot(x + 0.055, y + 0.06) < 0.045:
        return GLINT
    if r < 0.085:
        return PUPIL
    if r < 0.2:
        t = (r - 0.085) / (0.2 - 0.085)
        return tuple(round(a + (b - a) * t) for a, b in zip(IRIS_INNER, IRIS_OUTER))
    if r < 0.215:
        return OUTLINE
    return WHITE


def render(size):
    """RGBA rows, top row first, averaged over SUPERSAMPLE^2 samples a pixel."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size - 0.5
                    y = (py + (sy + 0.5) / n) / size - 0.5
                    c = colour_at(x, y)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            cover = acc[3]
            if cover == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((acc[0] // cover, acc[1] // cover, acc[2] // cover, round(255 * cover / (n * n))))
        rows.append(row)
    return rows


def png_bytes(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def bmp_bytes(rows):
    """A 32-bit DIB as icon files hold it: bottom-up BGRA plus an AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def main(out_path, png_path=None):
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png_bytes(rows) if size >= 256 else bmp_bytes(rows)))
    offset = 6 + 16 * len(images)
    directory = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out_path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)) + directory + b"".join(d for _, d in images))
    if png_path:
        with open(png_path, "wb") as f:
            f.write(images[-1][1])


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "eye.ico", sys.argv[2] if len(sys.argv) > 2 else None)
