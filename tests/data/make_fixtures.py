#!/usr/bin/python3
"""Makes the small damaged and unusual image files the rendition tests read.

Run from anywhere: python3 tests/data/make_fixtures.py. Needs Python's
standard library and the `vips` command (libvips-tools) for JPEG, GIF and
TIFF encoding. Every file is made from fixed pixels, so a rerun gives the same
bytes as long as libjpeg does.
"""
import os
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def out(name):
    return os.path.join(HERE, name)


def write(name, data):
    with open(out(name), "wb") as f:
        f.write(data)


def photo_pixels(w, h, seed=1, noise=10):
    """A smooth gradient with mild deterministic noise, RGB rows."""
    state = seed
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            n = (state >> 16) % (2 * noise + 1) - noise
            r = (x * 255 // max(w - 1, 1) + n) % 256
            g = (y * 255 // max(h - 1, 1) + n) % 256
            b = ((x + y) * 127 // max(w + h - 2, 1) + 64 + n) % 256
            row += bytes((r, g, b))
        rows.append(bytes(row))
    return rows


def halves_pixels(w, h, left, right):
    """Left half one colour, right half another: shows which way a turn went."""
    row = bytes(left) * (w // 2) + bytes(right) * (w - w // 2)
    return [row] * h


def ppm(w, h, rows):
    return b"P6\n%d %d\n255\n" % (w, h) + b"".join(rows)


def vips_encode(w, h, rows, name, *options):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.ppm")
        with open(src, "wb") as f:
            f.write(ppm(w, h, rows))
        subprocess.run(["vips", "copy", src, out(name) + "[" + ",".join(options) + "]"], check=True)


def jpeg_bytes(w, h, rows, quality=75, progressive=False):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.ppm")
        dst = os.path.join(tmp, "out.jpg")
        with open(src, "wb") as f:
            f.write(ppm(w, h, rows))
        options = "Q=%d,strip" % quality + (",interlace" if progressive else "")
        subprocess.run(["vips", "copy", src, dst + "[" + options + "]"], check=True)
        with open(dst, "rb") as f:
            return f.read()


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(w, h, bit_depth, colour_type, raw_rows, palette=None, idat_size=8192):
    """raw_rows: each row's bytes without the filter byte. The compressed
    data is split into IDAT chunks of idat_size bytes, as encoders do."""
    data = b"".join(b"\x00" + r for r in raw_rows)
    body = png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, bit_depth, colour_type, 0, 0, 0))
    if palette is not None:
        body += png_chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    compressed = zlib.compress(data, 9)
    for i in range(0, len(compressed), idat_size):
        body += png_chunk(b"IDAT", compressed[i:i + idat_size])
    body += png_chunk(b"IEND", b"")
    return b"\x89PNG\r\n\x1a\n" + body


def exif_app1(tiff):
    payload = b"Exif\x00\x00" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload


def orientation_tiff(value):
    entry = struct.pack(">HHIHH", 0x0112, 3, 1, value, 0)
    return b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", 1) + entry + struct.pack(">I", 0)


def with_app1(jpeg, app1):
    assert jpeg[:2] == b"\xff\xd8"
    return jpeg[:2] + app1 + jpeg[2:]


def bmp(w, h, pixels_bgra, alpha):
    """Bottom-up BMP; 24-bit BI_RGB, or 32-bit BI_BITFIELDS with an alpha mask."""
    if alpha:
        header_size = 108  # BITMAPV4HEADER
        rows = [b"".join(bytes(p) for p in row) for row in pixels_bgra]
        image = b"".join(reversed(rows))
        info = struct.pack("<IiiHHIIiiII", header_size, w, h, 1, 32, 3, len(image), 2835, 2835, 0, 0)
        info += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
        info += b"BGRs" + b"\x00" * 36 + b"\x00" * 12
    else:
        header_size = 40
        stride = (w * 3 + 3) & ~3
        rows = [b"".join(bytes(p[:3]) for p in row).ljust(stride, b"\x00") for row in pixels_bgra]
        image = b"".join(reversed(rows))
        info = struct.pack("<IiiHHIIiiII", header_size, w, h, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(image), 0, 0, offset) + info + image


def main():
    # JPEG whose data stops half-way: decodes, the rest filled in.
    photo = jpeg_bytes(128, 96, photo_pixels(128, 96))
    write("truncated-half.jpg", photo[: len(photo) // 2])
    # JPEG cut inside its header: must fail.
    write("truncated-header.jpg", photo[:40])

    # Small IDAT chunks: libpng reads a chunk whole, so a file cut inside its
    # only chunk would decode no row at all.
    grad_png = png(64, 48, 8, 2, photo_pixels(64, 48, noise=0), idat_size=256)
    write("truncated-half.png", grad_png[: len(grad_png) // 2])
    write("truncated-header.png", grad_png[:20])

    # A few bytes declaring 64250 x 64250 pixels (4.1 gigapixels).
    write("huge-declared-64250.png",
          b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 64250, 64250, 8, 2, 0, 0, 0)) +
          png_chunk(b"IDAT", zlib.compress(b"\x00" * 4096, 9)) + png_chunk(b"IEND", b""))
    small = jpeg_bytes(16, 16, photo_pixels(16, 16))
    sof = small.index(b"\xff\xc0")
    huge_jpeg = bytearray(small)
    struct.pack_into(">HH", huge_jpeg, sof + 5, 64250, 64250)
    write("huge-declared-64250.jpg", bytes(huge_jpeg))
    # Under the pixel bound, but a progressive JPEG's coefficients (1.2 GB
    # here) and an interlaced PNG (1.2 GB) are held whole while decoding.
    progressive = bytearray(jpeg_bytes(16, 16, photo_pixels(16, 16), progressive=True))
    struct.pack_into(">HH", progressive, progressive.index(b"\xff\xc2") + 5, 20000, 20000)
    write("huge-progressive-20000.jpg", bytes(progressive))
    write("huge-interlaced-12000.png",
          b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 12000, 12000, 16, 6, 0, 0, 1)) +
          png_chunk(b"IDAT", zlib.compress(b"\x00" * 4096, 9)) + png_chunk(b"IEND", b""))
    # Under the pixel bound, but beyond what one rendition may hold: an
    # interlaced PNG is held whole at its bit depth (968 MB of 16-bit RGBA,
    # 768 MB of 8-bit RGB). Only the header matters: it is refused from it.
    for name, side, depth, colour in (("interlaced-rgba16-11000.png", 11000, 16, 6),
                                      ("interlaced-rgb8-16000.png", 16000, 8, 2)):
        write(name, b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, depth, colour, 0, 0, 1)) +
              png_chunk(b"IDAT", zlib.compress(b"\x00" * 4096, 9)) + png_chunk(b"IEND", b""))
    # 80 bytes declaring 20000 x 20000 of 16-bit RGBA, not interlaced: its
    # data can fill a few rows at most, the rest is the decoder's black.
    write("cut-short-rgba16-20000.png",
          b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 20000, 20000, 16, 6, 0, 0, 0)) +
          png_chunk(b"IDAT", zlib.compress(b"\x00" * 4096, 9)) + png_chunk(b"IEND", b""))
    # A BMP header (no pixel data) declaring the same.
    one_pixel = bytearray(bmp(1, 1, [[(0, 0, 0, 255)]], False))
    struct.pack_into("<ii", one_pixel, 18, 64250, 64250)
    write("huge-declared-64250.bmp", bytes(one_pixel[:54]))
    # Few pixels in all, but one side beyond what is decoded.
    struct.pack_into("<ii", one_pixel, 18, 31000, 2)
    write("wide-declared-31000.bmp", bytes(one_pixel[:54]))

    # Orientation: stored 64 x 32, left half red, right half blue.
    red_blue = jpeg_bytes(64, 32, halves_pixels(64, 32, (255, 0, 0), (0, 0, 255)), 90)
    write("exif-orientation-6.jpg", with_app1(red_blue, exif_app1(orientation_tiff(6))))
    write("exif-orientation-9.jpg", with_app1(red_blue, exif_app1(orientation_tiff(9))))
    # EXIF whose first directory lies far beyond the end of its block.
    write("exif-damaged.jpg", with_app1(red_blue, exif_app1(b"MM\x00\x2a" + struct.pack(">I", 0x7FFFFF00) + b"\x00" * 8)))

    # An EXIF block filled with pointers from its first directory back to
    # itself, and an Orientation of 6 among them: followed pointer by pointer
    # it costs seconds; only the orientation is wanted. In a JPEG (64 KB, the
    # most an APP1 segment holds) and in a PNG's eXIf chunk.
    pointers = (65500 - 6 - 8 - 2 - 12 - 4) // 12
    self_pointing = (b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", pointers + 1) +
                     struct.pack(">HHIHH", 0x0112, 3, 1, 6, 0) +
                     struct.pack(">HHII", 0x8769, 4, 1, 8) * pointers + struct.pack(">I", 0))
    write("exif-self-pointing.jpg", with_app1(red_blue, exif_app1(self_pointing)))
    red_blue_png = png(64, 32, 8, 2, halves_pixels(64, 32, (255, 0, 0), (0, 0, 255)))
    write("exif-self-pointing.png", red_blue_png[:33] + png_chunk(b"eXIf", self_pointing) + red_blue_png[33:])

    # Not images at all, or images of a kind that is never decoded.
    write("text-named.jpg", b"This is a text file that carries an image's name.\n")
    vips_encode(16, 16, photo_pixels(16, 16), "gif-named.jpg.gif")
    os.replace(out("gif-named.jpg.gif"), out("gif-named.jpg"))
    vips_encode(16, 16, photo_pixels(16, 16), "tiff-named.jpg.tif")
    os.replace(out("tiff-named.jpg.tif"), out("tiff-named.jpg"))

    # Colour models that must reach 8-bit RGB.
    w, h = 48, 32
    red_transparent = [bytes((255, 0, 0, 0)) * (w // 2) + bytes((0, 255, 0, 255)) * (w - w // 2)] * h
    write("alpha-transparent-red.png", png(w, h, 8, 6, red_transparent))
    # 0x8000 in 16 bits is mid-grey in 8 bits; clipping would make it white.
    write("rgb16-half.png", png(w, h, 16, 2, [struct.pack(">HHH", 0x8000, 0x8000, 0x8000) * w] * h))
    write("grey8.png", png(w, h, 8, 0, [bytes(range(0, 2 * w, 2))] * h))
    write("grey-alpha.png", png(w, h, 8, 4, [bytes((200, 0)) * w] * h))
    write("palette.png", png(w, h, 8, 3, [bytes([0] * (w // 2) + [1] * (w - w // 2))] * h,
                             palette=[(255, 0, 0), (0, 0, 255)]))
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "red.ppm")
        with open(src, "wb") as f:
            f.write(ppm(w, h, [bytes((220, 30, 30)) * w] * h))
        cmyk = os.path.join(tmp, "cmyk.v")
        subprocess.run(["vips", "colourspace", src, cmyk, "cmyk"], check=True)
        subprocess.run(["vips", "jpegsave", cmyk, out("cmyk-no-profile.jpg"), "--strip"], check=True)

    # BMP through Qt (pixels given as B, G, R, A): 24-bit, left half blue and
    # right half red; 32-bit, left half transparent red, right half green.
    write("bmp-24bit.bmp", bmp(w, h, [[(255, 0, 0, 255)] * (w // 2) + [(0, 0, 255, 255)] * (w - w // 2)] * h, False))
    write("bmp-32bit-alpha.bmp", bmp(w, h, [[(0, 0, 255, 0)] * (w // 2) + [(0, 255, 0, 255)] * (w - w // 2)] * h, True))


if __name__ == "__main__":
    main()
