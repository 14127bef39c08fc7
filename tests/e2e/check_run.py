#!/usr/bin/env python3
"""Checks for the end-to-end run.

renditions WORKDIR SOURCE THUMB_W: prints the preview box whose rendition of
  SOURCE exists, after checking that its thumbnail exists under the name the
  digest gives for (THUMB_W, 160); exit 1 when either is missing.
colour SHOT X Y EXPECTED: exit 0 when the screenshot's pixel is near the
  colour (red or blue).
list_width SHOT X Y WIDTH: exit 0 when the list pane, its left edge at X,
  is WIDTH pixels wide: its panel colour runs from its border to its scroll
  bar, which ends at the pane's right edge.
config WORKDIR WATCH: checks config.json: the settings file form, the
  defaults' keys in order, the run's values and an integer LEFT_WIDTH.
"""
import hashlib
import json
import os
import subprocess
import sys

DEFAULT_KEYS = ["WATCH_FOLDERS", "LAST_N", "REFRESH_SECONDS", "JPEG_QUALITY_THUMB",
                "JPEG_QUALITY_PREVIEW", "WINDOW", "LEFT_WIDTH", "THEME"]


def rendition_name(source: str, w: int, h: int) -> str:
    return hashlib.sha1(f"{source}({w}, {h})".encode("utf-8")).hexdigest() + ".jpg"


def renditions(workdir: str, source: str, thumb_w: int) -> int:
    thumbs = os.path.join(workdir, "cache", "thumbs")
    previews = os.path.join(workdir, "cache", "previews")
    if not os.path.isfile(os.path.join(thumbs, rendition_name(source, thumb_w, 160))):
        return 1
    try:
        present = set(os.listdir(previews))
    except OSError:
        return 1
    # The box is the view size rounded up to multiples of 160: try them all.
    for w in range(160, 4000, 160):
        for h in range(160, 4000, 160):
            if rendition_name(source, w, h) in present:
                print(f"{w}x{h}")
                return 0
    return 1


def colour(shot: str, x: str, y: str, expected: str) -> int:
    out = subprocess.run(["vips", "getpoint", shot, x, y], capture_output=True, text=True)
    if out.returncode != 0:
        return 1
    values = [float(v) for v in out.stdout.split()][:3]
    want = {"red": (255, 0, 0), "blue": (0, 0, 255)}[expected]
    return 0 if all(abs(a - b) <= 60 for a, b in zip(values, want)) else 1


PANEL = (26, 26, 29)  # the default theme's panel, #1a1a1d
SCROLL_BAR = 24  # at most the list's scroll bar and border, at the right of the pane


def list_width(shot: str, x: str, y: str, width: str) -> int:
    left, row, width = int(x), int(y), int(width)
    strip = shot + ".row.ppm"
    if subprocess.run(["vips", "crop", shot, strip, str(left), str(row), str(width + 8), "1"],
                      capture_output=True).returncode != 0:
        return 1
    with open(strip, "rb") as f:
        header = []  # P6, size, maxval; vips puts a comment among them
        while len(header) < 3:
            line = f.readline()
            if not line:
                return 1
            if not line.startswith(b"#"):
                header.append(line)
        pixels = f.read()
    if header[0].strip() != b"P6":
        return 1
    colours = [tuple(pixels[i:i + 3]) for i in range(0, len(pixels) - 2, 3)]
    # The border's pixel, then the panel up to the scroll bar.
    run = next((i for i in range(1, len(colours)) if colours[i] != PANEL), len(colours))
    return 0 if width - SCROLL_BAR <= run < width else 1


def config(workdir: str, watch: str) -> int:
    with open(os.path.join(workdir, "config.json"), "rb") as f:
        raw = f.read()
    text = raw.decode("utf-8")
    record = json.loads(text)
    problems = []
    if text != json.dumps(record, indent=2, ensure_ascii=False):
        problems.append("not in the settings file form")
    if list(record)[:len(DEFAULT_KEYS)] != DEFAULT_KEYS:
        problems.append(f"keys {list(record)}")
    if record.get("WATCH_FOLDERS") != [watch] or record.get("REFRESH_SECONDS") != 1:
        problems.append("the run's values are lost")
    if not isinstance(record.get("LEFT_WIDTH"), int) or isinstance(record.get("LEFT_WIDTH"), bool):
        problems.append("LEFT_WIDTH is no integer")
    for p in problems:
        print("config.json: " + p, file=sys.stderr)
    return 1 if problems else 0


def main() -> int:
    what = sys.argv[1]
    if what == "renditions":
        return renditions(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    if what == "colour":
        return colour(*sys.argv[2:6])
    if what == "list_width":
        return list_width(*sys.argv[2:6])
    if what == "config":
        return config(sys.argv[2], sys.argv[3])
    return 2


if __name__ == "__main__":
    sys.exit(main())
