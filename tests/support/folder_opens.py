"""Counts how often a folder itself is opened, as the program's scans do at
every listing, through inotify: a test then waits for the program's next
scans instead of for a time that a slow machine may not keep.

As a program: folder_opens.py FOLDER COUNT_FILE keeps COUNT_FILE holding the
number of opens so far (replaced whole at each change) until it is ended.
"""
import ctypes
import ctypes.util
import os
import select
import struct
import sys
import time

IN_OPEN = 0x00000020
IN_ISDIR = 0x40000000
IN_NONBLOCK = 0o4000
IN_CLOEXEC = 0o2000000
_EVENT = struct.Struct("iIII")

_libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
_libc.inotify_add_watch.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_uint32]


class FolderOpens:
    """Set up before the program starts, so that its first scan is counted."""

    def __init__(self, folder: str):
        self.fd = _libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if _libc.inotify_add_watch(self.fd, os.fsencode(folder), IN_OPEN) < 0:
            err = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(err, f"inotify_add_watch {folder}")
        self.opens = 0

    def count(self) -> int:
        """Opens of the folder itself so far (a file opened inside it is not one)."""
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return self.opens
            pos = 0
            while pos + _EVENT.size <= len(data):
                _, mask, _, length = _EVENT.unpack_from(data, pos)
                if mask & IN_OPEN and mask & IN_ISDIR and length == 0:
                    self.opens += 1
                pos += _EVENT.size + length

    def wait_more(self, more: int, timeout: float) -> bool:
        """Waits until the folder has been opened `more` times after now."""
        return self.wait_for(self.count() + more, timeout)

    def wait_for(self, goal: int, timeout: float) -> bool:
        """Waits until the folder has been opened `goal` times since set up."""
        deadline = time.monotonic() + timeout
        while self.count() < goal:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            select.select([self.fd], [], [], left)
        return True

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


def main() -> int:
    folder, out = sys.argv[1:3]
    opens = FolderOpens(folder)
    written = -1
    while True:
        n = opens.count()
        if n != written:
            with open(out + ".part", "w") as f:
                f.write(f"{n}\n")
            os.replace(out + ".part", out)
            written = n
        select.select([opens.fd], [], [])


if __name__ == "__main__":
    sys.exit(main())
