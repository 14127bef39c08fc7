#!/usr/bin/env python3
"""Scenarios on network shares, through slowfs (every listing, attribute read
and open answers after a delay, or not at all while its hang file exists): a
slow share beside a local folder, and a share that stops answering."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (LATENCY_BOUND, TIME_FACTOR, Pictures, config_problems, expect_shown, scenario_main,  # noqa: E402
                     settings, started, wait_until, write_config)
from scenarios_keep import close_cleanly  # noqa: E402

CLOSE_BOUND = 2.0 * TIME_FACTOR


def mount_share(r, tmp, source, ms, hang=None):
    """slowfs over source; gives its mount point, or None (a failed check)."""
    slowfs = os.environ.get("ORVANTE_SLOWFS")
    if not r.check("slowfs is built", slowfs and os.access(slowfs, os.X_OK), why=f"ORVANTE_SLOWFS={slowfs}"):
        return None
    point = os.path.join(tmp, "share")
    os.makedirs(point, exist_ok=True)
    env = dict(os.environ, SLOWFS_MS=str(ms))
    if hang:
        env["SLOWFS_HANG"] = hang
    log = open(os.path.join(tmp, "slowfs.out"), "wb")
    proc = subprocess.Popen([slowfs, source, point, "-f"], env=env, stdout=log, stderr=log,
                            stdin=subprocess.DEVNULL, start_new_session=True)

    def unmount():
        if hang and os.path.exists(hang):
            os.remove(hang)  # a caught request must be let go before the unmount
        subprocess.run(["fusermount3", "-u", point], capture_output=True)
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        subprocess.run(["umount", "-l", point], capture_output=True)

    r.cleanups.append(unmount)
    mounted = wait_until(lambda: os.path.ismount(point), 10)
    if not r.check("the share is mounted", mounted, open(os.path.join(tmp, "slowfs.out")).read()[-300:]):
        return None
    return point


def tree(source, pics, folders, files, pictures):
    """folders x files, the first `pictures` files of each a small JPEG."""
    small = pics.made("teal", size=(64, 48))
    data = open(small, "rb").read()
    for f in range(folders):
        d = os.path.join(source, f"run{f:04d}")
        os.makedirs(d, exist_ok=True)
        for k in range(files):
            name = f"shot{k:03d}.jpg" if k < pictures else f"data{k:03d}.csv"
            with open(os.path.join(d, name), "wb") as out:
                out.write(data if k < pictures else b"1,2,3\n")
    # Older than anything delivered during the scenario.
    old = time.time() - 3600
    for folder, _, names in os.walk(source):
        for n in names:
            os.utime(os.path.join(folder, n), (old, old))


# 1 -------------------------------------------------------------------------

def slow_share(r, program, tmp):
    work, local, source = (os.path.join(tmp, d) for d in ("work", "local", "source"))
    for d in (work, local, source):
        os.makedirs(d)
    pics = Pictures(tmp)
    tree(source, pics, 200, 50, 10)
    point = mount_share(r, tmp, source, 2)
    if not point:
        return
    record = settings([point, local])
    write_config(work, record)
    v = started(r, program, work, "slow-share")
    if not v:
        return
    # Whatever the share's scans are doing, a picture saved locally shows at once.
    for i, colour in enumerate(("red", "green", "blue")):
        time.sleep(0.4)
        expect_shown(r, v, colour, pics.deliver(os.path.join(local, f"new-{i}.jpg"), colour),
                     f"local picture {i + 1} ({colour}) during the share's scans")
    # A picture on the share itself shows after one whole scan of it.
    shutil.copyfile(pics.made("orange"), os.path.join(source, "run0100", "late.jpg"))
    expect_shown(r, v, "orange", time.monotonic(), "a new picture on the slow share", bound=20)
    close_cleanly(r, v, "close during the share's scans", bound=CLOSE_BOUND)
    r.check("no cache directory is left", not os.path.exists(os.path.join(work, "cache")), workdir=work)
    problems = config_problems(work, record)
    r.check("config.json is in the settings file form", not problems, "; ".join(problems), workdir=work)


# 2 -------------------------------------------------------------------------

def hung_share(r, program, tmp):
    work, local, source = (os.path.join(tmp, d) for d in ("work", "local", "source"))
    for d in (work, local, source):
        os.makedirs(d)
    pics = Pictures(tmp)
    hang = os.path.join(tmp, "share.hang")
    shutil.copyfile(pics.made("purple"), os.path.join(source, "first.jpg"))
    point = mount_share(r, tmp, source, 1, hang=hang)
    if not point:
        return
    record = settings([point, local])
    write_config(work, record)
    v = started(r, program, work, "hung-share")
    if not v:
        return
    expect_shown(r, v, "purple", time.monotonic(), "the share's picture", bound=5)

    open(hang, "w").close()
    time.sleep(REFRESH_PAUSE)  # the share's next walk is caught
    expect_shown(r, v, "red", pics.deliver(os.path.join(local, "while-hung.jpg"), "red"),
                 "a local picture while the share hangs")

    # The share answers again; a picture that came meanwhile shows.
    shutil.copyfile(pics.made("yellow"), os.path.join(source, "after.jpg"))
    os.remove(hang)
    expect_shown(r, v, "yellow", time.monotonic(), "the share's new picture once it answers", bound=5)

    # Caught again, with a scan and a rendition of the share's picture waiting
    # in it: the close ends the program all the same.
    open(hang, "w").close()
    time.sleep(REFRESH_PAUSE)
    # A thread caught in a request the share's server has taken cannot be
    # interrupted, not even by the end of its process: what the program can
    # do is end everything else at once, the window and the main thread
    # included, and leave nothing waiting for that thread.
    r.check("close while the share hangs: the close request is sent", v.close_request(), viewer=v)
    asked = time.monotonic()
    ended = wait_until(lambda: main_thread_ended(v.proc.pid) and not v.find_window(), CLOSE_BOUND + 3)
    took = time.monotonic() - asked
    r.check(f"close while the share hangs: the window and the main thread end within {CLOSE_BOUND:.1f} s",
            ended and took <= CLOSE_BOUND, f"{took:.2f} s" if ended else "still running", viewer=v)
    r.check("no cache directory is left", not os.path.exists(os.path.join(work, "cache")), workdir=work)
    problems = config_problems(work, record)
    r.check("config.json is in the settings file form", not problems, "; ".join(problems), workdir=work)
    os.remove(hang)
    # Whatever was caught is let go now: the process is gone at once, and
    # still nothing is written.
    released = time.monotonic()
    status = v.wait_exit(CLOSE_BOUND + 3)
    took = time.monotonic() - released
    r.check(f"the process ends within {CLOSE_BOUND:.1f} s of the share answering, with status 0",
            status == 0 and took <= CLOSE_BOUND, f"status {status} after {took:.2f} s", viewer=v)
    r.check("nothing is written after the close", not os.path.exists(os.path.join(work, "cache")), workdir=work)


def main_thread_ended(pid: int) -> bool:
    """The process's main thread has exited (it is gone, or only threads
    caught in a request are left of it)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return True
    return state in ("Z", "X")


REFRESH_PAUSE = LATENCY_BOUND

if __name__ == "__main__":
    scenario_main({"slow-share": slow_share, "hung-share": hung_share})
