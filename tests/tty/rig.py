"""The terminal display's rig: the real program on a pseudo-terminal whose
other side this rig reads as a terminal would, answering the program's
questions as the kind of terminal it plays (kitty, a sixel terminal, one
with neither), optionally as slowly as a slow link, and, for the blocks,
reading the cells and their colours with a headless terminal emulator
(pyte). Everything lives under a private directory in the build tree.

The sound is raw 8-bit mono PCM at 48 kHz through a FIFO the rig writes at
real time, so a test says what level is heard, and when.
"""

import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import termios
import threading
import time

TONSCAPE = os.path.abspath(os.environ.get("TONSCAPE_BIN", "build/src/tonscape"))
HERE = os.path.dirname(os.path.abspath(__file__))
JOBSHELL = os.path.join(HERE, "..", "desktop", "faults", "jobshell.py")

KITTY_QUERY = re.compile(rb"\x1b_Gi=(\d+),[^\x1b]*\x1b\\")
XTGETTCAP = re.compile(rb"\x1bP\+q([0-9A-Fa-f]+)\x1b\\")
DA1 = b"\x1b[c"
DSR = b"\x1b[5n"
COMPLETE = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\\)")

# Who the rig plays: what it answers.
PROFILES = {
    "kitty": {"da1": b"\x1b[?62;22c", "kitty": True, "rgb": True},
    "sixel": {"da1": b"\x1b[?63;1;2;4;6;9;15;22c", "kitty": False, "rgb": False},
    "plain": {"da1": b"\x1b[?62;22c", "kitty": False, "rgb": False},
    "truecolour": {"da1": b"\x1b[?62;22c", "kitty": False, "rgb": True},
    "mute": {"da1": None, "kitty": False, "rgb": False},
}


def import_pyte():
    """Debian's python3-pyte, also under a Python of one's own."""
    try:
        import pyte
    except ImportError:
        import sys
        sys.path.append("/usr/lib/python3/dist-packages")
        import pyte
    return pyte


def private_dir(name):
    base = os.environ.get("TONSCAPE_TEST_DIR", os.path.join(os.getcwd(), "tty-rig"))
    path = os.path.join(base, "%s-%d" % (name, os.getpid()))
    os.makedirs(path, exist_ok=True)
    return path


class Sound:
    """Raw PCM into a FIFO at real time: `level` (0..255, 128 silence)."""

    RATE = 48000

    def __init__(self, directory, level=128):
        self.path = os.path.join(directory, "sound.fifo")
        if not os.path.exists(self.path):
            os.mkfifo(self.path)
        self.level = level
        self.changed_at = None
        self.pattern = None   # a function of time: the level then
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def set(self, level):
        self.level = level
        self.changed_at = time.monotonic()

    def _run(self):
        fd = os.open(self.path, os.O_WRONLY)   # waits for the program
        start = time.monotonic()
        sent = 0
        try:
            while not self._stop:
                now = time.monotonic()
                due = int((now - start + 0.02) * self.RATE)
                if due > sent:
                    n = due - sent
                    if self.pattern:
                        t0 = sent / self.RATE
                        data = bytes(self.pattern(t0 + i / self.RATE) & 255 for i in range(n))
                    else:
                        data = bytes([self.level]) * n
                    os.write(fd, data)
                    sent = due
                time.sleep(0.005)
        except OSError:
            pass
        finally:
            os.close(fd)

    def stop(self):
        self._stop = True


def loud_music(t):
    """Beats and a sweep: a level that moves as music does."""
    import math
    beat = 1.0 if (t % 0.5) < 0.12 else 0.35
    tone = math.sin(2 * math.pi * (110 + 40 * math.sin(t)) * t)
    return int(128 + 127 * beat * tone)


class Term:
    """The program on a pseudo-terminal of cols x rows cells of cell_w x cell_h
    pixels (0: not said), answered as `profile`; under jobshell.py (a job of
    a shell's) when `jobshell` gives its option."""

    def __init__(self, args, profile="plain", cols=80, rows=24, cell_w=10, cell_h=20, rate=None,
                 env=None, emulate=False, jobshell=None, directory=None, name="run", stderr_here=False):
        self.dir = directory or private_dir(name)
        self.profile = PROFILES[profile]
        self.rate = rate          # bytes a second the reader takes, None: all
        self.cols, self.rows = cols, rows
        self.received = bytearray()
        self.total = 0
        self.reports = []         # when each frame's status request was read
        self.lock = threading.Lock()
        self.screen = None
        self.stream = None
        if emulate:
            pyte = import_pyte()
            self.screen = pyte.Screen(cols, rows)
            self.stream = pyte.ByteStream(self.screen)
        self.master, self.slave = pty.openpty()
        self.resize(cols, rows, cell_w, cell_h, signal_it=False)
        self.events = os.path.join(self.dir, "events")
        run_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.dir, "TMPDIR": self.dir, "TERM": "xterm-256color",
            "LANG": "C.UTF-8", "SDL_AUDIODRIVER": "dummy",
        }
        # The sanitizers' settings, in the sanitizer builds' runs.
        run_env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        run_env.update(env or {})
        command = [TONSCAPE] + list(args)
        if jobshell:   # "--fg": Ctrl+Z, then fg; "--background": behind the shell
            command = ["python3", JOBSHELL, jobshell, self.events] + command
        slave = self.slave

        def session():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        self.stty_before = self.stty()
        self.proc = subprocess.Popen(command, stdin=slave, stdout=slave,
                                     stderr=slave if stderr_here else subprocess.PIPE,
                                     env=run_env, preexec_fn=session, cwd=self.dir)
        self.stderr = b""
        self._err_thread = threading.Thread(target=self._read_stderr, daemon=True)
        self._err_thread.start()
        self._stop = False
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def stty(self):
        return subprocess.run(["stty", "-a"], stdin=self.slave, capture_output=True, text=True).stdout

    def resize(self, cols, rows, cell_w=10, cell_h=20, signal_it=True):
        self.cols, self.rows = cols, rows
        # The emulator first, so that what the program paints for the new
        # size lands on a screen of that size.
        if self.screen is not None:
            with self.lock:
                self.screen.resize(rows, cols)
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", rows, cols, cols * cell_w, rows * cell_h))

    def _read_stderr(self):
        if self.proc.stderr:
            self.stderr = self.proc.stderr.read()

    def _answer(self, chunk):
        replies = b""
        for m in KITTY_QUERY.finditer(chunk):
            if self.profile["kitty"]:
                replies += b"\x1b_Gi=%s;OK\x1b\\" % m.group(1)
        for m in XTGETTCAP.finditer(chunk):
            known = self.profile["rgb"] and m.group(1).upper() == b"524742"
            replies += b"\x1bP%d+r%s%s\x1b\\" % (1 if known else 0, m.group(1), b"=38" if known else b"")
        if DA1 in chunk and self.profile["da1"]:
            replies += self.profile["da1"]
        if self.profile["da1"]:
            replies += b"\x1b[1;1R" * chunk.count(b"\x1b[6n")
        for _ in range(chunk.count(DSR)):
            if self.profile["da1"]:
                replies += b"\x1b[0n"
            self.reports.append(time.monotonic())
        if replies:
            os.write(self.master, replies)

    def _read(self):
        start = time.monotonic()
        carry = b""
        while not self._stop:
            want = 65536
            if self.rate:
                allowed = int((time.monotonic() - start) * self.rate) - self.total
                if allowed <= 0:
                    time.sleep(0.002)
                    continue
                want = min(want, allowed, 4096)
            r, _, _ = select.select([self.master], [], [], 0.05)
            if not r:
                continue
            try:
                chunk = os.read(self.master, want)
            except OSError:
                break
            if not chunk:
                break
            self.total += len(chunk)
            # A question cut between two reads is answered once whole.
            look = carry + chunk
            cut = look.rfind(b"\x1b")
            if cut >= 0 and len(look) - cut < 64 and not COMPLETE.match(look[cut:]):
                whole, carry = look[:cut], look[cut:]
            else:
                whole, carry = look, b""
            self._answer(whole)
            with self.lock:
                self.received += chunk
                if self.stream is not None:
                    self.stream.feed(chunk)

    def send(self, data):
        os.write(self.master, data)

    def wait_for(self, what, timeout=10.0, step=0.02):
        """Until what() is true; returns its value, or None at the timeout."""
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            with self.lock:
                value = what()
            if value:
                return value
            time.sleep(step)
        return None

    def wait(self, timeout=10.0):
        try:
            return self.proc.wait(timeout)
        finally:
            time.sleep(0.1)   # the last bytes read

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._stop = True
        self._thread.join(2)
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    # ---- the blocks, through pyte

    def cells(self):
        """Each cell as (char, fg, bg): pyte's colour names or hex."""
        rows = []
        for y in range(self.screen.lines):
            line = self.screen.buffer[y]
            rows.append([(line[x].data, line[x].fg, line[x].bg) for x in range(self.screen.columns)])
        return rows
