#!/usr/bin/env python3
"""Runs the robustness scenarios one after the other, each in its own process
group with its own time limit and temporary folder, against one Xvfb display.
Usage: suite.py BUILD_DIR [SCENARIO...]
"""
import os
import random
import select
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from harness import TIME_FACTOR

HERE = os.path.dirname(os.path.abspath(__file__))

# (name, file, seconds allowed)
SCENARIOS = [  # the limits add up to less than run_all's bound for the whole suite
    ("newest-and-half-written", "scenarios_view.py", 25),
    ("broken-files", "scenarios_view.py", 30),
    ("control-character-names", "scenarios_view.py", 30),
    ("watch-folder-goes-away", "scenarios_view.py", 40),
    ("unwritable-settings-and-cache", "scenarios_keep.py", 35),
    ("close-while-busy", "scenarios_keep.py", 25),
    ("kill-during-save", "scenarios_keep.py", 40),
    ("test-share", "scenarios_share.py", 20),
    ("slow-share", "scenarios_share.py", 45),
    ("hung-share", "scenarios_share.py", 35),
]


def display_answers(display: str) -> bool:
    try:
        probe = subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=display),
                               capture_output=True, timeout=XVFB_READY_BOUND)
    except subprocess.TimeoutExpired:
        return False
    return probe.returncode == 0


def start_display(tmp: str):
    """A display of our own; a second try when the first does not answer (two
    servers starting at once elsewhere on the machine can collide)."""
    for attempt in range(3):
        xvfb, display = start_xvfb(tmp)
        if display_answers(display):
            return xvfb, display
        print(f"robustness: Xvfb on {display} does not answer (try {attempt + 1})", flush=True)
        end_group(xvfb, grace=2)
    raise RuntimeError("no working Xvfb display")


# How long Xvfb may take to report itself ready: a limit, not a wait (its
# report ends the wait), wide enough for a busy two-core machine.
XVFB_READY_BOUND = 30 * TIME_FACTOR


def xvfb_report(xvfb: subprocess.Popen, read_end: int) -> bytes:
    """What Xvfb writes to its -displayfd once it takes clients: its display
    number and a line end. Empty when it ended first (its number was taken)
    or said nothing within the bound."""
    ready = b""
    deadline = time.monotonic() + XVFB_READY_BOUND
    while not ready.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([read_end], [], [], left)[0]:
            return b""
        chunk = os.read(read_end, 16)
        if not chunk:  # the server ended, or closed the descriptor unsaid
            return b""
        ready += chunk
    return ready


def start_xvfb(tmp: str):
    """Xvfb on a display number picked at random from a range that other
    servers on the machine (xvfb-run, a desktop, another run of this suite)
    do not start from, so that no other server's start or end can touch ours;
    a number already taken makes Xvfb end at once, and the next is tried.
    The program is started only once Xvfb has said it is ready."""
    numbers = random.Random().sample(range(300, 1000), 20)
    for number in numbers:
        read_end, write_end = os.pipe()
        err = open(os.path.join(tmp, "xvfb.err"), "wb")
        # -noreset: by default the server resets when its last client leaves
        # (the readiness probe, a program a scenario closed), and a client
        # that connects during the reset is refused: "could not connect to
        # display" for the next program a scenario starts.
        xvfb = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                                 "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_end,), stdout=err, stderr=err, start_new_session=True)
        os.close(write_end)
        err.close()
        try:
            ready = xvfb_report(xvfb, read_end)
        finally:
            os.close(read_end)
        if ready.strip() == str(number).encode():
            return xvfb, f":{number}"
        end_group(xvfb, grace=1)
    raise RuntimeError("Xvfb did not start: " + open(os.path.join(tmp, "xvfb.err")).read()[-500:])


def end_group(proc: subprocess.Popen, grace: float):
    """Asks the scenario to unwind, then ends whatever is left of its group."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


class Tally:
    def __init__(self):
        self.passed = self.failed = 0


def run_scenario(name, script, limit, program, tmp, keep, env, tally):
    work = os.path.join(tmp, name)
    os.makedirs(work)
    proc = subprocess.Popen([sys.executable, os.path.join(HERE, script), name, program, work, keep],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            start_new_session=True, bufsize=1)
    start_passed, start_failed = tally.passed, tally.failed
    deadline = time.monotonic() + limit
    timed_out = False
    sel = selectors.DefaultSelector()
    sel.register(proc.stdout, selectors.EVENT_READ)
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                timed_out = True
                break
            if not sel.select(timeout=min(left, 1.0)):
                continue
            line = proc.stdout.readline()
            if not line:
                break
            print("  " + line.rstrip("\n"), flush=True)
            tally.passed += line.startswith("PASS ")
            tally.failed += line.startswith("FAIL ")
    finally:
        end_group(proc, grace=5 if timed_out else 2)
        for line in proc.stdout:  # what it said while unwinding
            print("  " + line.rstrip("\n"), flush=True)
            tally.passed += line.startswith("PASS ")
            tally.failed += line.startswith("FAIL ")
        sel.close()
    if timed_out:
        print(f"  FAIL {name}: did not finish within {limit} s", flush=True)
        tally.failed += 1
    elif proc.returncode != 0 and tally.failed == start_failed:
        print(f"  FAIL {name}: ended with status {proc.returncode} without naming a failed check", flush=True)
        tally.failed += 1
    return tally.passed - start_passed, tally.failed - start_failed


def release_leftovers(tmp: str):
    """Undoes what a scenario ended by force could not: a file system mounted
    under tmp, immutable files, folders without permissions."""
    try:
        with open("/proc/self/mounts") as f:
            points = [line.split()[1].encode().decode("unicode_escape") for line in f]
    except OSError:
        points = []
    for point in sorted((p for p in points if p.startswith(tmp + "/")), reverse=True):
        if subprocess.run(["umount", point], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", point], capture_output=True)
    if os.geteuid() == 0 and shutil.which("chattr"):
        subprocess.run(["chattr", "-R", "-f", "-i", tmp], capture_output=True)
    for folder, subfolders, _ in os.walk(tmp):
        for name in subfolders:
            try:
                os.chmod(os.path.join(folder, name), 0o755, follow_symlinks=False)
            except (OSError, NotImplementedError):
                pass


def main() -> int:
    build = os.path.abspath(sys.argv[1])
    wanted = set(sys.argv[2:])
    program = os.path.join(build, "orvante")
    for needed in (program, os.path.join(build, "orvante-sim")):
        if not os.access(needed, os.X_OK):
            print(f"robustness: no program at {needed}", file=sys.stderr)
            return 2
    keep = os.environ.get("ORVANTE_ROBUSTNESS_KEEP") or os.path.join(build, "robustness-failures")
    shutil.rmtree(keep, ignore_errors=True)
    tmp = tempfile.mkdtemp(prefix="orvante-robustness-")
    xvfb = None
    tally = Tally()
    began = time.monotonic()

    def on_signal(*_):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    try:
        for name, script, limit in SCENARIOS:
            if wanted and name not in wanted:
                continue
            limit *= TIME_FACTOR  # a sanitizer build's run is stretched, never a plain one
            print(f"=== {name} (at most {limit:.0f} s)", flush=True)
            t0 = time.monotonic()
            # A display of its own for each scenario: one that an earlier
            # scenario left unable to take clients cannot fail the next.
            xvfb, display = start_display(tmp)
            # What the display said, for a failed check to show.
            env = dict(os.environ, DISPLAY=display, ORVANTE_XVFB_LOG=os.path.join(tmp, "xvfb.err"))
            try:
                p, f = run_scenario(name, script, limit, program, tmp, keep, env, tally)
            finally:
                end_group(xvfb, grace=2)
                xvfb = None
            print(f"=== {name}: {'ok' if f == 0 else 'FAILED'} ({p} passed, {f} failed) "
                  f"in {time.monotonic() - t0:.1f} s", flush=True)
    except KeyboardInterrupt:
        print("robustness: interrupted", flush=True)
        tally.failed += 1
    finally:
        if xvfb is not None:
            end_group(xvfb, grace=2)
        release_leftovers(tmp)
        shutil.rmtree(tmp, ignore_errors=True)
    if tally.failed:
        print(f"robustness: failures above; screenshots kept under {keep}")
    print(f"robustness: {time.monotonic() - began:.1f} s in all")
    print(f"{tally.passed} passed, {tally.failed} failed")
    return 1 if tally.failed else 0


if __name__ == "__main__":
    sys.exit(main())
