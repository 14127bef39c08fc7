"""What the robustness scenarios share: the viewer under a display, pictures
delivered into watch folders, screenshots and the checks made from outside
(rendition files, the log, config.json).
"""
import ctypes
import ctypes.util
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from folder_opens import FolderOpens  # noqa: E402

TITLE_PATTERN = r"^ORVANTE v1\.3\.3$"
DEFAULT_KEYS = ["WATCH_FOLDERS", "LAST_N", "REFRESH_SECONDS", "JPEG_QUALITY_THUMB",
                "JPEG_QUALITY_PREVIEW", "WINDOW", "LEFT_WIDTH", "THEME"]
DEFAULT_THEME = {"bg": "#101012", "fg": "#ffffff", "panel": "#1a1a1d",
                 "accent": "#2a2a2e", "border": "#2f2f33"}
# Every line the program logs begins with one of these.
LOG_LEADS = ("config.default.json parse error: ", "config.json parse error: ", "save config error: ",
             "bootstrap config error: ", "cleanup_cache error: ", "ensure_dirs error: ",
             "list_images error for ", "cache save error for ", "worker error: ",
             "render_preview error: ", "thumb tk error: ", "get_sendto_items error: ")
LOG_LINE = re.compile(rb"\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\] (.*)", re.S)



def time_factor() -> float:
    """How much slower than a plain build the program under test runs: a
    sanitizer build does several times the work per decoded pixel, so its run
    sets ORVANTE_ROBUSTNESS_TIME_FACTOR to stretch the timing bounds instead
    of failing on speed it was never meant to have. A plain run keeps 1."""
    raw = os.environ.get("ORVANTE_ROBUSTNESS_TIME_FACTOR", "1")
    try:
        factor = float(raw)
    except ValueError:
        raise SystemExit(f"robustness: ORVANTE_ROBUSTNESS_TIME_FACTOR={raw!r} is not a number")
    if not factor >= 1.0:
        raise SystemExit(f"robustness: ORVANTE_ROBUSTNESS_TIME_FACTOR={raw!r} must be at least 1")
    return factor


TIME_FACTOR = time_factor()

# Every scenario's config.json ticks once a second; a new picture must be in
# the preview within one tick and one second more (stretched only for a
# sanitizer build).
REFRESH = 1
LATENCY_BOUND = (REFRESH + 1.0) * TIME_FACTOR

COLOURS = {
    "red": (220, 30, 30), "green": (30, 200, 60), "blue": (40, 60, 230), "yellow": (230, 200, 20),
    "magenta": (200, 40, 200), "cyan": (30, 200, 210), "orange": (240, 130, 20), "white": (235, 235, 235),
    "purple": (120, 40, 220), "lime": (150, 230, 30), "pink": (250, 120, 170), "teal": (20, 130, 130),
}


def running_as_root() -> bool:
    return os.geteuid() == 0


def wait_until(predicate, timeout: float, step: float = 0.05):
    """Polls predicate until it gives something true or the time is up; gives
    that value, or None."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(step)


def settings(watch_folders, **overrides) -> dict:
    record = {"WATCH_FOLDERS": list(watch_folders), "LAST_N": 20, "REFRESH_SECONDS": 1,
              "JPEG_QUALITY_THUMB": 50, "JPEG_QUALITY_PREVIEW": 85,
              "WINDOW": {"width": 1200, "height": 800}, "LEFT_WIDTH": 200, "THEME": dict(DEFAULT_THEME)}
    record.update(overrides)
    return record


def settings_file_form(record) -> str:
    return json.dumps(record, indent=2, ensure_ascii=False)


def write_config(workdir: str, record: dict, compact: bool = False) -> bytes:
    text = json.dumps(record, ensure_ascii=False) if compact else settings_file_form(record)
    data = text.encode("utf-8")
    with open(os.path.join(workdir, "config.json"), "wb") as f:
        f.write(data)
    return data


# --- pictures

class Pictures:
    """Makes solid-colour pictures once per colour, size and type, and
    delivers copies: written under a name outside the watch folders, then
    renamed into place, as an instrument that writes atomically does."""

    def __init__(self, root: str):
        self.stash = os.path.join(root, "stash")
        self.stage = os.path.join(root, "stage")
        os.makedirs(self.stash, exist_ok=True)
        os.makedirs(self.stage, exist_ok=True)
        self._n = 0

    def made(self, colour: str, size=(800, 600), ext: str = "jpg") -> str:
        rgb = COLOURS[colour]
        path = os.path.join(self.stash, f"{colour}-{size[0]}x{size[1]}.{ext}")
        if not os.path.exists(path):
            black = os.path.join(self.stash, f"black-{size[0]}x{size[1]}.v")
            if not os.path.exists(black):
                run(["vips", "black", black, str(size[0]), str(size[1]), "--bands", "3"])
            target = path + ("[Q=92]" if ext == "jpg" else "")
            run(["vips", "linear", black, target, "1 1 1", " ".join(map(str, rgb)), "--uchar"])
        return path

    def staged_copy(self, colour: str, size=(800, 600), ext: str = "jpg") -> str:
        self._n += 1
        staged = os.path.join(self.stage, f"{self._n}.{ext}")
        shutil.copyfile(self.made(colour, size, ext), staged)
        return staged

    def deliver(self, dest: str, colour: str, size=(800, 600), ext: str = None) -> float:
        """Renames a fresh copy to dest; gives the monotonic time of the rename."""
        ext = ext or os.path.splitext(dest)[1].lstrip(".").lower() or "jpg"
        staged = self.staged_copy(colour, size, "jpg" if ext == "jpeg" else ext)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        os.rename(staged, dest)
        return time.monotonic()


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def pixel_of_rendition(path: str, x_frac: float, y_frac: float):
    """The colour of a rendition file at a fraction of its width and height."""
    try:
        w = int(subprocess.run(["vipsheader", "-f", "width", path], capture_output=True, text=True).stdout)
        h = int(subprocess.run(["vipsheader", "-f", "height", path], capture_output=True, text=True).stdout)
        out = subprocess.run(["vips", "getpoint", path, str(int((w - 1) * x_frac)), str(int((h - 1) * y_frac))],
                             capture_output=True, text=True)
        return tuple(int(float(v)) for v in out.stdout.split()[:3])
    except (ValueError, OSError):
        return None


def near(rgb, want, tolerance: int = 40) -> bool:
    return rgb is not None and all(abs(a - b) <= tolerance for a, b in zip(rgb, want))


# --- renditions

def rendition_name(source: str, w: int, h: int) -> str:
    # The name's own bytes: a byte without a UTF-8 reading (here a surrogate
    # escape) stays in the digest's input as it is.
    return hashlib.sha1(os.fsencode(source) + f"({w}, {h})".encode("utf-8")).hexdigest() + ".jpg"


def _listing(folder: str) -> set:
    try:
        return set(os.listdir(folder))
    except OSError:
        return set()


def thumb_rendition(workdir: str, source: str):
    """Path of the thumbnail rendition of source (at any list width), or None."""
    present = _listing(os.path.join(workdir, "cache", "thumbs"))
    for w in range(1, 2000):
        name = rendition_name(source, w, 160)
        if name in present:
            return os.path.join(workdir, "cache", "thumbs", name)
    return None


def preview_rendition(workdir: str, source: str):
    present = _listing(os.path.join(workdir, "cache", "previews"))
    for w in range(160, 4001, 160):
        for h in range(160, 4001, 160):
            name = rendition_name(source, w, h)
            if name in present:
                return os.path.join(workdir, "cache", "previews", name)
    return None


def renditions_named_for(workdir: str, source: str) -> list:
    """Every file under cache/ whose name begins with a digest that source
    could be given (finished renditions and any temporary file)."""
    digests = {rendition_name(source, w, 160)[:40] for w in range(1, 2000)}
    digests |= {rendition_name(source, w, h)[:40] for w in range(160, 4001, 160) for h in range(160, 4001, 160)}
    found = []
    for sub in ("thumbs", "previews"):
        for name in _listing(os.path.join(workdir, "cache", sub)):
            if name[:40] in digests:
                found.append(os.path.join(sub, name))
    return found


# --- the log

def escaped(text: str) -> str:
    """Text as the log writes it: control characters escaped, a backslash as it is."""
    out = []
    for ch in text:
        c = ord(ch)
        if ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif c < 0x20 or c == 0x7F:
            out.append(f"\\x{c:02x}")
        elif 0xDC80 <= c <= 0xDCFF:  # a byte that was not UTF-8 in the file name
            out.append(f"\\x{c - 0xDC00:02x}")
        else:
            out.append(ch)
    return "".join(out)


def log_bytes(workdir: str) -> bytes:
    try:
        with open(os.path.join(workdir, "orvante.log"), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def log_messages(workdir: str) -> list:
    """The messages of the log's whole lines, decoded (no time stamps)."""
    out = []
    for line in log_bytes(workdir).split(b"\n")[:-1]:
        m = LOG_LINE.fullmatch(line)
        out.append(m.group(2).decode("utf-8", "replace") if m else line.decode("utf-8", "replace"))
    return out


def log_form_problems(workdir: str) -> list:
    """Lines of the log not in the written form: "[YYYY-mm-dd HH:MM:SS] " and a
    known lead, no control character inside, one LF at the end."""
    data = log_bytes(workdir)
    problems = []
    if not data:
        return problems
    if not data.endswith(b"\n"):
        problems.append("the log does not end with a line end")
    lines = data.split(b"\n")
    for i, line in enumerate(lines[:-1] if data.endswith(b"\n") else lines, 1):
        m = LOG_LINE.fullmatch(line)
        if not m:
            problems.append(f"line {i} has no time stamp: {line[:120]!r}")
            continue
        message = m.group(2)
        if any(b < 0x20 or b == 0x7F for b in message):
            problems.append(f"line {i} holds a raw control character: {line[:160]!r}")
        try:
            text = message.decode("utf-8")
        except UnicodeDecodeError:
            problems.append(f"line {i} is not UTF-8: {line[:160]!r}")
            continue
        if not text.startswith(LOG_LEADS):
            problems.append(f"line {i} has no known lead: {text[:160]!r}")
        elif text.startswith(("list_images error for ", "cache save error for ")) and ": " not in text[20:]:
            problems.append(f"line {i} has no failure text: {text[:160]!r}")
        elif text.endswith(": "):
            problems.append(f"line {i} has no failure text: {text[:160]!r}")
    return problems


def save_error_lines(workdir: str, source: str) -> list:
    lead = "cache save error for " + escaped(source) + ": "
    return [m for m in log_messages(workdir) if m.startswith(lead) and len(m) > len(lead)]


# --- config.json

def config_problems(workdir: str, expected: dict, loose_keys=("LEFT_WIDTH",)) -> list:
    """config.json must be the settings file form of the expected record
    (keys in order, values kept; LEFT_WIDTH may have any whole value)."""
    path = os.path.join(workdir, "config.json")
    try:
        with open(path, "rb") as f:
            raw = f.read()
        text = raw.decode("utf-8")
        record = json.loads(text)
    except (OSError, UnicodeDecodeError, ValueError) as e:
        return [f"config.json cannot be read back: {e}"]
    problems = []
    if text != settings_file_form(record):
        problems.append("config.json is not in the settings file form")
    if list(record) != list(expected):
        problems.append(f"config.json keys {list(record)}, expected {list(expected)}")
    for key, value in expected.items():
        if key in loose_keys:
            v = record.get(key)
            if not isinstance(v, int) or isinstance(v, bool):
                problems.append(f"config.json {key} is {v!r}, not a whole number")
        elif record.get(key) != value:
            problems.append(f"config.json {key} is {record.get(key)!r}, expected {value!r}")
    return problems


# --- screenshots

class Shot:
    def __init__(self, path: str):
        self.path = path
        with open(path, "rb") as f:
            data = f.read()
        fields, pos = [], 0
        while len(fields) < 4:  # P6, width, height, maxval; comments skipped
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6":
            raise ValueError(f"{path} is no binary PPM")
        self.width, self.height, maxval = int(fields[1]), int(fields[2]), int(fields[3])
        self.bytes_per = 1 if maxval < 256 else 2
        self.pixels = data[pos + 1:]

    def at(self, x: int, y: int):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        b = self.bytes_per
        i = (y * self.width + x) * 3 * b
        if b == 1:
            return tuple(self.pixels[i:i + 3])
        return tuple(self.pixels[i + 2 * k] for k in range(3))  # high byte of each sample


def take_shot(path: str):
    try:
        run(["import", "-window", "root", "-depth", "8", "ppm:" + path], timeout=10)
        return Shot(path)
    except (subprocess.SubprocessError, OSError, ValueError):
        return None


def keep_shot(shot_path: str, keep_dir: str, name: str):
    """Keeps a screenshot as PNG under keep_dir; gives its path or None."""
    if not shot_path or not os.path.exists(shot_path):
        return None
    os.makedirs(keep_dir, exist_ok=True)
    kept = os.path.join(keep_dir, name + ".png")
    try:
        run(["vips", "copy", shot_path, kept])
        return kept
    except (subprocess.SubprocessError, OSError):
        shutil.copyfile(shot_path, kept[:-4] + ".ppm")
        return kept[:-4] + ".ppm"


# --- the window system's close request, as a title bar's close button sends it

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


class X11:
    def __init__(self):
        self.lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                        ctypes.POINTER(_XEvent)]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # Xlib's own handler ends the process on any error, such as a window
        # that went away between finding it and sending to it: note it instead.
        self.failed = False
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

        def on_error(_display, _event):
            self.failed = True
            return 0

        self._on_error = handler_type(on_error)  # kept alive as long as Xlib may call it
        self.lib.XSetErrorHandler.argtypes = [handler_type]
        self.lib.XSetErrorHandler.restype = ctypes.c_void_p
        self.lib.XSetErrorHandler(self._on_error)
        self.display = self.lib.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the display " + os.environ.get("DISPLAY", "?"))
        self.protocols = self.lib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.delete = self.lib.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)

    def close_request(self, window: int) -> bool:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.delete
        self.failed = False
        ok = self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.lib.XSync(self.display, 0)  # the server's answer, error or not, is in before we go on
        return bool(ok) and not self.failed


_x11 = None


def x11() -> X11:
    global _x11
    if _x11 is None:
        _x11 = X11()
    return _x11


# --- the viewer

class Viewer:
    """One run of the program in its working directory."""

    def __init__(self, program: str, workdir: str, name: str = "viewer"):
        self.program, self.workdir, self.name = program, workdir, name
        self.out_path = os.path.join(workdir, "..", f"{name}.out")
        self.shot_path = os.path.join(workdir, "..", f"{name}-shot.ppm")
        self.proc = None
        self.window = None
        self.geometry = None
        self.last_shot = None

    def start(self):
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        out = open(self.out_path, "ab")
        self.proc = subprocess.Popen([self.program], cwd=self.workdir, env=env, stdout=out, stderr=out,
                                     stdin=subprocess.DEVNULL)
        out.close()
        return self

    def alive(self) -> bool:
        return self.proc is not None and self.proc.poll() is None

    def find_window(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                              "--name", TITLE_PATTERN], capture_output=True, text=True)
        ids = out.stdout.split()
        return int(ids[0]) if ids else None

    def wait_window(self, timeout: float = 10) -> bool:
        self.window = wait_until(lambda: self.alive() and self.find_window(), timeout * TIME_FACTOR)
        if not self.window:
            return False
        info = subprocess.run(["xwininfo", "-id", str(self.window)], capture_output=True, text=True).stdout
        get = lambda label: int(re.search(label + r":\s*(-?\d+)", info).group(1))
        self.geometry = (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height"))
        return True

    def preview_points(self, left_width: int = 200):
        """Three points across the middle of the preview: right of the left
        pane and the 6-pixel sash, between header and footer."""
        x, y, w, h = self.geometry
        cx = x + left_width + 6 + (w - left_width - 6) // 2
        return [(cx + dx, y + h // 2) for dx in (-120, 0, 120)]

    def shot(self):
        self.last_shot = take_shot(self.shot_path)
        return self.last_shot

    def preview_shows(self, colour: str) -> bool:
        shot = self.shot()
        return shot is not None and all(near(shot.at(px, py), COLOURS[colour]) for px, py in self.preview_points())

    def wait_preview(self, colour: str, timeout: float, since: float = None):
        """Seconds from `since` (default: now) until the preview shows colour, or None."""
        since = time.monotonic() if since is None else since
        ok = wait_until(lambda: self.preview_shows(colour), max(0.0, since + timeout - time.monotonic()))
        return time.monotonic() - since if ok else None

    def colour_run(self, colour: str) -> int:
        """Length of the run of colour along the preview's centre column, through its middle."""
        shot = self.last_shot
        if shot is None or self.geometry is None:
            return 0
        _, y0, _, h = self.geometry
        cx, cy = self.preview_points()[1]
        want = COLOURS[colour]
        if not near(shot.at(cx, cy), want):
            return 0
        top = cy
        while top > y0 and near(shot.at(cx, top - 1), want):
            top -= 1
        bottom = cy
        while bottom < y0 + h - 1 and near(shot.at(cx, bottom + 1), want):
            bottom += 1
        return bottom - top + 1

    def close_request(self) -> bool:
        if x11().close_request(self.window):
            return True
        # The window found at the start is gone while the program runs: the
        # toolkit may have made its native window anew. Ask the one there now.
        window = wait_until(lambda: self.alive() and self.find_window(), 2 * TIME_FACTOR)
        if not window or window == self.window:
            return False
        self.window = window
        return x11().close_request(window)

    def wait_exit(self, timeout: float):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.alive():
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()

    def output(self) -> str:
        try:
            with open(self.out_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""


# --- results

class Results:
    """Prints one line per check for the suite's driver to count; a failure
    also prints the log and the program's output and keeps a screenshot."""

    def __init__(self, scenario: str, keep_root: str):
        self.scenario, self.keep_root = scenario, keep_root
        self.failed = 0
        self.cleanups = []

    def say(self, kind: str, text: str):
        print(f"{kind} {self.scenario}: {text}", flush=True)

    def info(self, text: str):
        self.say("INFO", text)

    def viewer(self, program: str, workdir: str, name: str = "viewer") -> Viewer:
        """Starts the program; it is killed when the scenario ends, whatever happens."""
        v = Viewer(program, workdir, name).start()
        self.cleanups.append(v.kill)
        return v

    def folder_opens(self, folder: str) -> FolderOpens:
        """Counts the program's scans of folder from now on (each lists it once)."""
        opens = FolderOpens(folder)
        self.cleanups.append(opens.close)
        return opens

    def skip(self, name: str, reason: str):
        self.say("SKIP", f"{name}: {reason}")

    def check(self, name: str, ok, detail: str = "", why: str = "", viewer: Viewer = None,
              workdir: str = None) -> bool:
        """detail is said either way, why only on failure."""
        if ok:
            self.say("PASS", name + (f" ({detail})" if detail else ""))
            return True
        self.failed += 1
        said = "; ".join(t for t in (detail, why) if t)
        self.say("FAIL", name + (f": {said}" if said else ""))
        workdir = workdir or (viewer.workdir if viewer else None)
        if viewer is not None:
            label = re.sub(r"[^A-Za-z0-9]+", "-", name)[:60].strip("-")
            kept = keep_shot(viewer.shot_path, os.path.join(self.keep_root, self.scenario), label)
            if kept:
                print(f"  screenshot kept: {kept}", flush=True)
            out = viewer.output().strip()
            if out:
                print("  program output:\n" + "\n".join("    " + l for l in out.splitlines()[-20:]), flush=True)
            try:
                with open(os.environ.get("ORVANTE_XVFB_LOG", ""), errors="replace") as f:
                    said = f.read().strip()
            except OSError:
                said = ""
            if said and "could not connect to display" in out:
                print("  Xvfb said:\n" + "\n".join("    " + l for l in said.splitlines()[-10:]), flush=True)
        if workdir is not None:
            lines = log_bytes(workdir).decode("utf-8", "replace").splitlines()
            if lines:
                print(f"  orvante.log ({len(lines)} lines, last 30):", flush=True)
                for line in lines[-30:]:
                    print("    " + line, flush=True)
            else:
                print("  orvante.log is empty", flush=True)
        return False


def started(r: Results, program: str, work: str, name: str = "viewer"):
    """The program started in work with its window up, or None (a failed check)."""
    v = r.viewer(program, work, name)
    if not r.check(f"{name}: the window appears within {10 * TIME_FACTOR:.0f} s", v.wait_window(10), viewer=v):
        return None
    return v


def expect_shown(r: Results, v: Viewer, colour: str, since: float, what: str, bound: float = LATENCY_BOUND):
    # Waits a little past the bound, so that a slow result is measured, not just refused.
    latency = v.wait_preview(colour, bound + 2.0, since=since)
    detail = f"{latency:.2f} s" if latency is not None else f"not shown within {bound + 2.0:.1f} s"
    return r.check(f"{what} in the preview within {bound:.1f} s", latency is not None and latency <= bound, detail,
                   viewer=v)


def scenario_main(scenarios: dict):
    """Entry of a scenario process: NAME PROGRAM TMP KEEP."""
    name, program, tmp, keep = sys.argv[1:5]
    # A timeout from the driver arrives as SIGTERM: unwind so that every
    # finally block ends what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    results = Results(name, keep)
    try:
        scenarios[name](results, program, tmp)
    except Exception as e:  # a step that could not even be tried
        traceback.print_exc()
        results.check("scenario ran to its end", False, f"{type(e).__name__}: {e}")
    finally:
        for undo in reversed(results.cleanups):
            try:
                undo()
            except Exception as e:
                print(f"INFO {name}: cleanup step failed: {e}", flush=True)
    sys.exit(1 if results.failed else 0)
