#!/usr/bin/env python3
"""Scenarios about what the user keeps: settings and cache that cannot be
written, the close while the workers are busy, a kill during the save."""
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (LATENCY_BOUND, TIME_FACTOR, Pictures, Viewer, config_problems, expect_shown,  # noqa: E402
                     log_form_problems, log_messages, running_as_root, save_error_lines, scenario_main, settings,
                     settings_file_form, started, wait_until, write_config)

CLOSE_BOUND = 2.0 * TIME_FACTOR


def fresh(tmp: str, prefix: str):
    work, watch = os.path.join(tmp, prefix + "-work"), os.path.join(tmp, prefix + "-watch")
    os.makedirs(work)
    os.makedirs(watch)
    return work, watch


def close_cleanly(r, v, label, bound=CLOSE_BOUND):
    """Sends the close request; checks the program ends in time and well."""
    if not r.check(f"{label}: the close request is sent", v.close_request(), viewer=v):
        return False
    asked = time.monotonic()
    status = v.wait_exit(bound + 3.0)
    took = time.monotonic() - asked
    ok = r.check(f"{label}: the program ends within {bound:.1f} s of the close request",
                 status is not None and took <= bound,
                 f"{took:.2f} s" if status is not None else f"still running after {bound + 3.0:.1f} s", viewer=v)
    if status is not None:
        ok &= r.check(f"{label}: the program ends with status 0", status == 0, f"status {status}", viewer=v)
    return ok


def read_bytes(path: str):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def form_problems_check(r, work, label):
    problems = log_form_problems(work)
    r.check(f"{label}: every log line is whole and of the written form", not problems, "; ".join(problems[:5]),
            workdir=work)


# 5 -------------------------------------------------------------------------

def make_unwritable(r, path: str):
    """Makes a file refuse writes for this user; gives how, or None."""
    if not running_as_root():
        os.chmod(path, 0o444)
        r.cleanups.append(lambda: os.chmod(path, 0o644))
        return "read-only permission bits"
    # Root ignores permission bits; the immutable flag stops root too.
    if shutil.which("chattr") and subprocess.run(["chattr", "+i", path], capture_output=True).returncode == 0:
        r.cleanups.append(lambda: subprocess.run(["chattr", "-i", path], capture_output=True))
        return "the immutable attribute (chattr +i)"
    return None


def unwritable_settings(r, program, tmp, pics):
    label = "read-only config.json"
    work, watch = fresh(tmp, "readonly")
    # Written in a layout that no save would produce, so that a rewrite shows.
    old = write_config(work, settings([watch], USER_NOTE="kept by the user"), compact=True)
    conf = os.path.join(work, "config.json")
    how = make_unwritable(r, conf)
    if how is None:
        r.skip(label, "running as root and the file system takes no immutable attribute")
        return
    r.info(f"{label}: made unwritable by {how}")
    v = started(r, program, work, "readonly")
    if not v:
        return
    expect_shown(r, v, "red", pics.deliver(os.path.join(watch, "a.jpg"), "red"), f"{label}: a new picture")
    close_cleanly(r, v, label)
    r.check(f"{label}: its content is unchanged byte for byte", read_bytes(conf) == old,
            why=f"now {read_bytes(conf)!r:.200}", workdir=work)
    lines = [m for m in log_messages(work) if m.startswith("save config error: ")]
    r.check(f"{label}: the failed save is logged (\"save config error: ...\")", bool(lines),
            lines[0] if lines else "", workdir=work)
    leftovers = sorted(n for n in os.listdir(work) if n.startswith("config.json") and n != "config.json")
    r.check(f"{label}: no temporary file left beside it", not leftovers, ", ".join(leftovers), workdir=work)
    form_problems_check(r, work, label)


def cache_taken_by_file(r, program, tmp, pics):
    label = "cache path taken by a file"
    work, watch = fresh(tmp, "cachefile")
    # Each tick walks (no change notifications to spare an unchanged folder
    # its walk): the later scans that try again are counted.
    record = settings([watch], WATCH_NOTIFY=False)
    write_config(work, record)
    users = b"a file of the user's that happens to be called cache\n"
    with open(os.path.join(work, "cache"), "wb") as f:
        f.write(users)
    v = started(r, program, work, "cachefile")
    if not v:
        return
    source = os.path.join(watch, "a.jpg")
    pics.deliver(source, "green")
    lines = wait_until(lambda: save_error_lines(work, source), 3 * LATENCY_BOUND)
    r.check(f"{label}: the rendition failure is logged", bool(lines), lines[0] if lines else "", workdir=work)
    r.check(f"{label}: later ticks try again (two more scans of the watch folder)",
            r.folder_opens(watch).wait_more(2, 3 * LATENCY_BOUND), viewer=v)
    r.check(f"{label}: the program keeps running", v.alive(), viewer=v)
    shown = v.preview_shows("green")
    r.info(f"{label}: the preview {'shows' if shown else 'cannot show'} the picture without a cache")
    form_problems_check(r, work, label)
    if not close_cleanly(r, v, label):
        return
    r.check(f"{label}: the user's file named cache is kept byte for byte",
            read_bytes(os.path.join(work, "cache")) == users, workdir=work)
    problems = config_problems(work, record)
    r.check(f"{label}: config.json is validly rewritten with the user's values", not problems, "; ".join(problems),
            workdir=work)


def full_cache(r, program, tmp, pics):
    label = "full cache file system"
    if not running_as_root():
        r.skip(label, "mounting a small file system needs root")
        return
    work, watch = fresh(tmp, "fullcache")
    cache = os.path.join(work, "cache")
    os.makedirs(cache)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,mode=0755", "tmpfs", cache],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        r.skip(label, "cannot mount a tmpfs here: " + mounted.stderr.strip())
        return
    r.cleanups.append(lambda: subprocess.run(["umount", cache], capture_output=True).returncode == 0 or
                      subprocess.run(["umount", "-l", cache], capture_output=True))
    record = settings([watch])
    write_config(work, record)
    v = started(r, program, work, "fullcache")
    if not v:
        return
    # The disk fills up with something else's data.
    filler = os.path.join(cache, "filler")
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        while os.write(fd, b"\0" * 4096) > 0:
            pass
    except OSError:
        pass
    finally:
        os.close(fd)
    source = os.path.join(watch, "a.jpg")
    pics.deliver(source, "green")

    def space_errors():
        return [m for m in save_error_lines(work, source) if "space" in m.lower()]

    lines = wait_until(space_errors, 3 * LATENCY_BOUND)
    r.check(f"{label}: a failed write for want of space is logged", bool(lines), lines[0] if lines else "",
            workdir=work)
    r.check(f"{label}: the program keeps running", v.alive(), viewer=v)
    unfinished = []
    for sub in ("thumbs", "previews"):
        folder = os.path.join(cache, sub)
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            data = read_bytes(os.path.join(folder, name)) or b""
            if not (data.startswith(b"\xff\xd8") and data.endswith(b"\xff\xd9")):
                unfinished.append(f"{sub}/{name} ({len(data)} bytes)")
    r.check(f"{label}: no rendition file is left half-written", not unfinished, ", ".join(unfinished),
            workdir=work)
    form_problems_check(r, work, label)
    os.remove(filler)
    freed = time.monotonic()
    expect_shown(r, v, "green", freed, f"{label}: once space is freed, the picture")
    if close_cleanly(r, v, label):
        problems = config_problems(work, record)
        r.check(f"{label}: config.json is validly rewritten with the user's values", not problems,
                "; ".join(problems), workdir=work)


def unwritable_settings_and_cache(r, program, tmp):
    pics = Pictures(tmp)
    for c in ("red", "green"):
        pics.made(c)
    unwritable_settings(r, program, tmp, pics)
    cache_taken_by_file(r, program, tmp, pics)
    full_cache(r, program, tmp, pics)


# 6 -------------------------------------------------------------------------

def close_while_busy(r, program, tmp):
    work, watch = fresh(tmp, "busy")
    stage = os.path.join(tmp, "busy-stage")
    sim = os.path.join(os.path.dirname(program), "orvante-sim")
    made = subprocess.run([sim, "--out", stage, "--count", "2", "--rate", "50", "--jobs", "2"],
                          capture_output=True, text=True, timeout=60)
    originals = sorted(os.path.join(stage, n) for n in os.listdir(stage) if n.endswith(".jpg"))
    if not r.check("the instrument made two 6000x4000 photographs", len(originals) == 2,
                   why=made.stderr.strip()[:300]):
        return
    batch = []
    for i in range(10):
        copy = os.path.join(stage, f"big-{i}.jpeg")
        shutil.copyfile(originals[i % 2], copy)
        batch.append(copy)
    record = settings([watch])
    write_config(work, record)
    opens = r.folder_opens(watch)
    v = started(r, program, work, "busy")
    if not v:
        return
    r.check("the first, empty refresh has listed the watch folder", opens.wait_for(1, 2 * LATENCY_BOUND), viewer=v)
    for path in batch:
        os.rename(path, os.path.join(watch, os.path.basename(path)))

    def renditions():
        n = 0
        for sub in ("thumbs", "previews"):
            try:
                n += sum(1 for name in os.listdir(os.path.join(work, "cache", sub)) if name.endswith(".jpg"))
            except OSError:
                pass
        return n

    started_work = wait_until(renditions, 4 * LATENCY_BOUND, step=0.02)
    if not r.check("the workers start on the ten large pictures", started_work, viewer=v):
        return
    r.info(f"close requested with {renditions()} of the 12 renditions (10 thumbnails, 2 previews) made")
    if not close_cleanly(r, v, "close while both workers are busy"):
        return
    r.check("no cache directory is left", not os.path.exists(os.path.join(work, "cache")),
            ", ".join(os.listdir(os.path.join(work, "cache"))) if os.path.isdir(os.path.join(work, "cache")) else "",
            workdir=work)
    problems = config_problems(work, record)
    r.check("config.json is in the settings file form with the user's values", not problems, "; ".join(problems),
            workdir=work)


# 7 -------------------------------------------------------------------------

def kill_during_save(r, program, tmp, runs=30):
    work, watch = fresh(tmp, "kill")
    pics = Pictures(tmp)
    pics.deliver(os.path.join(watch, "a.jpg"), "red")
    # A long list of the user's own (carried along as an unknown key) makes
    # the save take tens of milliseconds, so that the kills land inside it.
    record = settings([watch], USER_NOTE=[f"entry {i} of the user's own list" for i in range(100000)])
    conf = os.path.join(work, "config.json")
    old = write_config(work, record, compact=True)

    def kind_of(data):
        if data == old:
            return "old"
        try:
            text = data.decode("utf-8")
            parsed = json.loads(text)
        except (AttributeError, UnicodeDecodeError, ValueError):
            return None
        if text != settings_file_form(parsed) or list(parsed) != list(record):
            return None
        same = all(parsed[k] == v for k, v in record.items() if k != "LEFT_WIDTH")
        width = parsed.get("LEFT_WIDTH")
        return "new" if same and isinstance(width, int) and not isinstance(width, bool) else None

    rng = random.Random(7)
    outcomes = {"old": 0, "new": 0}
    killed_running = 0
    close_times = []
    for i in range(runs):
        with open(conf, "wb") as f:
            f.write(old)
        v = Viewer(program, work, "kill")
        v.start()
        r.cleanups.append(v.kill)
        if not v.wait_window(10):
            r.check(f"run {i + 1}: the window appears", False, viewer=v)
            return
        delay = rng.uniform(0.0, 0.05)
        asked = time.monotonic()
        v.close_request()
        time.sleep(max(0.0, asked + delay - time.monotonic()))
        if v.alive():
            v.proc.send_signal(signal.SIGKILL)
            killed_running += 1
        else:
            close_times.append(delay)
        v.proc.wait()
        data = read_bytes(conf)
        kind = kind_of(data)
        if not r.check(f"run {i + 1} (kill {delay * 1000:.0f} ms after the close request): config.json is the old "
                       f"or the new content", kind is not None, why=f"found {data!r:.300}", workdir=work):
            return
        outcomes[kind] += 1
    r.info(f"{runs} runs: config.json old {outcomes['old']} times, new {outcomes['new']} times; "
           f"{runs - killed_running} runs had ended before their kill"
           + (f" ({min(close_times) * 1000:.0f} ms or more after the close request)" if close_times else ""))
    r.check("the kills land while the program runs", killed_running > 0, f"{killed_running} of {runs} runs")
    leftovers = sorted(n for n in os.listdir(work) if n.startswith("config.json") and n != "config.json")
    r.info(f"files beside config.json after the kills: {', '.join(leftovers) or 'none'}")
    form_problems_check(r, work, "after the kills")


SCENARIOS = {
    "unwritable-settings-and-cache": unwritable_settings_and_cache,
    "close-while-busy": close_while_busy,
    "kill-during-save": kill_during_save,
}

if __name__ == "__main__":
    scenario_main(SCENARIOS)
