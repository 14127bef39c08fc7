#!/usr/bin/env python3
"""Scenarios on network shares, through orvante-testshare (every request
answers after a delay, or not at all while it is made to hang): a slow share
beside a local folder, and a share that stops answering."""
import json
import os
import shutil
import signal
import subprocess
import threading
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (LATENCY_BOUND, TIME_FACTOR, Pictures, config_problems, expect_shown, scenario_main,  # noqa: E402
                     settings, started, wait_until, write_config)
from scenarios_keep import close_cleanly  # noqa: E402

CLOSE_BOUND = 2.0 * TIME_FACTOR


class TestShare:
    """orvante-testshare over a source folder: every request answers after
    ms milliseconds; hang() holds every request until release(). Its counts
    (requests by kind, and how many are held now) come from its stats file."""

    def __init__(self, r, tmp, source, ms):
        self.program = os.environ.get("ORVANTE_TESTSHARE")
        self.point = os.path.join(tmp, "share")
        self.hang_file = os.path.join(tmp, "share.hang")
        self.stats_file = os.path.join(tmp, "share.stats")
        self.out = os.path.join(tmp, "testshare.out")
        self.r, self.source, self.ms = r, source, ms
        self.proc = None

    def mount(self) -> bool:
        r = self.r
        if not r.check("orvante-testshare is built", self.program and os.access(self.program, os.X_OK),
                       why=f"ORVANTE_TESTSHARE={self.program}"):
            return False
        os.makedirs(self.point, exist_ok=True)
        with open(self.out, "wb") as log:
            self.proc = subprocess.Popen([self.program, self.source, self.point, f"--latency-ms={self.ms}",
                                          f"--hang-file={self.hang_file}", f"--stats={self.stats_file}", "-f"],
                                         stdout=log, stderr=log, stdin=subprocess.DEVNULL, start_new_session=True)
        r.cleanups.append(self.unmount)
        mounted = wait_until(lambda: os.path.ismount(self.point) or self.proc.poll() is not None, 10)
        return r.check("the share is mounted", mounted and os.path.ismount(self.point),
                       open(self.out, errors="replace").read()[-300:])

    def unmount(self):
        self.release()  # a caught request must be let go before the unmount
        subprocess.run(["fusermount3", "-u", self.point], capture_output=True)
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        subprocess.run(["umount", "-l", self.point], capture_output=True)

    def hang(self):
        open(self.hang_file, "w").close()

    def release(self):
        if os.path.exists(self.hang_file):
            os.remove(self.hang_file)

    def stats(self):
        """The counts as the share last wrote them (within 0.1 s of a change), or None."""
        try:
            with open(self.stats_file) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def _answered(self, sig) -> dict:
        """Sends sig and gives the stats file written in answer, or None."""
        before = (self.stats() or {}).get("dumps", -1)
        self.proc.send_signal(sig)
        return wait_until(lambda: (lambda s: s if s and s["dumps"] > before else None)(self.stats()), 5)

    def counts(self) -> dict:
        """The requests by kind up to now (SIGUSR1 makes the share write them at once)."""
        return (self._answered(signal.SIGUSR1) or {}).get("requests")

    def reset(self) -> bool:
        """Sets the counts to zero (SIGUSR2)."""
        return self._answered(signal.SIGUSR2) is not None

    def wait_held(self, timeout: float) -> bool:
        """Waits until a request of the program's is caught in the hang."""
        return bool(wait_until(lambda: (self.stats() or {}).get("held_now", 0) > 0, timeout))

    def listings(self) -> int:
        return ((self.stats() or {}).get("requests") or {}).get("readdir", 0)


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


# 0 -------------------------------------------------------------------------

def test_share(r, program, tmp):
    """The share itself keeps its word: latency, hang and release, counts."""
    source = os.path.join(tmp, "source")
    os.makedirs(os.path.join(source, "folder"))
    with open(os.path.join(source, "folder", "file.txt"), "wb") as f:
        f.write(b"x" * 1000)
    tool = os.environ.get("ORVANTE_TESTSHARE")
    refused = [(["/nonexistent/source", os.path.join(tmp, "nowhere")], "source folder /nonexistent/source"),
               ([source, os.path.join(tmp, "nowhere"), "--latency-ms=soon"], "--latency-ms=soon is not a number")]
    for args, said in refused:
        out = subprocess.run([tool] + args + ["-f"], capture_output=True, text=True, timeout=10)
        r.check(f"the share refuses {' '.join(args[2:]) or 'a missing source'}, naming why",
                out.returncode == 2 and said in out.stderr, out.stderr.strip()[:200])
    ms = 50
    share = TestShare(r, tmp, source, ms)
    if not share.mount():
        return
    folder = os.path.join(share.point, "folder")
    if not r.check("its counts are set to zero on SIGUSR2", share.reset() and share.counts() is not None and
                   share.counts()["total"] == 0, str(share.counts())):
        return
    began = time.monotonic()
    names = os.listdir(folder)  # a look-up of the folder, its opening and one listing
    took = time.monotonic() - began
    r.check(f"a listing waits at least three requests' latency ({3 * ms} ms)", names == ["file.txt"] and
            took >= 3 * ms / 1000, f"{took * 1000:.0f} ms, {names}")
    with open(os.path.join(folder, "file.txt"), "rb") as f:
        data = f.read()
    r.check("a file reads as in the source folder", data == b"x" * 1000)
    # The closes reach the share after the calls return.
    counts = wait_until(lambda: (lambda c: c if c and c["release"] == 1 and c["releasedir"] == 1 else None)(
        share.counts()), 5) or share.counts()
    expected = {"opendir": 1, "readdir": 1, "releasedir": 1, "open": 1, "read": 1, "release": 1}
    r.check("it counts the requests by kind", all(counts.get(k) == n for k, n in expected.items()) and
            counts["getattr"] >= 2 and counts["total"] == sum(v for k, v in counts.items() if k != "total"),
            str(counts))

    share.hang()
    done = threading.Event()
    threading.Thread(target=lambda: (os.stat(os.path.join(folder, "file.txt")), done.set()), daemon=True).start()
    r.check("while hung, it holds a request and says so", share.wait_held(5) and not done.is_set(),
            str(share.stats()))
    share.release()
    r.check("released, the held request is answered", done.wait(5), str(share.stats()))
    stats = wait_until(lambda: (lambda s: s if s and s["held_now"] == 0 else None)(share.stats()), 5)
    r.check("and no request is held any more", stats is not None and stats["held_total"] >= 1, str(share.stats()))


# 1 -------------------------------------------------------------------------

def slow_share(r, program, tmp):
    work, local, source = (os.path.join(tmp, d) for d in ("work", "local", "source"))
    for d in (work, local, source):
        os.makedirs(d)
    pics = Pictures(tmp)
    tree(source, pics, 200, 50, 10)
    share = TestShare(r, tmp, source, 2)
    if not share.mount():
        return
    record = settings([share.point, local])
    write_config(work, record)
    v = started(r, program, work, "slow-share")
    if not v:
        return
    # Whatever the share's scans are doing, a picture saved locally shows at
    # once: each is delivered while the share is being listed.
    for i, colour in enumerate(("red", "green", "blue")):
        before = share.listings()
        r.check(f"local picture {i + 1}: the share is being scanned",
                wait_until(lambda: share.listings() > before, 5 * LATENCY_BOUND),
                f"{share.listings() - before} folder listings", viewer=v)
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
    shutil.copyfile(pics.made("purple"), os.path.join(source, "first.jpg"))
    share = TestShare(r, tmp, source, 1)
    if not share.mount():
        return
    record = settings([share.point, local])
    write_config(work, record)
    v = started(r, program, work, "hung-share")
    if not v:
        return
    expect_shown(r, v, "purple", time.monotonic(), "the share's picture", bound=5)

    share.hang()
    r.check("the share's next walk is caught", share.wait_held(HOLD_BOUND), viewer=v)
    # Delivered at the moment of the catch: the caught walk must hold back no
    # tick, so the local picture comes within the usual bound.
    expect_shown(r, v, "red", pics.deliver(os.path.join(local, "while-hung.jpg"), "red"),
                 "a local picture while the share hangs")

    # The share answers again; a picture that came meanwhile shows.
    shutil.copyfile(pics.made("yellow"), os.path.join(source, "after.jpg"))
    share.release()
    expect_shown(r, v, "yellow", time.monotonic(), "the share's new picture once it answers", bound=5)

    # Caught again, with a scan and a rendition of the share's picture waiting
    # in it: the close ends the program all the same.
    share.hang()
    r.check("the share's next walk is caught again", share.wait_held(HOLD_BOUND), viewer=v)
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
    share.release()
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


# A tick comes within a second (stretched for a sanitizer build), and a
# request of the share's next scan reaches it at once.
HOLD_BOUND = 2 * LATENCY_BOUND

if __name__ == "__main__":
    scenario_main({"test-share": test_share, "slow-share": slow_share, "hung-share": hung_share})
