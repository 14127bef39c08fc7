#!/usr/bin/python3
"""The in-process Python imaging pipeline that renditions are measured
against: open, draft decode (JPEG's reduced DCT), 8-bit RGB, EXIF turn,
thumbnail with Lanczos, progressive optimised JPEG without metadata.

    bench/pil_rendition.py WxH QUALITY RUNS FILE...

Prints the median milliseconds of one rendition per file (RUNS runs after a
warm-up), each on its own line as "<file> <ms>". Needs Debian's python3-pil.
"""
import io
import statistics
import sys
import time

from PIL import Image, ImageOps


def rendition(path, box, quality):
    with Image.open(path) as im:
        if im.format == "JPEG":
            im.draft("RGB", box)
        im = ImageOps.exif_transpose(im)
        im = im.convert("RGB")
        im.thumbnail(box, Image.LANCZOS)
        out = io.BytesIO()
        im.save(out, "JPEG", quality=quality, progressive=True, optimize=True)
        return out.getvalue()


def main():
    w, h = (int(v) for v in sys.argv[1].split("x"))
    quality, runs = int(sys.argv[2]), int(sys.argv[3])
    for path in sys.argv[4:]:
        rendition(path, (w, h), quality)
        times = []
        for _ in range(runs):
            start = time.perf_counter()
            rendition(path, (w, h), quality)
            times.append((time.perf_counter() - start) * 1000)
        print(path, "%.1f" % statistics.median(times))


if __name__ == "__main__":
    main()
