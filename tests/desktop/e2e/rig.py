"""A real desktop for end-to-end runs of Tonscape, built from nothing.

The rig brings up what the machine lacks: an X server (Xvfb) for the window,
a PulseAudio daemon whose null sink stands for the sound card (its monitor
is the default capture source, so what is played into the sink is what the
program hears), and the tools to drive them: paplay for signals, xdotool for
keys and clicks, ImageMagick's import for screenshots.

Every process is started here, as a child, and stopped by its PID; a rig
leaves nothing behind, also when a test fails. Each rig has its own X display
(Xvfb picks a free one) and its own sound server (a private runtime
directory), so rigs run side by side.

    with Rig() as rig:
        rig.play(rig.wav("level200", constant(200, 30)))
        rig.warm_up()
        run = rig.start_program(["-r"])
        win = rig.find_window()
        picture = rig.picture(win)     # 320 x 200 rows of (r, g, b)
        rig.send_key(win)
        run.wait_exit()

Also a command line: `python3 rig.py run [--level N | --tone | --voice |
--silence] -- COMMAND...` runs a command inside a fresh rig (DISPLAY and the
sound server set up for it) and exits with its status; `python3 rig.py
screenshot OUT.png [options] -- PROGRAM ARGS...` runs the program in the rig
for a while and saves its window.
"""

import array
import fcntl
import math
import os
import pty
import random
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import wave

RATE = 48000
SINK = "tonsink"
BANNER = b"Tonscape - The Visual Art of Sound.\n"
# A null sink's monitor may take this long to deliver its first sample.
WARM_UP_SECONDS = 2.2
TOOLS = ("Xvfb", "pulseaudio", "pactl", "paplay", "xdotool", "import", "xwininfo", "xprop")


def missing_tools():
    """The rig's programs that are not installed."""
    return [t for t in TOOLS if shutil.which(t) is None]


# ---------------------------------------------------------------- live player

class LivePlayer:
    """A steady level played into the null sink through libpulse's simple
    API with a 5 ms buffer, written in real time from a thread, so that a
    change of level reaches the sink at a known moment: `switch(level)`
    returns the CLOCK_MONOTONIC time (ns) at which the first sample of the
    new level was handed to the server."""

    CHUNK = RATE // 500          # 2 ms of samples a write

    def __init__(self, env, level=128):
        import ctypes

        class SampleSpec(ctypes.Structure):
            _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]

        class BufferAttr(ctypes.Structure):
            _fields_ = [(n, ctypes.c_uint32) for n in ("maxlength", "tlength", "prebuf", "minreq", "fragsize")]

        self.ctypes = ctypes
        self.lib = ctypes.CDLL("libpulse-simple.so.0")
        self.lib.pa_simple_new.restype = ctypes.c_void_p
        self.lib.pa_simple_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                             ctypes.POINTER(ctypes.c_int)]
        self.lib.pa_simple_free.argtypes = [ctypes.c_void_p]
        sample_format = SampleSpec(0, RATE, 1)   # PA_SAMPLE_U8, mono
        tlength = RATE * 5 // 1000
        attr = BufferAttr(0xFFFFFFFF, tlength, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
        error = ctypes.c_int(0)
        saved = {k: os.environ.get(k) for k in ("XDG_RUNTIME_DIR", "PULSE_CLIENTCONFIG", "HOME")}
        os.environ.update({k: env[k] for k in saved})
        try:
            self.handle = self.lib.pa_simple_new(None, b"rig", 1, SINK.encode(), b"live level",
                                                 ctypes.byref(sample_format), None, ctypes.byref(attr),
                                                 ctypes.byref(error))
        finally:
            for k, v in saved.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v
        if not self.handle:
            raise RigError("cannot connect a live player to the sound server (%d)" % error.value)
        self.level = level
        self.switched = None
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self._play, daemon=True)
        self.thread.start()

    def _play(self):
        error = self.ctypes.c_int(0)
        while self.running:
            with self.lock:
                chunk = bytes([self.level]) * self.CHUNK
                if self.switched == 0:
                    self.switched = time.monotonic_ns()
            # Blocks while the server's 5 ms buffer is full: real-time pacing.
            if self.lib.pa_simple_write(self.handle, chunk, len(chunk), self.ctypes.byref(error)) < 0:
                return

    def switch(self, level):
        with self.lock:
            self.level = level
            self.switched = 0
        while True:
            with self.lock:
                if self.switched:
                    return self.switched
            time.sleep(0.0005)

    def close(self):
        self.running = False
        self.thread.join(2)
        self.lib.pa_simple_free(self.handle)


# ---------------------------------------------------------------- signals

def constant(level, seconds):
    """Unsigned 8-bit samples all at one level."""
    return bytes([level]) * int(RATE * seconds)


def tone(seconds, freq=440, amplitude=120):
    """A loud sine around the rest level 128. A whole number of hertz fits a
    second exactly, so one second is made and repeated: long tones cost
    nothing to make and have no seam."""
    second = bytes(max(0, min(255, 128 + round(amplitude * math.sin(2 * math.pi * freq * i / RATE))))
                   for i in range(RATE))
    n = int(RATE * seconds)
    return (second * (n // RATE + 1))[:n]


def voice(seconds, seed=1):
    """Something like speech: syllables of a few harmonics of a wandering
    pitch, with pauses between them."""
    rnd = random.Random(seed)
    out = bytearray()
    n = int(RATE * seconds)
    while len(out) < n:
        syl = int(RATE * rnd.uniform(0.08, 0.3))
        pitch = rnd.uniform(110, 260)
        loud = rnd.uniform(40, 110)
        for i in range(syl):
            env = math.sin(math.pi * i / syl)
            t = i / RATE
            v = sum(math.sin(2 * math.pi * pitch * k * t) / k for k in (1, 2, 3, 5))
            out.append(max(0, min(255, 128 + round(loud * env * v / 1.8))))
        out.extend(b"\x80" * int(RATE * rnd.uniform(0.02, 0.15)))
    return bytes(out[:n])


def music(seconds, seed=7):
    """Something like music at 120 beats a minute: a kick on every beat, a
    bass note a beat and a melody of eighth notes over a pentatonic scale,
    each note struck and fading. Loud and quiet bars alternate, so that
    figures grow and shrink as they do with a song."""
    rnd = random.Random(seed)
    n = int(RATE * seconds)
    out = array.array("f", bytes(4 * n))
    scale = [220.0 * 2 ** (s / 12) for s in (0, 3, 5, 7, 10, 12, 15, 17)]

    def strike(start, length, freq, level, decay, harmonics=(1,)):
        w = [2 * math.pi * freq * h / RATE for h in harmonics]
        end = min(n, start + length)
        for i in range(start, end):
            t = i - start
            out[i] += level * math.exp(-decay * t / RATE) * sum(math.sin(wk * t) / (k + 1)
                                                                 for k, wk in enumerate(w))

    beat = RATE // 2
    for b in range(n // beat + 1):
        start = b * beat
        bar_level = 1.0 if (b // 4) % 2 == 0 else 0.35
        # The kick: a low sine falling in pitch, over in a tenth of a second.
        for i in range(start, min(n, start + RATE // 10)):
            t = (i - start) / RATE
            out[i] += 55 * bar_level * math.exp(-30 * t) * math.sin(2 * math.pi * (60 + 80 * math.exp(-40 * t)) * t)
        strike(start, beat, scale[rnd.randrange(4)] / 2, 20 * bar_level, 3)
        for half in (0, 1):
            if rnd.random() < 0.8:
                strike(start + half * beat // 2, beat // 2, rnd.choice(scale), 25 * bar_level, 6, (1, 2, 3))
    return bytes(max(0, min(255, 128 + round(v))) for v in out)


def write_wav(path, samples):
    """Unsigned 8-bit mono at 48 kHz: the format the program captures, so
    that a level arrives unchanged."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(RATE)
        w.writeframes(samples)
    return path


# ---------------------------------------------------------------- the rig

class RigError(Exception):
    pass


class Rig:
    """Xvfb plus PulseAudio plus tools. `display=False` or `sound=False`
    leaves that part out (to test a machine without it)."""

    def __init__(self, display=True, sound=True, screen="1024x768x24", probe=None,
                 window_manager=False):
        self.want_display = display
        self.want_wm = window_manager
        self.want_sound = sound
        self.screen = screen
        self.probe = probe or os.environ.get("TONSCAPE_PROBE")
        self.procs = []          # every child, stopped in reverse order
        self.dir = None
        self.display = None
        self.env = None

    # -- life

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="tonscape-rig-")
        run_dir = os.path.join(self.dir, "run")
        home = os.path.join(self.dir, "home")
        os.makedirs(run_dir, mode=0o700)
        os.makedirs(home)
        client_conf = os.path.join(self.dir, "client.conf")
        with open(client_conf, "w") as f:
            # No client may start a sound server of its own behind our back.
            f.write("autospawn = no\n")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "PULSE_SINK",
                            "PULSE_SOURCE", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER")}
        env.update(HOME=home, XDG_RUNTIME_DIR=run_dir, PULSE_CLIENTCONFIG=client_conf)
        self.env = env
        if self.want_sound:
            self.start_pulse()
        if self.want_display:
            self.start_xvfb()
            if self.want_wm:
                self.start_window_manager()

    def stop(self):
        for p in reversed(self.procs):
            stop_process(p)
        self.procs = []
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    def spawn(self, argv, **kw):
        kw.setdefault("env", self.env)
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        p = subprocess.Popen(argv, **kw)
        self.procs.append(p)
        return p

    # -- X server

    def start_xvfb(self):
        r, w = os.pipe()
        try:
            self.spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen,
                        "-nolisten", "tcp", "-noreset"], pass_fds=(w,))
        finally:
            os.close(w)
        number = b""
        deadline = time.monotonic() + 20
        try:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or self.procs[-1].poll() is not None:
                    raise RigError("Xvfb did not start")
                if select.select([r], [], [], 0.5)[0]:
                    chunk = os.read(r, 16)
                    if not chunk:
                        raise RigError("Xvfb did not start")
                    number += chunk
        finally:
            os.close(r)
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display

    def start_window_manager(self):
        """Openbox, for what only a window manager does (full screen)."""
        wm = self.spawn(["openbox", "--sm-disable"])
        deadline = time.monotonic() + 20
        while True:
            root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                  capture_output=True, text=True).stdout
            if "window id" in root:
                return
            if time.monotonic() > deadline or wm.poll() is not None:
                raise RigError("openbox did not start")
            time.sleep(0.05)

    # -- sound server

    def start_pulse(self):
        self.spawn(["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1",
                    "--use-pid-file=no", "--disallow-exit", "--log-target=stderr",
                    "-L", "module-native-protocol-unix auth-anonymous=1",
                    "-L", "module-null-sink sink_name=%s rate=%d channels=1" % (SINK, RATE)])
        deadline = time.monotonic() + 20
        while True:
            if subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                break
            if time.monotonic() > deadline or self.procs[-1].poll() is not None:
                raise RigError("pulseaudio did not start")
            time.sleep(0.05)
        self.pactl("set-default-source", SINK + ".monitor")
        self.pactl("set-default-sink", SINK)

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.env, check=True, capture_output=True,
                              text=True).stdout

    def wav(self, name, samples):
        return write_wav(os.path.join(self.dir, name + ".wav"), samples)

    def play(self, path):
        """Plays a WAV file into the null sink, at low latency; returns the
        player's process (stopped with the rig)."""
        return self.spawn(["paplay", "--latency-msec=20", "--device=" + SINK, path])

    def warm_up(self):
        """Lets the null sink's monitor start delivering."""
        time.sleep(WARM_UP_SECONDS)

    # -- the program

    def start_program(self, argv, program=None, terminal=False, hold_stdout=True, env=None):
        """Starts Tonscape with these arguments. `terminal`: its standard input
        is a pseudo-terminal it runs in the foreground of. `hold_stdout`: its
        standard output is a pipe filled to the brim, so that the program
        blocks on its first output until `Run.release()`: whatever it has
        done by then, it did before printing."""
        program = program or os.environ.get("TONSCAPE_BIN")
        if not program:
            raise RigError("no program: set TONSCAPE_BIN")
        return Run(self, [program, *argv], terminal, hold_stdout, env)

    # -- window

    def xdotool(self, *args, check=True):
        p = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        if check and p.returncode != 0:
            raise RigError("xdotool %s: %s" % (" ".join(args), p.stderr.strip()))
        return p.stdout

    def windows(self):
        """The program's windows: those whose name begins "Tonscape". The
        name is UTF-8 (an em dash in the title), which `xdotool search
        --name` cannot read, so every window with a class is looked at."""
        out = subprocess.run(["xdotool", "search", "--class", "."], env=self.env,
                             capture_output=True, text=True).stdout
        found = []
        for w in out.split():
            name = subprocess.run(["xdotool", "getwindowname", w], env=self.env,
                                  capture_output=True).stdout.decode("utf-8", "replace")
            if name == "Tonscape\n" or name.startswith("Tonscape "):
                found.append(w)
        return found

    def find_window(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for w in self.windows():
                if "IsViewable" in subprocess.run(["xwininfo", "-id", w], env=self.env,
                                                  capture_output=True, text=True).stdout:
                    return w
            time.sleep(0.05)
        raise RigError("no Tonscape window within %.0f s" % timeout)

    def wait_no_window(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.windows():
                return True
            time.sleep(0.02)
        return False

    def window_size(self, win):
        out = subprocess.run(["xwininfo", "-id", win], env=self.env, capture_output=True,
                             text=True).stdout
        fields = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
        return int(fields["Width"]), int(fields["Height"])

    def title(self, win):
        """The window's title as the window manager reads it (UTF-8)."""
        out = subprocess.run(["xprop", "-id", win, "_NET_WM_NAME"], env=self.env,
                             capture_output=True).stdout.decode("utf-8", "replace")
        _, _, value = out.partition(" = ")
        return value.strip().strip('"')

    def send_key(self, win, key="q"):
        """A key press in the window, as a person types it: focus, then the
        key through the XTEST extension."""
        self.xdotool("windowfocus", "--sync", win, check=False)
        self.xdotool("key", "--clearmodifiers", key)

    def double_click(self, win):
        self.xdotool("mousemove", "--window", win, "50", "50")
        self.xdotool("click", "--repeat", "2", "--delay", "80", "1")

    def click(self, win):
        self.xdotool("mousemove", "--window", win, "50", "50")
        self.xdotool("click", "1")

    def resize(self, win, w, h):
        self.xdotool("windowsize", "--sync", win, str(w), str(h), check=False)

    def screenshot(self, win, save=None):
        """The window's pixels: (width, height, rows of (r, g, b))."""
        ppm = subprocess.run(["import", "-window", win, "-depth", "8", "ppm:-"], env=self.env,
                             capture_output=True, check=True).stdout
        w, h, data = parse_ppm(ppm)
        if save:
            subprocess.run(["import", "-window", win, save], env=self.env, check=True,
                           capture_output=True)
        return w, h, data

    def picture_rect(self, w, h):
        """Where the program puts the picture in a w x h window, from its own
        geometry (the probe built with the program)."""
        out = subprocess.run([self.probe, "picture", str(w), str(h)], capture_output=True,
                             text=True, check=True).stdout.split()
        return tuple(int(v) for v in out)

    def centres(self, w, h):
        """For each of the 320 x 200 screen pixels, the window pixel at its
        centre: ([x for each column], [y for each row])."""
        out = subprocess.run([self.probe, "centres", str(w), str(h)], capture_output=True,
                             text=True, check=True).stdout.split("\n")
        xs = [int(v) for v in out[0].split()]
        ys = [int(v) for v in out[1].split()]
        return xs, ys

    def picture(self, win, save=None):
        """The 320 x 200 screen as the window shows it, read at the centres of
        its pixels: 200 rows of 320 (r, g, b)."""
        w, h, data = self.screenshot(win, save)
        xs, ys = self.centres(w, h)
        return [[data[y][x] for x in xs] for y in ys]

    def palette(self):
        """The 256 colours of the default palette as the window shows them."""
        out = subprocess.run([self.probe, "palette"], capture_output=True, text=True,
                             check=True).stdout.splitlines()
        return [tuple(int(v) for v in line.split()) for line in out]


class Run:
    """One run of the program inside a rig."""

    def __init__(self, rig, argv, terminal, hold_stdout, extra_env):
        self.rig = rig
        self.stdout = b""
        self.stderr = b""
        self.master = None
        self.slave = None
        env = dict(rig.env)
        # In sanitizer builds: the sound and display libraries leave blocks
        # allocated at exit that are theirs to free, not the program's.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        if extra_env:
            env.update(extra_env)
        out_r, out_w = os.pipe()
        self._out_r = out_r
        if hold_stdout:
            # Fill the pipe: the program's first write blocks until release().
            size = fcntl.fcntl(out_w, 1032)  # F_GETPIPE_SZ
            flags = fcntl.fcntl(out_w, fcntl.F_GETFL)
            fcntl.fcntl(out_w, fcntl.F_SETFL, flags | os.O_NONBLOCK)
            self._filler = 0
            try:
                while True:
                    self._filler += os.write(out_w, b"\0" * size)
            except BlockingIOError:
                pass
            fcntl.fcntl(out_w, fcntl.F_SETFL, flags)
        else:
            self._filler = 0
        kw = dict(stdout=out_w, stderr=subprocess.PIPE, env=env)
        slave = None
        if terminal:
            self.master, self.slave = pty.openpty()
            slave = self.slave
            kw.update(stdin=slave)
        else:
            kw.update(stdin=subprocess.DEVNULL)

        def child_setup():
            # No core files from the fatal-signal tests.
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            if slave is not None:
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        kw.update(preexec_fn=child_setup)
        self.proc = rig.spawn(argv, **kw)
        os.close(out_w)
        self._err_thread = threading.Thread(target=self._read_stderr, daemon=True)
        self._err_thread.start()
        self._out_thread = None
        if not hold_stdout:
            self.release()

    def _read_stderr(self):
        for chunk in iter(lambda: self.proc.stderr.read1(4096), b""):
            self.stderr += chunk

    def _read_stdout(self):
        skip = self._filler
        while True:
            chunk = os.read(self._out_r, 65536)
            if not chunk:
                break
            if skip:
                cut = min(skip, len(chunk))
                skip -= cut
                chunk = chunk[cut:]
            self.stdout += chunk
        os.close(self._out_r)

    def release(self):
        """Lets the program's standard output flow."""
        if self._out_thread is None:
            self._out_thread = threading.Thread(target=self._read_stdout, daemon=True)
            self._out_thread.start()

    def alive(self):
        return self.proc.poll() is None

    def type_on_terminal(self, data=b"q"):
        os.write(self.master, data)

    def terminal_mode(self):
        """(canonical, echo) of the program's terminal now."""
        lflag = termios.tcgetattr(self.slave)[3]
        return bool(lflag & termios.ICANON), bool(lflag & termios.ECHO)

    def terminal_unread(self):
        """What is typed but unread on the program's terminal."""
        buf = array.array("i", [0])
        fcntl.ioctl(self.slave, termios.FIONREAD, buf)
        return buf[0]

    def signal(self, sig):
        self.proc.send_signal(sig)

    def wait_exit(self, timeout=15.0):
        """Releases the output, waits for the end; the exit status."""
        self.release()
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise RigError("the program did not end within %.0f s" % timeout)
        self._out_thread.join(5)
        self._err_thread.join(5)
        return status

    def close(self):
        for fd in (self.master, self.slave):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        self.master = self.slave = None


# ---------------------------------------------------------------- measuring

def cpu_seconds(pid):
    """User plus system time the process has used so far, every thread
    (/proc/PID/stat)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_usage(pid):
    """Every thread of the process: {tid: (name, cpu seconds, voluntary
    context switches)}, from /proc/PID/task. A thread's voluntary switches
    count the times it went to sleep."""
    usage = {}
    tick = os.sysconf("SC_CLK_TCK")
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat.rsplit(")", 1)[1].split()
        usage[int(tid)] = (name, (int(fields[11]) + int(fields[12])) / tick,
                           int(status["voluntary_ctxt_switches"]))
    return usage


def figure_report(report):
    """The figure probe's latest whole line: (monotonic nanoseconds, figures,
    frames handed over inside a figure)."""
    with open(report) as f:
        lines = [line.split() for line in f.read().splitlines()]
    return tuple(int(v) for v in next(fields for fields in reversed(lines) if len(fields) == 3))


def last_figure_count(report):
    """The figure probe's latest line: (monotonic nanoseconds, figures)."""
    return figure_report(report)[:2]


def figure_rate(report, seconds):
    """Figures a second that the figure probe reports over the next
    `seconds`, from its own clock."""
    t0, n0 = last_figure_count(report)
    time.sleep(seconds)
    t1, n1 = last_figure_count(report)
    return (n1 - n0) * 1e9 / (t1 - t0)


def cpu_share(pid, seconds):
    """The share of one core (1.0 = a core) the process uses over the next
    `seconds`."""
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


def stop_process(p, grace=3.0):
    """Ends one child by its PID: SIGTERM, then SIGKILL."""
    if p.poll() is None:
        try:
            p.send_signal(signal.SIGTERM)
            p.wait(grace)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait(grace)
        except ProcessLookupError:
            pass
    for f in (p.stdin, p.stdout, p.stderr):
        if f:
            f.close()


def parse_ppm(data):
    """A binary PPM (P6, 8 bits) as (width, height, rows of (r, g, b))."""
    fields = []
    i = 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            i = data.index(b"\n", i) + 1
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    i += 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise RigError("unexpected screenshot format")
    w, h = int(fields[1]), int(fields[2])
    px = data[i:i + 3 * w * h]
    rows = []
    for y in range(h):
        row = px[3 * w * y:3 * w * (y + 1)]
        rows.append([tuple(row[3 * x:3 * x + 3]) for x in range(w)])
    return w, h, rows


# ---------------------------------------------------------------- command line

def run_named_test(module, argv):
    """Runs the one test a ctest entry names (argv[1], "Class.test_name")
    from `module`, as a process status: 0 passed, 1 failed, 77 skipped."""
    import unittest
    if len(argv) != 2:
        sys.stderr.write(module.__doc__ or "usage: TEST_NAME\n")
        return 2
    suite = unittest.defaultTestLoader.loadTestsFromName(argv[1], module)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.skipped:
        return 77
    return 0


def _signal_from(args):
    if "--silence" in args:
        return constant(128, 60)
    if "--tone" in args:
        # Long enough for every benchmark run in a rig.
        return tone(900)
    if "--voice" in args:
        return voice(30)
    if "--level" in args:
        return constant(int(args[args.index("--level") + 1]), 60)
    return voice(30)


def main(argv):
    if len(argv) < 2 or argv[1] not in ("run", "screenshot") or "--" not in argv:
        sys.stderr.write(__doc__)
        return 2
    cut = argv.index("--")
    opts, command = argv[2:cut], argv[cut + 1:]
    if missing_tools():
        sys.stderr.write("rig: missing %s\n" % " ".join(missing_tools()))
        return 77
    with Rig() as rig:
        rig.play(rig.wav("signal", _signal_from(opts)))
        rig.warm_up()
        if argv[1] == "run":
            p = subprocess.run(command, env=rig.env)
            return p.returncode
        out = opts[0]
        run = rig.start_program(command[1:], program=command[0], hold_stdout=False)
        win = rig.find_window()
        time.sleep(float(opts[opts.index("--after") + 1]) if "--after" in opts else 3.0)
        rig.screenshot(win, save=out)
        rig.send_key(win)
        return run.wait_exit()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
