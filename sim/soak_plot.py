#!/usr/bin/env python3
"""Draws the soak run's samples and prints its figures.

Usage: soak_plot.py SAMPLES.csv OUT.png TITLE
The CSV has the columns elapsed_s, rss_kib, cpu_percent, threads, watch_files.
Writes an SVG beside OUT.png and turns it into the PNG with ImageMagick's
convert. Prints the memory growth over the last two thirds of the run and
the mean CPU share.
"""
import csv
import statistics
import subprocess
import sys
from xml.sax.saxutils import escape

W, H = 1000, 640
LEFT, RIGHT = 80, 30
PANELS = [  # (top, height) of the memory panel and the CPU panel
    (96, 232),
    (384, 196),
]


def read_samples(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    t = [float(r["elapsed_s"]) for r in rows]
    rss = [float(r["rss_kib"]) / 1024.0 for r in rows]
    cpu = [float(r["cpu_percent"]) for r in rows]
    return t, rss, cpu


def nice_step(span, ticks=5):
    raw = span / ticks if span > 0 else 1.0
    mag = 10 ** len(str(int(raw))) / 10 if raw >= 1 else 0.1
    while mag > raw:
        mag /= 10
    for m in (1, 2, 5, 10):
        if m * mag >= raw:
            return m * mag
    return 10 * mag


def panel(out, top, height, t, values, t_max, colour, label, unit, v_min=None, mark=None):
    lo = min(values) if v_min is None else v_min
    hi = max(values)
    if hi - lo < 1e-9:
        hi = lo + 1.0
    pad = (hi - lo) * 0.1
    lo, hi = (lo - pad if v_min is None else lo), hi + pad
    width = W - LEFT - RIGHT

    def x_of(v):
        return LEFT + width * (v / t_max if t_max > 0 else 0)

    def y_of(v):
        return top + height - height * (v - lo) / (hi - lo)

    out.append(f'<rect x="{LEFT}" y="{top}" width="{width}" height="{height}" fill="#fafafa" stroke="#999"/>')
    step = nice_step(hi - lo)
    v = step * int(lo / step)
    while v <= hi:
        if v >= lo:
            y = y_of(v)
            out.append(f'<line x1="{LEFT}" y1="{y:.1f}" x2="{LEFT + width}" y2="{y:.1f}" stroke="#ddd"/>')
            out.append(f'<text x="{LEFT - 6}" y="{y + 4:.1f}" text-anchor="end" font-size="12">{v:g}</text>')
        v += step
    minutes = t_max / 60.0
    mstep = nice_step(minutes, 8)
    m = 0.0
    while m <= minutes + 1e-9:
        x = x_of(m * 60)
        out.append(f'<line x1="{x:.1f}" y1="{top}" x2="{x:.1f}" y2="{top + height}" stroke="#eee"/>')
        out.append(f'<text x="{x:.1f}" y="{top + height + 16}" text-anchor="middle" font-size="12">{m:g}</text>')
        m += mstep
    if mark is not None:
        x = x_of(mark)
        out.append(f'<line x1="{x:.1f}" y1="{top}" x2="{x:.1f}" y2="{top + height}" stroke="#888" '
                   'stroke-dasharray="6,4"/>')
    pts = " ".join(f"{x_of(a):.1f},{y_of(b):.1f}" for a, b in zip(t, values))
    out.append(f'<polyline points="{pts}" fill="none" stroke="{colour}" stroke-width="2"/>')
    out.append(f'<text x="{LEFT}" y="{top - 8}" font-size="14" font-weight="bold">{escape(label)} ({unit})</text>')


def main():
    csv_path, png_path, title = sys.argv[1], sys.argv[2], sys.argv[3]
    t, rss, cpu = read_samples(csv_path)
    if len(t) < 2:
        print("soak: fewer than two samples, nothing to draw")
        return 1

    # Growth over the last two thirds: the median of that stretch's second
    # half against the median of its first half. Medians, so that the short
    # peaks of a large picture being decoded, or a plateau of a few minutes
    # before the allocator hands memory back, do not decide the figure.
    start = next(i for i, v in enumerate(t) if v >= t[-1] / 3.0)
    window = rss[start:]
    half = len(window) // 2
    base = statistics.median(window[:half] if half else window)
    end = statistics.median(window[half:])
    growth = (end - base) / base * 100.0
    span_h = (t[-1] - t[start]) / 3600.0
    n = len(t) - start
    if n >= 2 and span_h > 0:
        tt, rr = t[start:], rss[start:]
        mt, mr = statistics.fmean(tt), statistics.fmean(rr)
        den = sum((a - mt) ** 2 for a in tt)
        slope = sum((a - mt) * (b - mr) for a, b in zip(tt, rr)) / den * 3600.0 if den else 0.0
    else:
        slope = 0.0
    cpu_mean = statistics.fmean(cpu)

    memory = (f"memory over the last two thirds: {base:.1f} -> {end:.1f} MiB (medians of its halves), "
              f"{growth:+.2f} %; fitted {slope:+.1f} MiB/h; peak {max(rss):.1f} MiB")
    processor = f"CPU: mean {cpu_mean:.1f} %, max {max(cpu):.1f} % of one core"
    print(f"soak: {memory}")
    print(f"soak: {processor}")

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" font-family="DejaVu Sans">',
           f'<rect width="{W}" height="{H}" fill="white"/>',
           f'<text x="{W / 2}" y="24" text-anchor="middle" font-size="16" font-weight="bold">{escape(title)}</text>',
           f'<text x="{W / 2}" y="42" text-anchor="middle" font-size="12">{escape(memory)}</text>',
           f'<text x="{W / 2}" y="58" text-anchor="middle" font-size="12">{escape(processor)}</text>']
    panel(out, *PANELS[0], t, rss, t[-1], "#1f5fbf", "Resident memory", "MiB", mark=t[start])
    panel(out, *PANELS[1], t, cpu, t[-1], "#c0392b", "CPU", "% of one core", v_min=0.0)
    out.append(f'<text x="{W / 2}" y="{H - 12}" text-anchor="middle" font-size="12">minutes</text>')
    out.append("</svg>")
    svg_path = png_path[:-4] + ".svg" if png_path.endswith(".png") else png_path + ".svg"
    with open(svg_path, "w") as f:
        f.write("\n".join(out) + "\n")
    subprocess.run(["convert", "-density", "96", svg_path, "-depth", "8", "PNG24:" + png_path], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
