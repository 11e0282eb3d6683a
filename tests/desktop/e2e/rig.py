"""A real desktop for end-to-end runs of Tonscape, built from nothing.

The rig brings up what the machine lacks: a display server for the window,
a sound server whose null sink stands for the sound card (its monitor is the
default capture source, so what is played into the sink is what the program
hears), and the tools to drive them. Which servers is the rig's kind (KINDS,
chosen by TONSCAPE_RIG):
  - x11: Xvfb and PulseAudio; paplay for signals, xdotool for keys and
    clicks, ImageMagick's import for screenshots;
  - wayland, xwayland, ...: headless sway (with Xwayland for xwayland) and
    PipeWire with WirePlumber and pipewire-pulse; paplay for signals, a
    virtual keyboard and a virtual pointer of our own (wl_keyboard,
    wl_pointer) for keys and clicks, grim for
    screenshots, swaymsg for the window manager's part (resize, full
    screen, close, the window tree).
Sway, because it is a wlroots compositor Debian 12 ships that runs with no
GPU and no seat (a headless output drawn by pixman) and offers what a test
asks of a desktop: screen copies (grim, wl_watch), a virtual keyboard and
pointer,
Xwayland, and every window operation from the command line (swaymsg).

Sinks and sources added with add_sink and add_mic come back when the sound
server starts again after stop_sound_server (start_sound_server), as a
desktop's configuration would.

Every process is started here, as a child, and stopped by its PID; a rig
leaves nothing behind, also when a test fails. Each rig has its own display
(Xvfb and sway pick a free one) and its own sound server (a private runtime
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
--silence] -- COMMAND...` runs a command inside a fresh rig (the display and
the sound server set up for it) and exits with its status; `python3 rig.py
screenshot OUT.png [options] -- PROGRAM ARGS...` runs the program in the rig
for a while and saves its window.
"""

import array
import ctypes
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
# The rigs, by name: the display server and the sound server each brings up,
# and what the program's environment asks of SDL there. A test runs in the
# rig TONSCAPE_RIG names (x11 unless set); the suite is the same for all.
KINDS = {
    # Xvfb and PulseAudio.
    "x11": dict(display="xvfb", sound="pulseaudio", program_env={}),
    # The renderer path as a GPU takes it, with Mesa's software GL for the
    # GPU: a renderer named, so that it is used although it draws on the CPU.
    "x11-renderer": dict(display="xvfb", sound="pulseaudio", program_env={"SDL_RENDER_DRIVER": "opengl"}),
    # A Wayland session as most desktops are now (headless sway, PipeWire with
    # WirePlumber and pipewire-pulse), the program a native Wayland client.
    "wayland": dict(display="sway", sound="pipewire", program_env={"SDL_VIDEODRIVER": "wayland"}),
    "wayland-renderer": dict(display="sway", sound="pipewire",
                             program_env={"SDL_VIDEODRIVER": "wayland", "SDL_RENDER_DRIVER": "opengl"}),
    # The same, captured through SDL's own PipeWire driver.
    "wayland-pipewire-driver": dict(display="sway", sound="pipewire",
                                    program_env={"SDL_VIDEODRIVER": "wayland", "SDL_AUDIODRIVER": "pipewire"}),
    # The session offering Xwayland too, and the program left to choose.
    "xwayland": dict(display="sway", sound="pipewire", xwayland=True, program_env={}),
}
KIND = os.environ.get("TONSCAPE_RIG", "x11")
TOOLS = {
    "xvfb": ("Xvfb", "xdotool", "import", "xwininfo", "xprop"),
    "sway": ("sway", "swaymsg", "grim", "wtype"),
    "pulseaudio": ("pulseaudio", "pactl", "paplay"),
    "pipewire": ("pipewire", "wireplumber", "pipewire-pulse", "pw-dump", "dbus-daemon", "pactl", "paplay"),
}


def eventually(check, timeout=10.0, interval=0.2):
    """Runs `check` until it passes or `timeout` seconds have gone (the
    window catches up with a change at its next frame, which a slow build
    may space widely), `interval` seconds between tries; its last
    AssertionError is raised."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return check()
        except AssertionError:
            if time.monotonic() > deadline:
                raise
            time.sleep(interval)


def built_tool(name, probe=None):
    """A helper built beside the probe (the build's tests/desktop/e2e), or
    None."""
    probe = probe or os.environ.get("TONSCAPE_PROBE")
    path = os.path.join(os.path.dirname(probe), name) if probe else None
    return path if path and os.access(path, os.X_OK) else None


def missing_tools(kind=None):
    """The programs the rig of that kind needs that are not installed."""
    k = KINDS[kind or KIND]
    need = TOOLS[k["display"]] + TOOLS[k["sound"]]
    if k.get("xwayland"):
        need += ("Xwayland",)
    if k["display"] == "sway" and os.geteuid() == 0:
        need += ("unshare",)
    missing = [t for t in need if shutil.which(t) is None]
    if k["display"] == "sway" and os.geteuid() == 0 and not missing and not user_namespaces():
        missing.append("a user namespace for sway (it refuses to run as root)")
    return missing


_user_namespaces = []


def user_namespaces():
    """Whether this machine lets root make a user namespace (once asked)."""
    if not _user_namespaces:
        _user_namespaces.append(subprocess.run(
            ["unshare", "--user", "--map-user=65534", "--map-group=65534", "true"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0)
    return _user_namespaces[0]


# ---------------------------------------------------------------- live player

def _simple_stream(env, record, device, name, bytes_ahead):
    """libpulse's simple API, through ctypes: one unsigned 8-bit mono 48 kHz
    stream on `device`, playing with `bytes_ahead` buffered, or recording
    in fragments that long. Returns (ctypes, the library, the handle)."""
    import ctypes

    class SampleSpec(ctypes.Structure):
        _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]

    class BufferAttr(ctypes.Structure):
        _fields_ = [(n, ctypes.c_uint32) for n in ("maxlength", "tlength", "prebuf", "minreq", "fragsize")]

    lib = ctypes.CDLL("libpulse-simple.so.0")
    lib.pa_simple_new.restype = ctypes.c_void_p
    lib.pa_simple_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]
    lib.pa_simple_read.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]
    lib.pa_simple_get_latency.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
    lib.pa_simple_get_latency.restype = ctypes.c_uint64
    lib.pa_simple_free.argtypes = [ctypes.c_void_p]
    sample_format = SampleSpec(0, RATE, 1)   # PA_SAMPLE_U8, mono
    unset = 0xFFFFFFFF
    attr = (BufferAttr(unset, unset, unset, unset, bytes_ahead) if record
            else BufferAttr(unset, bytes_ahead, unset, unset, unset))
    error = ctypes.c_int(0)
    saved = {k: os.environ.get(k) for k in ("XDG_RUNTIME_DIR", "PULSE_CLIENTCONFIG", "HOME")}
    os.environ.update({k: env[k] for k in saved})
    try:
        handle = lib.pa_simple_new(None, b"rig", 2 if record else 1, device.encode(), name.encode(),
                                   ctypes.byref(sample_format), None, ctypes.byref(attr), ctypes.byref(error))
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
    if not handle:
        raise RigError("cannot connect a %s to the sound server (%d)" % (name, error.value))
    return ctypes, lib, handle


class LivePlayer:
    """A steady level played into the null sink through libpulse's simple
    API with a 5 ms buffer, written in real time from a thread, so that a
    change of level reaches the sink at a known moment: `switch(level)`
    returns the CLOCK_MONOTONIC time (ns) at which the first sample of the
    new level was handed to the server."""

    CHUNK = RATE // 500          # 2 ms of samples a write

    def __init__(self, env, level=128):
        self.ctypes, self.lib, self.handle = _simple_stream(env, False, SINK, "live level", RATE * 5 // 1000)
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


class MonitorProbe:
    """What leaves an output, heard on its monitor in 2 ms fragments from a
    thread: `loud_since(threshold)` is the CLOCK_MONOTONIC time (ns) at
    which the first sample at or above `threshold` left the output (when its
    fragment arrived, less the samples after it and the recording's
    latency), or None; `last_loud` the same for the last one so far."""

    FRAGMENT = RATE // 500

    def __init__(self, env, sink=SINK):
        self.ctypes, self.lib, self.handle = _simple_stream(env, True, sink + ".monitor", "monitor probe",
                                                            self.FRAGMENT)
        self.threshold = 256
        self.loud = None
        self.last_loud = None   # the same for the last such sample so far
        self.levels = bytearray()
        self.running = True
        self.thread = threading.Thread(target=self._record, daemon=True)
        self.thread.start()

    def _record(self):
        error = self.ctypes.c_int(0)
        buf = self.ctypes.create_string_buffer(self.FRAGMENT)
        while self.running:
            if self.lib.pa_simple_read(self.handle, buf, self.FRAGMENT, self.ctypes.byref(error)) < 0:
                return
            arrived = time.monotonic_ns()
            latency_ns = self.lib.pa_simple_get_latency(self.handle, self.ctypes.byref(error)) * 1000
            data = buf.raw
            self.levels.extend(data)
            if self.loud is None:
                for i, v in enumerate(data):
                    if v >= self.threshold:
                        self.loud = arrived - latency_ns - (len(data) - i) * 1_000_000_000 // RATE
                        break
            if self.loud is not None:
                last = max((i for i, v in enumerate(data) if v >= self.threshold), default=None)
                if last is not None:
                    self.last_loud = arrived - latency_ns - (len(data) - last) * 1_000_000_000 // RATE

    def watch_for(self, threshold):
        """From now on, notes the first sample at or above `threshold`."""
        self.loud = None
        self.last_loud = None
        self.threshold = threshold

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


def white_noise(seconds, seed=25):
    """Full-scale white noise: every reading as likely as any other, the
    lowest (0, 1, 2) among them."""
    return random.Random(seed).randbytes(int(RATE * seconds))


def loud_master(seconds):
    """A record mastered loud: a chord of four tones driven three times past
    full scale into a hard clip, so that its peaks sit flat at 0 and 255.
    Whole numbers of hertz: one second is made and repeated."""
    freqs = (110, 165, 220, 330)
    second = bytes(max(0, min(255, 128 + round(3 * 127 * sum(math.sin(2 * math.pi * f * i / RATE) for f in freqs)
                                               / len(freqs))))
                   for i in range(RATE))
    n = int(RATE * seconds)
    return (second * (n // RATE + 1))[:n]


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
    """A display server, a sound server and tools, of the kind KINDS names.
    `display=False` or `sound=False` leaves that part out (to test a machine
    without it); `session_manager=False` starts PipeWire without WirePlumber."""

    def __init__(self, display=True, sound=True, screen="1024x768x24", probe=None,
                 window_manager=False, kind=None, session_manager=True):
        self.kind = kind or KIND
        settings = KINDS[self.kind]
        self.sway = settings["display"] == "sway"
        self.pipewire = settings["sound"] == "pipewire"
        self.xwayland = settings.get("xwayland", False)
        self.program_env = settings["program_env"]
        self.want_display = display
        # A compositor is its own window manager.
        self.want_wm = window_manager and not self.sway
        self.want_sound = sound
        self.want_session_manager = session_manager
        self.screen = screen
        self.probe = probe or os.environ.get("TONSCAPE_PROBE")
        self.procs = []          # every child, stopped in reverse order
        self.dir = None
        self.display = None
        self.env = None
        self.keyboard = None     # the compositor's keyboard (wl_keyboard)
        self.pointer = None      # and its pointer (wl_pointer)
        self.modules = []        # what add_sink and add_mic loaded, loaded again after a restart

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
        # The servers' sockets are made here: a short path in /tmp, whatever
        # TMPDIR is, so that each stays within a socket address (107 bytes).
        self.run_dir = tempfile.mkdtemp(prefix="tonscape-", dir="/tmp")
        home = os.path.join(self.dir, "home")
        os.makedirs(home)
        client_conf = os.path.join(self.dir, "client.conf")
        with open(client_conf, "w") as f:
            # No client may start a sound server of its own behind our back.
            f.write("autospawn = no\n")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "PULSE_SERVER", "PULSE_SINK",
                            "PULSE_SOURCE", "PIPEWIRE_REMOTE", "DBUS_SESSION_BUS_ADDRESS",
                            "SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "SDL_RENDER_DRIVER", "LP_NUM_THREADS",
                            "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME")}
        env.update(HOME=home, TMPDIR=os.path.join(self.dir, "tmp"), XDG_RUNTIME_DIR=self.run_dir,
                   PULSE_CLIENTCONFIG=client_conf)
        os.makedirs(env["TMPDIR"])
        self.env = env
        if self.want_sound:
            self.start_sound_server()
        if self.want_display:
            if self.sway:
                self.start_sway()
            else:
                self.start_xvfb()
                if self.want_wm:
                    self.start_window_manager()

    def stop(self):
        for p in reversed(self.procs):
            stop_process(p)
        self.procs = []
        if self.dir:
            shutil.rmtree(self.run_dir, ignore_errors=True)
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

    def spawn_logged(self, name, argv, **kw):
        """A server whose messages go to its log in the rig's directory, for
        the error when it does not start."""
        with open(os.path.join(self.dir, name + ".log"), "wb") as log:
            return self.spawn(argv, stdout=log, stderr=log, **kw)

    def wait_for(self, what, proc, ready, timeout=20.0):
        deadline = time.monotonic() + timeout
        while not ready():
            if time.monotonic() > deadline or proc.poll() is not None:
                log = os.path.join(self.dir, what + ".log")
                tail = open(log, errors="replace").read()[-600:] if os.path.exists(log) else ""
                raise RigError("%s did not start %s" % (what, tail))
            time.sleep(0.05)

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
        self.wait_for("openbox", wm, lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
            text=True).stdout)

    # -- Wayland compositor

    def start_sway(self):
        """Sway, headless: no GPU (pixman draws), no seat, no input devices
        but the rig's virtual keyboard and pointer. Every window floats at
        the size it asks for, as on a desktop that does not tile; no
        borders, so that a window's rectangle is its picture."""
        w, h = self.screen.split("x")[:2]
        names = os.path.join(self.dir, "sway-names")
        config = os.path.join(self.dir, "sway.conf")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution %sx%s\n" % (w, h))
            f.write("default_border none\ndefault_floating_border none\n")
            f.write('for_window [app_id=".*"] floating enable\n')
            f.write('for_window [class=".*"] floating enable\n')
            f.write("xwayland %s\n" % ("enable" if self.xwayland else "disable"))
            # The rig's pointer's cursor is drawn into the screen: hidden a
            # moment after it moves, so that it is in no picture.
            f.write("seat * hide_cursor 100\n")
            # What sway tells its children: the sockets' names.
            f.write('exec printf "%%s\\n%%s\\n%%s\\n" "$WAYLAND_DISPLAY" "$SWAYSOCK" "$DISPLAY" >%s.part && '
                    "mv %s.part %s\n" % (names, names, names))
        argv = ["sway", "-c", config]
        if os.geteuid() == 0:
            # Sway refuses to run as root (root could be taken back after it
            # gave it up). In a user namespace of its own it is an ordinary
            # user (nobody), and whatever it makes is still the rig's.
            argv = ["unshare", "--user", "--map-user=65534", "--map-group=65534", *argv]
        env = dict(self.env, WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
        sway = self.spawn_logged("sway", argv, env=env)
        self.wait_for("sway", sway, lambda: os.path.exists(names))
        with open(names) as f:
            wayland, swaysock, display = (f.read().split("\n") + ["", "", ""])[:3]
        self.env.update(WAYLAND_DISPLAY=wayland, SWAYSOCK=swaysock)
        if self.xwayland:
            if not display:
                raise RigError("sway offers no Xwayland")
            self.display = display
            self.env["DISPLAY"] = display
        self.wait_for("sway", sway, lambda: self.swaymsg("-t", "get_version", check=False) is not None)
        keyboard = built_tool("e2e_wl_keyboard", self.probe)
        if keyboard:
            # One keyboard for the rig's life: wtype's come and go with each
            # key, and a client that sees the seat's keyboard change between
            # its keymap and its modifiers may not survive it (SDL 2.26).
            self.keyboard = self.spawn([keyboard], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            if self.keyboard.stdout.readline().strip() != "ready":
                raise RigError("the rig's keyboard did not start")
        pointer = built_tool("e2e_wl_pointer", self.probe)
        if pointer:
            # A pointer the same way (wl_pointer): the compositor has no
            # input devices of its own.
            self.pointer = self.spawn([pointer], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            if self.pointer.stdout.readline().strip() != "ready":
                raise RigError("the rig's pointer did not start")

    def swaymsg(self, *args, check=True):
        p = subprocess.run(["swaymsg", *args], env=self.env, capture_output=True, text=True)
        if p.returncode != 0:
            if check:
                raise RigError("swaymsg %s: %s" % (" ".join(args), (p.stderr or p.stdout).strip()))
            return None
        return p.stdout

    def sway_windows(self):
        """The program's windows in the compositor's tree, by id: their
        title, rectangle (layout pixels, the output's) and state."""
        import json
        found = {}

        def walk(node):
            if node.get("pid") and node.get("name", "").startswith("Tonscape"):
                found[str(node["id"])] = node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        tree = self.swaymsg("-t", "get_tree", "-r", check=False)
        if tree:
            walk(json.loads(tree))
        return found

    def sway_window(self, win):
        node = self.sway_windows().get(str(win))
        if node is None:
            raise RigError("window %s is gone" % win)
        return node

    def sway_command(self, win, command):
        self.swaymsg("[con_id=%s] %s" % (win, command))

    # -- sound server

    def start_pulse(self):
        pulse = self.spawn(["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1",
                            "--use-pid-file=no", "--disallow-exit", "--log-target=stderr",
                            "-L", "module-native-protocol-unix auth-anonymous=1",
                            "-L", "module-null-sink sink_name=%s rate=%d channels=1" % (SINK, RATE)])
        self.wait_for("pulseaudio", pulse, self.pulse_answers)
        self.pactl("set-default-source", SINK + ".monitor")
        self.pactl("set-default-sink", SINK)

    def pulse_answers(self):
        return subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def start_pipewire(self):
        """PipeWire as a desktop runs it: the server, its session manager
        (WirePlumber, which needs a session bus: a private one) and
        pipewire-pulse, which serves the PulseAudio protocol. The null sink
        comes through pipewire-pulse, as pactl makes one on a desktop."""
        bus = os.path.join(self.run_dir, "bus")
        if "DBUS_SESSION_BUS_ADDRESS" not in self.env:
            # Kept when the sound server restarts, as a desktop's session's is.
            dbus = self.spawn_logged("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                                     "--address=unix:path=" + bus])
            self.wait_for("dbus-daemon", dbus, lambda: os.path.exists(bus))
            self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        server = self.spawn_logged("pipewire", ["pipewire"])
        self.wait_for("pipewire", server, lambda: os.path.exists(os.path.join(self.run_dir, "pipewire-0")))
        manager = self.spawn_logged("wireplumber", ["wireplumber"]) if self.want_session_manager else None
        self.start_pipewire_pulse(manager)

    def start_pipewire_pulse(self, manager):
        """pipewire-pulse and its null sink (made through it, as pactl makes
        one on a desktop), the defaults set through WirePlumber `manager`."""
        for attempt in range(3):
            # Now and then its socket is not made ("File exists") in a fresh
            # runtime directory: it goes, and the next one starts.
            pulse = self.spawn_logged("pipewire-pulse", ["pipewire-pulse"])
            try:
                self.wait_for("pipewire-pulse", pulse, self.pulse_answers)
                break
            except RigError:
                if attempt == 2 or pulse.poll() is None:
                    raise
                self.procs.remove(pulse)
        # Described as PulseAudio describes a null sink; its node comes a
        # moment after the module.
        self.load(["module-null-sink", "sink_name=" + SINK, "rate=%d" % RATE, "channels=1",
                   "sink_properties='device.description=\"Null Output\"'"])
        if manager:
            # The defaults are the session manager's to keep.
            self.pactl("set-default-sink", SINK)
            self.pactl("set-default-source", SINK + ".monitor")
            self.wait_for("wireplumber", manager, lambda: subprocess.run(
                ["pactl", "get-default-source"], env=self.env, capture_output=True,
                text=True).stdout.strip() == SINK + ".monitor")

    def sound_servers(self):
        """The sound server's processes (PipeWire's: the server, its session
        manager and pipewire-pulse)."""
        names = ("pipewire", "wireplumber", "pipewire-pulse") if self.pipewire else ("pulseaudio",)
        return [p for p in self.procs if p.args[0] in names]

    def start_sound_server(self):
        """The kind's sound server, with the sinks and sources added so far."""
        self.start_pipewire() if self.pipewire else self.start_pulse()
        for module in self.modules:
            self.load(module)

    def stop_sound_server(self):
        """As `systemctl --user stop` does; players stop with it."""
        for p in self.sound_servers():
            stop_process(p)
            self.procs.remove(p)

    def crash_sound_server(self):
        """The server that speaks PulseAudio's protocol (PulseAudio, or
        PipeWire's pipewire-pulse) killed with SIGKILL, as a crash ends it:
        nothing said to its clients, its socket left behind."""
        name = "pipewire-pulse" if self.pipewire else "pulseaudio"
        for p in [p for p in self.procs if p.args[0] == name]:
            p.kill()
            p.wait()
            self.procs.remove(p)

    def restart_crashed_sound_server(self):
        """What a desktop's service manager starts again after the crash,
        on the same socket, with the sinks and sources added so far."""
        if self.pipewire:
            managers = [p for p in self.procs if p.args[0] == "wireplumber"]
            self.start_pipewire_pulse(managers[0] if managers else None)
        else:
            self.start_pulse()
        for module in self.modules:
            self.load(module)

    def load(self, module):
        """Loads a module, and waits until the server lists what it made
        (PipeWire makes its nodes a moment later)."""
        self.pactl("load-module", *module)
        name = next(a.split("=", 1)[1] for a in module if a.startswith(("sink_name=", "source_name=")))
        kind = "sinks" if module[0] == "module-null-sink" else "sources"
        self.wait_for(name, self.sound_servers()[-1], lambda: name in self.pactl("list", "short", kind).split())

    def add_sink(self, name, description):
        """Another output: a null sink (its monitor is a source)."""
        module = ["module-null-sink", "sink_name=" + name, "rate=%d" % RATE, "channels=1",
                  "sink_properties=device.description=" + description]
        self.load(module)
        self.modules.append(module)

    def add_mic(self, name, description, sink):
        """A capture source that is not a monitor (as a microphone is),
        hearing what is played into `sink`; stereo, as the server makes it."""
        module = ["module-remap-source", "source_name=" + name, "master=%s.monitor" % sink,
                  "source_properties=device.description=" + description]
        self.load(module)
        self.modules.append(module)

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.env, check=True, capture_output=True,
                              text=True).stdout

    def wav(self, name, samples):
        return write_wav(os.path.join(self.dir, name + ".wav"), samples)

    def play(self, path, device=SINK):
        """Plays a WAV file into a sink (the null sink by default), at low
        latency; returns the player's process (stopped with the rig). Each
        player is an application of its own (named for its file), so that
        the server's memory of where an application's streams go, which a
        pin writes, is that player's alone."""
        name = "rig-" + os.path.splitext(os.path.basename(path))[0]
        argv = ["paplay", "--latency-msec=20", "--device=" + device, "--client-name=" + name]
        if self.pipewire:
            # WirePlumber, as PulseAudio does, makes a stream that it links
            # to the sink it names while that sink is the default follow the
            # default from then on; a player it links late (a loaded machine)
            # would then leave its sink at the next switch. Not this one.
            argv.append("--property=node.dont-reconnect=true")
        return self.spawn(argv + [path])

    def pin(self, player, device):
        """Keeps a player on its sink when the default output changes (the
        server moves the streams nobody routed): routed by hand, as a user
        would in a mixer, while another sink is the default. Returns once
        the server has it there and the default back. PipeWire's players
        keep the sink they name already (play)."""
        if self.pipewire:
            self.wait_routed([(player, device)])
            return
        if "park" not in self.pactl("list", "short", "sinks").split():
            self.load(["module-null-sink", "sink_name=park"])
        default = self.pactl("get-default-sink").strip()
        for attempt in range(3):
            self.set_default_sink("park")
            index = self.wait_stream(player.pid)
            self.pactl("move-sink-input", index, "park")
            self.pactl("move-sink-input", index, device)
            self.set_default_sink(default)
            try:
                # WirePlumber may yet take a stream back to the default it
                # restores (now and then, on a loaded machine): again.
                self.wait_routed([(player, device)], timeout=3)
                return
            except RigError:
                if attempt == 2:
                    raise

    def set_default_sink(self, name, timeout=10):
        """Makes `name` the default output, and waits until the server says
        it is (PipeWire's session manager takes it up a moment later)."""
        self.pactl("set-default-sink", name)
        deadline = time.monotonic() + timeout
        while self.pactl("get-default-sink").strip() != name:
            if time.monotonic() > deadline:
                raise RigError("the default output is not %s" % name)
            time.sleep(0.02)

    def stream_sinks(self):
        """The sink each player's stream is on, by the player's PID."""
        sinks = dict(line.split("\t")[:2] for line in self.pactl("list", "short", "sinks").splitlines())
        found, sink = {}, None
        for line in self.pactl("list", "sink-inputs").splitlines():
            line = line.strip()
            if line.startswith("Sink:"):
                sink = sinks.get(line.split()[1])
            elif line.startswith("application.process.id = "):
                found[int(line.split('"')[1])] = sink
        return found

    def wait_routed(self, routes, timeout=10):
        """Until each (player, sink) of `routes` plays into its sink."""
        deadline = time.monotonic() + timeout
        while True:
            on = self.stream_sinks()
            wrong = ["%d on %s, not %s" % (p.pid, on.get(p.pid), sink) for p, sink in routes if on.get(p.pid) != sink]
            if not wrong:
                return
            if time.monotonic() > deadline:
                raise RigError("players not on their sinks: " + ", ".join(wrong))
            time.sleep(0.05)

    def wait_stream(self, pid, timeout=10):
        """The sink input of the process `pid`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            index = None
            for line in self.pactl("list", "sink-inputs").splitlines():
                line = line.strip()
                if line.startswith("Sink Input #"):
                    index = line.split("#")[1]
                elif line == 'application.process.id = "%d"' % pid:
                    return index
            time.sleep(0.05)
        raise RigError("no stream of process %d" % pid)

    def warm_up(self):
        """Lets the null sink's monitor start delivering."""
        time.sleep(WARM_UP_SECONDS)

    # -- the program

    def start_program(self, argv, program=None, terminal=False, hold_stdout=True, env=None,
                      stdout=None, stderr=None, hold_stderr=False):
        """Starts Tonscape with these arguments. `terminal`: its standard input
        is a pseudo-terminal it runs in the foreground of. `hold_stdout`: its
        standard output is a pipe filled to the brim, so that the program
        blocks on its first output until `Run.release()`: whatever it has
        done by then, it did before printing. `hold_stderr`: the same for
        standard error, until `Run.release_stderr()`. `stdout`, `stderr`: a
        descriptor to give the program instead (the run reads nothing of it)."""
        program = program or os.environ.get("TONSCAPE_BIN")
        if not program:
            raise RigError("no program: set TONSCAPE_BIN")
        return Run(self, [program, *argv], terminal, hold_stdout, dict(self.program_env, **(env or {})), stdout,
                   stderr, hold_stderr)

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
        if self.sway:
            return list(self.sway_windows())
        out = subprocess.run(["xdotool", "search", "--class", "."], env=self.env,
                             capture_output=True, text=True).stdout
        found = []
        for w in out.split():
            name = subprocess.run(["xdotool", "getwindowname", w], env=self.env,
                                  capture_output=True).stdout.decode("utf-8", "replace")
            if name == "Tonscape\n" or name.startswith("Tonscape "):
                found.append(w)
        return found

    def viewable(self, win):
        if self.sway:
            node = self.sway_windows().get(win)
            return bool(node and node.get("visible") and node["rect"]["width"] > 0)
        return "IsViewable" in subprocess.run(["xwininfo", "-id", win], env=self.env,
                                              capture_output=True, text=True).stdout

    def find_window(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for w in self.windows():
                if self.viewable(w):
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

    def window_rect(self, win):
        """(x, y, width, height) of the window on the screen."""
        if self.sway:
            r = self.sway_window(win)["rect"]
            return r["x"], r["y"], r["width"], r["height"]
        out = subprocess.run(["xwininfo", "-id", win], env=self.env, capture_output=True,
                             text=True).stdout
        fields = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def window_size(self, win):
        return self.window_rect(win)[2:]

    def title(self, win):
        """The window's title as the window manager reads it (UTF-8)."""
        if self.sway:
            return self.sway_window(win)["name"]
        out = subprocess.run(["xprop", "-id", win, "_NET_WM_NAME"], env=self.env,
                             capture_output=True).stdout.decode("utf-8", "replace")
        _, _, value = out.partition(" = ")
        return value.strip().strip('"')

    def send_key(self, win, key="q"):
        """A key press in the window, as a person types it: focus, then the
        key (xdotool's names: "q", "space", "shift", "ctrl+F12") through the
        XTEST extension, or a compositor's virtual keyboard (wtype)."""
        if not self.sway:
            self.xdotool("windowfocus", "--sync", win, check=False)
            self.xdotool("key", "--clearmodifiers", key)
            return
        self.sway_command(win, "focus")
        if self.keyboard:
            self.keyboard.stdin.write(key + "\n")
            self.keyboard.stdin.flush()
            answer = self.keyboard.stdout.readline().strip()
            if answer != "done":
                raise RigError("the rig's keyboard: %s" % (answer or "gone"))
            return
        *mods, name = key.split("+")
        argv = ["wtype"]
        if name in ("shift", "ctrl", "alt", "super"):
            mods, name = mods + [name], None
        for m in mods:
            argv += ["-M", m]
        if name:
            argv += ["-k", name]
        for m in reversed(mods):
            argv += ["-m", m]
        p = subprocess.run(argv, env=self.env, capture_output=True, text=True)
        if p.returncode != 0:
            raise RigError("wtype %s: %s" % (key, p.stderr.strip()))

    def pointer_says(self, line):
        self.pointer.stdin.write(line + "\n")
        self.pointer.stdin.flush()
        said = self.pointer.stdout.readline().strip()
        if said != "done":
            raise RigError("the rig's pointer: %s" % (said or "gone"))

    def clicks(self, win, count=1, delay=0.08):
        """Clicks of the first button inside the window (50, 50 from its
        corner): xdotool's on an X server, the rig's pointer on sway."""
        if self.sway:
            if not self.pointer:
                raise RigError("no pointer: e2e_wl_pointer is not built")
            rect = self.sway_window(win)["rect"]
            w, h = (int(v) for v in self.screen.split("x")[:2])
            self.pointer_says("move %d %d %d %d" % (rect["x"] + 50, rect["y"] + 50, w, h))
            self.pointer_says("click %d %d" % (count, int(delay * 1000)))
            return
        self.xdotool("mousemove", "--window", win, "50", "50")
        self.xdotool("click", "--repeat", str(count), "--delay", str(int(delay * 1000)), "1")

    def double_click(self, win):
        self.clicks(win, 2)

    def click(self, win):
        self.clicks(win, 1)

    def resize(self, win, w, h):
        if self.sway:
            self.sway_command(win, "resize set width %d px height %d px" % (w, h))
        else:
            self.xdotool("windowsize", "--sync", win, str(w), str(h), check=False)

    def full_screen(self, win, on):
        """Full screen asked of the window manager, as its key or menu does."""
        if self.sway:
            self.sway_command(win, "fullscreen " + ("enable" if on else "disable"))
        else:
            send_client_message(self.display, win, "_NET_WM_STATE", (1 if on else 0, "_NET_WM_STATE_FULLSCREEN"))

    def close(self, win):
        """What a click on the window's close button does."""
        if self.sway:
            self.sway_command(win, "kill")
        else:
            # A _NET_CLOSE_WINDOW request to the window manager, which then
            # sends the window WM_DELETE_WINDOW.
            send_client_message(self.display, win, "_NET_CLOSE_WINDOW", (0, 2))

    def screenshot(self, win, save=None):
        """The window's pixels: (width, height, rows of (r, g, b))."""
        if self.sway:
            x, y, w, h = self.window_rect(win)
            ppm = subprocess.run(["grim", "-g", "%d,%d %dx%d" % (x, y, w, h), "-t", "ppm", "-"],
                                 env=self.env, capture_output=True, check=True).stdout
            if save:
                subprocess.run(["grim", "-g", "%d,%d %dx%d" % (x, y, w, h), save], env=self.env,
                               check=True, capture_output=True)
            return parse_ppm(ppm)
        ppm = subprocess.run(["import", "-window", win, "-depth", "8", "ppm:-"], env=self.env,
                             capture_output=True, check=True).stdout
        w, h, data = parse_ppm(ppm)
        if save:
            subprocess.run(["import", "-window", win, save], env=self.env, check=True,
                           capture_output=True)
        return w, h, data

    def watch_command(self, watcher, mode, win, x, y, *rest):
        """The frame watcher's command line for the window pixel (x, y):
        frame_watch reads it through the X server, wl_watch through the
        compositor's screen copies (in the screen's pixels)."""
        if self.sway:
            wx, wy, _, _ = self.window_rect(win)
            return [watcher, mode, str(wx + x), str(wy + y), *map(str, rest)]
        return [watcher, mode, str(win), str(x), str(y), *map(str, rest)]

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


# Xlib, through ctypes: only what sending one client message takes.
class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def send_client_message(display, window, message, data):
    """A request about `window` to the window manager, as a pager or a
    window's menu sends it: a client message to the root window. `data`
    holds numbers and atom names."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RigError("cannot open display " + display)
    try:
        ev = _XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = int(str(window), 0)
        ev.xclient.message_type = x11.XInternAtom(dpy, message.encode(), 0)
        ev.xclient.format = 32
        for i, v in enumerate(data):
            ev.xclient.l[i] = x11.XInternAtom(dpy, v.encode(), 0) if isinstance(v, str) else v
        substructure = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
        if not x11.XSendEvent(dpy, x11.XDefaultRootWindow(dpy), 0, substructure, ctypes.byref(ev)):
            raise RigError("XSendEvent failed")
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)



class Run:
    """One run of the program inside a rig."""

    def __init__(self, rig, argv, terminal, hold_stdout, extra_env, stdout=None, stderr=None,
                 hold_stderr=False):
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
        # Each stream: a pipe the run reads (once released, for a held one),
        # or the caller's descriptor.
        self._readers = {}
        ends = {}
        for name, given, hold in (("stdout", stdout, hold_stdout), ("stderr", stderr, hold_stderr)):
            if given is not None:
                ends[name] = given
                continue
            r, w = os.pipe()
            ends[name] = w
            self._readers[name] = [r, filled(w) if hold else 0, None]
        kw = dict(stdout=ends["stdout"], stderr=ends["stderr"], env=env)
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
        for name in self._readers:
            os.close(ends[name])
        if "stderr" in self._readers and not hold_stderr:
            self.release_stderr()
        if not hold_stdout:
            self.release()

    def _read(self, name):
        r, skip, _ = self._readers[name]
        while True:
            chunk = os.read(r, 65536)
            if not chunk:
                break
            if skip:
                cut = min(skip, len(chunk))
                skip -= cut
                chunk = chunk[cut:]
            setattr(self, name, getattr(self, name) + chunk)
        os.close(r)

    def _start_reading(self, name):
        reader = self._readers.get(name)
        if reader and reader[2] is None:
            reader[2] = threading.Thread(target=self._read, args=(name,), daemon=True)
            reader[2].start()

    def release(self):
        """Lets the program's standard output flow."""
        self._start_reading("stdout")

    def release_stderr(self):
        """Lets the program's standard error flow."""
        self._start_reading("stderr")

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
        self.release_stderr()
        for _, _, thread in self._readers.values():
            thread.join(5)
        return status

    def close(self):
        """Ends the program if it still runs (a failed case's run, whose
        window the next case would take for its own), and lets go of it."""
        if self.proc.poll() is None:
            self.release()
            self.release_stderr()
            stop_process(self.proc)
        for fd in (self.master, self.slave):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        self.master = self.slave = None


def filled(w):
    """Fills the pipe whose write end is `w` to the brim, so that its next
    write blocks until someone reads; the number of bytes it took."""
    size = fcntl.fcntl(w, 1032)  # F_GETPIPE_SZ
    flags = fcntl.fcntl(w, fcntl.F_GETFL)
    fcntl.fcntl(w, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    n = 0
    try:
        while True:
            n += os.write(w, b"\0" * size)
    except BlockingIOError:
        pass
    fcntl.fcntl(w, fcntl.F_SETFL, flags)
    return n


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


def read_png(path):
    """A PNG file's pixels, as parse_ppm gives them."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    return parse_ppm(ppm)


# ---------------------------------------------------------------- command line

class PrivateHome:
    """A test's own HOME and TMPDIR, for it and everything it starts (the
    servers, the program, a browser): in `tmp` under the working directory,
    which ctest makes the test's build directory, or under TONSCAPE_TEST_TMP;
    removed at the end, also after a failure, with whatever was left there.

        with PrivateHome("Music.test_follows"):
            ...
    """

    def __init__(self, name):
        self.name = name

    def __enter__(self):
        root = os.path.join(os.environ.get("TONSCAPE_TEST_TMP") or os.getcwd(), "tmp")
        os.makedirs(root, exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix=self.name.replace("/", "_")[:20] + "-", dir=root)
        # Traversable: some tests run the program as nobody from here.
        os.chmod(self.dir, 0o755)
        home, tmp = os.path.join(self.dir, "home"), os.path.join(self.dir, "tmp")
        os.makedirs(home)
        os.makedirs(tmp, mode=0o755)
        os.chmod(tmp, 0o755)
        self.saved = {k: os.environ.get(k) for k in ("HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME")}
        for k in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            os.environ.pop(k, None)
        os.environ.update(HOME=home, TMPDIR=tmp)
        tempfile.tempdir = None   # read TMPDIR again
        return self

    def __exit__(self, *exc):
        for k, v in self.saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
        tempfile.tempdir = None
        shutil.rmtree(self.dir, ignore_errors=True)


def run_named_test(module, argv):
    """Runs the one test a ctest entry names (argv[1], "Class.test_name")
    from `module`, as a process status: 0 passed, 1 failed, 77 skipped;
    in a HOME and TMPDIR of its own (PrivateHome)."""
    import unittest
    if len(argv) != 2:
        sys.stderr.write(module.__doc__ or "usage: TEST_NAME\n")
        return 2
    import faulthandler
    # Where every thread is, shortly before ctest's timeout (120 s) ends a
    # test that hangs: the end of its output says what it waited for.
    faulthandler.dump_traceback_later(110)
    with PrivateHome(argv[1]):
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
            p = subprocess.run(command, env=dict(rig.env, **rig.program_env))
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
