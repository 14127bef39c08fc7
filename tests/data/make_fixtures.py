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


def bmp_row_bytes(bits, row, masks):
    """One row as stored: palette indices packed for 1, 4 and 8 bits; (r, g, b)
    triples for 16, 24 and 32 bits (through masks when given), padded to 4 bytes."""
    if bits <= 8:
        per_byte = 8 // bits
        data = bytearray()
        for i in range(0, len(row), per_byte):
            byte = 0
            for k, v in enumerate(row[i:i + per_byte]):
                byte |= v << (8 - bits * (k + 1))
            data.append(byte)
    elif bits == 24:
        data = b"".join(bytes((b, g, r)) for r, g, b in row)
    else:
        fmt = "<H" if bits == 16 else "<I"
        data = bytearray()
        for r, g, b in row:
            value = 0
            for channel, mask in zip((r, g, b), masks):
                if not mask:
                    continue
                shift = (mask & -mask).bit_length() - 1
                top = mask >> shift
                value |= (channel * top + 127) // 255 << shift
            data += struct.pack(fmt, value)
    return bytes(data).ljust((len(data) + 3) & ~3, b"\x00")


def bmp_rle_row(bits, row):
    """RLE8 or RLE4 for one row of palette indices: the first three pixels in
    absolute mode (word padded), the rest as runs; ends with end-of-line."""
    out = bytearray()
    head, rest = row[:3], row[3:]
    out += bytes((0, len(head)))
    if bits == 8:
        absolute = bytes(head)
    else:
        padded = head + [0] * (len(head) % 2)
        absolute = bytes(padded[i] << 4 | padded[i + 1] for i in range(0, len(padded), 2))
    out += absolute + b"\x00" * (len(absolute) % 2)
    i = 0
    while i < len(rest):
        n = 1
        while i + n < len(rest) and rest[i + n] == rest[i] and n < 255:
            n += 1
        out += bytes((n, rest[i] if bits == 8 else rest[i] << 4 | rest[i]))
        i += n
    return bytes(out) + b"\x00\x00"


def bmp_file(w, h, bits, rows, palette=(), compression=0, masks=None, top_down=False, core=False, file_order=None):
    """A BMP of the given form; rows top first. file_order, when given, is the
    pixel data as stored (for hand-made RLE streams)."""
    if core:
        info = struct.pack("<IHHHH", 12, w, h, 1, bits)
        table = b"".join(bytes((b, g, r)) for r, g, b in palette)
    else:
        info = struct.pack("<IiiHHIIiiII", 40, w, -h if top_down else h, 1, bits, compression, 0, 2835, 2835,
                           len(palette), 0)
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
        if compression == 3:
            info += struct.pack("<III", *masks)
    stored = rows if top_down or rows is None else list(reversed(rows))
    if file_order is not None:
        image = file_order
    elif compression in (1, 2):
        image = b"".join(bmp_rle_row(8 if compression == 1 else 4, r) for r in stored)[:-2] + b"\x00\x01"
    else:
        image = b"".join(bmp_row_bytes(bits, r, masks or (0x7C00, 0x03E0, 0x001F)) for r in stored)
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(image), 0, 0, offset) + info + table + image


# Four quadrants in different colours: a picture upside down or mirrored
# shows at once. Top left red, top right green, bottom left blue, bottom
# right white.
QUADRANT_COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]


def quadrant_indices(w, h, first=0):
    top = [first] * (w // 2) + [first + 1] * (w - w // 2)
    bottom = [first + 2] * (w // 2) + [first + 3] * (w - w // 2)
    return [top] * (h // 2) + [bottom] * (h - h // 2)


def quadrant_rgb(w, h):
    return [[QUADRANT_COLOURS[i] for i in row] for row in quadrant_indices(w, h)]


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


    # BMP in every form that is read: 45 x 31 (odd, so rows carry padding and
    # the halves do not fall on byte boundaries), quadrants as above. 1 bit has
    # two colours: red top left and bottom right, blue elsewhere.
    w, h = 45, 31
    quads = quadrant_indices(w, h)
    rgb = quadrant_rgb(w, h)
    write("bmp-1bit.bmp", bmp_file(w, h, 1, [[(0, 1, 1, 0)[i] for i in row] for row in quads],
                                   palette=[(255, 0, 0), (0, 0, 255)]))
    # Four colours used of sixteen: the palette is as long as it says.
    write("bmp-4bit.bmp", bmp_file(w, h, 4, quads, palette=QUADRANT_COLOURS))
    grey_ramp = [(i, i, i) for i in range(256)]
    write("bmp-8bit.bmp", bmp_file(w, h, 8, quadrant_indices(w, h, 200),
                                   palette=grey_ramp[:200] + QUADRANT_COLOURS + grey_ramp[204:]))
    write("bmp-16bit-555.bmp", bmp_file(w, h, 16, rgb))
    write("bmp-16bit-565-bitfields.bmp", bmp_file(w, h, 16, rgb, compression=3, masks=(0xF800, 0x07E0, 0x001F)))
    # No blue in the masks: that channel is zero (a reader dividing by the
    # mask's range divides by zero).
    write("bmp-16bit-bitfields-zero-mask.bmp", bmp_file(w, h, 16, rgb, compression=3, masks=(0xF800, 0x07E0, 0)))
    write("bmp-24bit-padded-rows.bmp", bmp_file(w, h, 24, rgb))
    write("bmp-32bit.bmp", bmp_file(w, h, 32, rgb, masks=(0xFF0000, 0x00FF00, 0x0000FF)))
    # Red in the low byte: a reader that assumes B, G, R order swaps colours.
    write("bmp-32bit-bitfields-rgb-order.bmp",
          bmp_file(w, h, 32, rgb, compression=3, masks=(0x000000FF, 0x0000FF00, 0x00FF0000)))
    write("bmp-rle8.bmp", bmp_file(w, h, 8, quads, palette=QUADRANT_COLOURS, compression=1))
    write("bmp-rle4.bmp", bmp_file(w, h, 4, quads, palette=QUADRANT_COLOURS, compression=2))
    # The oldest header: 16-bit sizes, three bytes a palette entry, always
    # as many entries as the bits can index.
    write("bmp-os2-core-header.bmp", bmp_file(w, h, 8, quads, palette=QUADRANT_COLOURS + grey_ramp[4:], core=True))
    # Negative height: rows stored top first.
    write("bmp-top-down-24bit.bmp", bmp_file(w, h, 24, rgb, top_down=True))
    write("bmp-top-down-32bit.bmp", bmp_file(w, h, 32, rgb, masks=(0xFF0000, 0x00FF00, 0x0000FF), top_down=True))
    write("bmp-top-down-8bit-palette.bmp", bmp_file(w, h, 8, quads, palette=QUADRANT_COLOURS, top_down=True))
    # Cut inside the pixel data: the rows stored before the cut (the bottom
    # ones) are shown, the rest is black.
    plain = bmp_file(w, h, 24, rgb)
    write("bmp-24bit-cut-half.bmp", plain[:len(plain) - (len(plain) - 54) // 2])
    rle = bmp_file(w, h, 8, quads, palette=QUADRANT_COLOURS, compression=1)
    write("bmp-rle8-cut-half.bmp", rle[:len(rle) - (len(rle) - 54 - 16) // 2])
    # A delta jumps over pixels, which stay black, and an index beyond the
    # palette is black too. White is entry 0, so a reader that fills with
    # entry 0 shows it.
    stream = bytes((5, 1, 0, 2, 10, 3, 5, 1, 0, 0))  # five red, jump 10 right and 3 up, five red, end of line
    stream += bytes((4, 9)) + b"\x00\x01"         # four beyond the palette, end of picture
    write("bmp-rle8-delta-skips.bmp", bmp_file(20, 6, 8, None, palette=[(255, 255, 255), (255, 0, 0)],
                                               compression=1, file_order=stream))

    # A 24-bit header declaring 15000 x 15000 with 1,000 bytes of pixel data
    # (675 MB declared), and the RLE8 form with one run: a reader that
    # allocates the whole declared picture spends seconds and gigabytes.
    one_pixel = bytearray(bmp(1, 1, [[(0, 0, 0, 255)]], False))
    struct.pack_into("<ii", one_pixel, 18, 15000, 15000)
    write("bmp-24bit-15000-cut-short.bmp", bytes(one_pixel[:54]) + bytes(range(200)) * 5)
    write("bmp-rle8-15000-cut-short.bmp",
          bmp_file(15000, 15000, 8, None, palette=grey_ramp, compression=1, file_order=bytes((255, 128))))


if __name__ == "__main__":
    main()
