#!/usr/bin/env python3
"""Scenarios about what the user sees: new and half-written pictures, broken
files, names with control characters, watch folders that go away."""
import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (COLOURS, LATENCY_BOUND, Pictures, escaped, expect_shown,  # noqa: E402
                     log_form_problems, log_messages, near, pixel_of_rendition, preview_rendition,
                     renditions_named_for, running_as_root, save_error_lines, scenario_main, settings, started,
                     thumb_rendition, wait_until, write_config)


def fresh(tmp: str, *folders):
    paths = [os.path.join(tmp, f) for f in ("work",) + folders]
    for p in paths:
        os.makedirs(p, exist_ok=True)
    return paths


def jpeg_scan_start(data: bytes) -> int:
    """Offset of the first byte of entropy-coded data (after the SOS header)."""
    i = 2
    while i + 4 <= len(data):
        marker, length = data[i + 1], int.from_bytes(data[i + 2:i + 4], "big")
        if marker == 0xDA:
            return i + 2 + length
        i += 2 + length
    raise ValueError("no scan in this JPEG")


# 1 -------------------------------------------------------------------------

def newest_and_half_written(r, program, tmp):
    work, watch = fresh(tmp, "watch")
    pics = Pictures(tmp)
    for c in ("red", "green", "blue", "yellow"):
        pics.made(c)
    write_config(work, settings([watch]))
    v = started(r, program, work)
    if not v:
        return

    rng = random.Random(6)
    for i, colour in enumerate(("red", "green", "blue")):
        # Different phases against the refresh tick.
        time.sleep(rng.uniform(0.1, 1.0))
        renamed = pics.deliver(os.path.join(watch, f"new-{i}.jpg"), colour)
        expect_shown(r, v, colour, renamed, f"new picture {i + 1} ({colour})")
    reference = v.colour_run("blue")  # a whole 800x600 picture, as shown
    r.info(f"a whole picture covers {reference} pixels of the preview's centre column")

    # A picture written in two parts, with the scan finding it after the first.
    data = open(pics.made("yellow"), "rb").read()
    scan = jpeg_scan_start(data)
    cut = scan + int((len(data) - scan) * 0.6)
    half = os.path.join(watch, "half.jpg")
    opens = r.folder_opens(watch)
    with open(half, "wb") as f:
        f.write(data[:cut])
    # The instrument pauses between the parts for as long as the program
    # takes to list the folder with the first part in it.
    r.check("a scan finds the half-written picture", opens.wait_more(1, 2 * LATENCY_BOUND), viewer=v)
    found = wait_until(lambda: preview_rendition(work, half), 2 * LATENCY_BOUND)
    if found:
        bottom = pixel_of_rendition(found, 0.5, 0.95)
        r.info(f"found half-written: its preview rendition's bottom is {bottom} (yellow is {COLOURS['yellow']})")
    else:
        # Holding back a file until it is whole is sound too; the check below still applies.
        r.info("the half-written picture was not rendered before it was complete")
    with open(half, "ab") as f:
        f.write(data[cut:])
    completed = time.monotonic()

    def whole_on_screen():
        return v.preview_shows("yellow") and v.colour_run("yellow") >= 0.97 * reference

    ok = wait_until(whole_on_screen, 2 * LATENCY_BOUND + 1)
    run = v.colour_run("yellow")
    r.check("the completed picture is shown whole (its bottom yellow, not grey)", ok is not None,
            f"after {time.monotonic() - completed:.2f} s" if ok else
            f"yellow covers {run} of {reference} pixels of the centre column", viewer=v)

    def thumb_whole():
        t = thumb_rendition(work, half)
        return t and near(pixel_of_rendition(t, 0.5, 0.97), COLOURS["yellow"])

    r.check("its thumbnail rendition is remade whole", wait_until(thumb_whole, 2 * LATENCY_BOUND + 1) is not None,
            f"thumbnail bottom pixel {pixel_of_rendition(thumb_rendition(work, half) or '', 0.5, 0.97)}", viewer=v)
    r.check("the log holds only whole lines of the written form", not log_form_problems(work),
            "; ".join(log_form_problems(work)), workdir=work)


# 2 -------------------------------------------------------------------------

def broken_files(r, program, tmp):
    work, watch = fresh(tmp, "watch")
    pics = Pictures(tmp)
    for c in ("red", "green", "blue"):
        pics.made(c)
    # Each tick walks (no change notifications to spare an unchanged folder
    # its walk): the later scans that try the broken files again are counted.
    write_config(work, settings([watch], WATCH_NOTIFY=False))
    v = started(r, program, work)
    if not v:
        return
    expect_shown(r, v, "red", pics.deliver(os.path.join(watch, "good-0.jpg"), "red"), "a good picture")

    sim = os.path.join(os.path.dirname(program), "orvante-sim")
    out = subprocess.run([sim, "--out", watch, "--kind", "broken", "--count", "5", "--rate", "20",
                          "--size", "1200x800"], capture_output=True, text=True, timeout=30)
    written = [line[len("wrote "):] for line in out.stdout.splitlines() if line.startswith("wrote ")]
    sources = {os.path.basename(p): os.path.join(watch, os.path.basename(p)) for p in written}
    kinds = {name.split("-")[1] + os.path.splitext(name)[1]: path for name, path in sources.items()}
    r.info("the instrument wrote " + ", ".join(sorted(sources)))
    expected_kinds = {"truncated.jpg", "empty.jpg", "text.jpg", "huge.png", "huge.jpg"}
    if not r.check("the instrument wrote one broken file of each kind", set(kinds) == expected_kinds,
                   why=f"kinds {sorted(kinds)}; stderr {out.stderr.strip()[:200]}"):
        return

    truncated = kinds.pop("truncated.jpg")
    r.check("a JPEG cut short is decoded as far as it goes (thumbnail made)",
            wait_until(lambda: thumb_rendition(work, truncated), 3 * LATENCY_BOUND) is not None, viewer=v)
    r.check("a JPEG cut short logs no failure", not save_error_lines(work, truncated),
            "; ".join(save_error_lines(work, truncated)), workdir=work)
    for kind, source in sorted(kinds.items()):
        lines = wait_until(lambda: save_error_lines(work, source), 3 * LATENCY_BOUND)
        r.check(f"broken {kind} gives its \"cache save error for {{path}}: {{error}}\" line", bool(lines),
                workdir=work)
        if lines:
            r.info(f"{kind}: {lines[0]}")
        left = renditions_named_for(work, source)
        r.check(f"broken {kind} leaves no rendition file", not left, ", ".join(left), workdir=work)

    r.check("the program keeps running", v.alive(), viewer=v)
    expect_shown(r, v, "green", pics.deliver(os.path.join(watch, "good-1.jpg"), "green"),
                 "a good picture after the broken ones")
    r.check("the broken files are tried again at two later scans",
            r.folder_opens(watch).wait_more(2, 3 * LATENCY_BOUND), viewer=v)
    expect_shown(r, v, "blue", pics.deliver(os.path.join(watch, "good-2.jpg"), "blue"),
                 "a good picture two ticks later")
    problems = log_form_problems(work)
    r.check("every log line is whole and of the written form", not problems, "; ".join(problems[:5]),
            workdir=work)


# 3 -------------------------------------------------------------------------

def control_character_names(r, program, tmp):
    work, watch = fresh(tmp, "watch")
    pics = Pictures(tmp)
    folder = "tab\tand\nline dir"
    good = [("line\nbreak.jpg", "orange"), (f"{folder}/ctl\x01\x1b\x7f.jpg", "cyan"),
            ("cr\rname\x02.png", "magenta"),
            # A byte that is not UTF-8 (as a name from a share in another encoding).
            ("raw\udcff name.jpg", "lime")]
    broken = ["bro\nken\t\x01.jpg", f"{folder}/bad\x03.jpg", "bad\udcfe.jpg"]
    for _, c in good:
        pics.made(c, ext="png" if c == "magenta" else "jpg")
    write_config(work, settings([watch]))
    v = started(r, program, work)
    if not v:
        return

    for rel, colour in good:
        source = os.path.join(watch, rel)
        if os.path.dirname(rel) and not os.path.isdir(os.path.dirname(source)):
            # The folder arrives whole, with its picture in it.
            staged_dir = os.path.join(pics.stage, "dir")
            os.makedirs(staged_dir)
            os.rename(pics.staged_copy(colour), os.path.join(staged_dir, os.path.basename(rel)))
            os.rename(staged_dir, os.path.dirname(source))
            renamed = time.monotonic()
        else:
            renamed = pics.deliver(source, colour)
        expect_shown(r, v, colour, renamed, f"{rel!r} ({colour})")
        r.check(f"{rel!r} is listed (its thumbnail rendition exists)",
                wait_until(lambda: thumb_rendition(work, source), 2 * LATENCY_BOUND) is not None, viewer=v)

    for rel in broken:
        source = os.path.join(watch, rel)
        staged = os.path.join(pics.stage, "broken.jpg")
        with open(staged, "wb") as f:
            f.write(b"This is text, not a picture.\n")
        os.rename(staged, source)
        lines = wait_until(lambda: save_error_lines(work, source), 3 * LATENCY_BOUND)
        r.check(f"broken {rel!r} is named in one log line, its control characters escaped", bool(lines),
                why=f"no line begins {('cache save error for ' + escaped(source))!r}", workdir=work)
        if lines:
            r.info(f"logged: {lines[0]}")
    problems = log_form_problems(work)
    r.check("no log line is split or holds a raw control character", not problems, "; ".join(problems[:5]),
            workdir=work)
    r.check("the program keeps running", v.alive(), viewer=v)


# 4 -------------------------------------------------------------------------

def watch_folder_goes_away(r, program, tmp):
    work, a, b = fresh(tmp, "watch-a", "watch-b")
    pics = Pictures(tmp)
    colours_b = iter(("red", "green", "blue", "yellow", "cyan"))
    for c in ("magenta", "orange", "red", "green", "blue", "yellow", "cyan"):
        pics.made(c)

    def place_future(name, colour, ahead):
        # Dated ahead of everything in the other folder: whenever this folder
        # is scanned, its picture is the newest and fills the preview.
        path = os.path.join(a, name)
        pics.deliver(path, colour)
        t = time.time() + ahead
        os.utime(path, (t, t))

    place_future("ahead.jpg", "magenta", 3600)
    pics.deliver(os.path.join(b, "b-0.jpg"), "white")
    # Each tick walks both folders (no change notifications to spare an
    # unchanged one its walk), so the ticks are counted by the other folder's
    # scans; the watch's own return is the unit tests' concern.
    write_config(work, settings([a, b], WATCH_NOTIFY=False))
    v = started(r, program, work)
    if not v:
        return
    a_colour = "magenta"
    expect_shown(r, v, a_colour, time.monotonic(), "the first folder's picture", bound=3.0)

    def case(label, take_away, bring_back, back_colour):
        nonlocal a_colour
        before = len(log_messages(work))
        opens = r.folder_opens(b)
        take_away()
        colour = next(colours_b)
        expect_shown(r, v, colour, pics.deliver(os.path.join(b, f"b-{colour}.jpg"), colour),
                     f"{label}: a new picture in the other folder")
        # Watch five ticks in all for a flood: six scans of the other folder,
        # the first of them the one that found its new picture.
        r.check(f"{label}: five more ticks pass", opens.wait_for(6, 7 * LATENCY_BOUND), viewer=v)
        opens.close()
        added = log_messages(work)[before:]
        r.check(f"{label}: at most a handful of log lines over 5 ticks", len(added) <= 3,
                f"{len(added)} lines" + (": " + " | ".join(added[:4]) if added else ""), workdir=work)
        bring_back()
        a_colour = back_colour
        expect_shown(r, v, a_colour, time.monotonic(), f"{label}: the folder's pictures come back")
        r.check(f"{label}: the program keeps running", v.alive(), viewer=v)

    def recreate():
        os.mkdir(a)
        place_future("again.jpg", "orange", 7200)

    case("deleted and re-created", lambda: shutil.rmtree(a), recreate, "orange")
    case("renamed away and back", lambda: os.rename(a, a + ".away"), lambda: os.rename(a + ".away", a), "orange")
    if running_as_root():
        r.skip("made unreadable (chmod 000)", "running as root, whom permission bits do not stop")
    else:
        r.cleanups.append(lambda: os.path.isdir(a) and os.chmod(a, 0o755))
        case("made unreadable (chmod 000)", lambda: os.chmod(a, 0), lambda: os.chmod(a, 0o755), "orange")

    def loop_away():
        os.rename(a, a + ".aside")
        os.symlink(a, a)  # a link to itself: listing it fails, for root too

    def loop_back():
        os.unlink(a)
        os.rename(a + ".aside", a)

    case("replaced by a link to itself (cannot be listed)", loop_away, loop_back, "orange")
    problems = log_form_problems(work)
    r.check("every log line is whole and of the written form", not problems, "; ".join(problems[:5]),
            workdir=work)


SCENARIOS = {
    "newest-and-half-written": newest_and_half_written,
    "broken-files": broken_files,
    "control-character-names": control_character_names,
    "watch-folder-goes-away": watch_folder_goes_away,
}

if __name__ == "__main__":
    scenario_main(SCENARIOS)
