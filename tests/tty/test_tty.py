"""The terminal display end to end: the real program on a pseudo-terminal
(rig.py), its blocks read back by a headless terminal emulator (pyte), its
answers, keys, endings, resizes and its pace over a slow link; and in real
terminal emulators under Xvfb (xterm as a VT340 for sixel, kitty), their
windows' pixels against the picture.

    test_tty.py Class.test     one case (as make test runs them)
    test_tty.py --bench [S]    each way and mode's cost, S seconds each
"""

import importlib.util
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig  # noqa: E402
from rig import Sound, Term  # noqa: E402

# The window's rig, for its PNG reader.
_spec = importlib.util.spec_from_file_location(
    "desktop_rig", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop", "e2e", "rig.py"))
desktop_rig = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(desktop_rig)

# Rectangle mode, filled, at the steady reading 200: one rectangle
# (88, 72)-(232, 128), inclusive, in palette entry 56 on entry 0 (red 3 of 63).
RECTANGLE_200 = (88, 72, 232, 128)
COLOUR_56 = (125, 125, 255)
BACKGROUND = (12, 0, 0)
BLACK = (0, 0, 0)
BANNER = b"Tonscape - The Visual Art of Sound."
ENTER = b"\x1b[?1049h"
LEAVE = b"\x1b[?1049l"


def picture_200(sx, sy):
    x1, y1, x2, y2 = RECTANGLE_200
    return COLOUR_56 if x1 <= sx <= x2 and y1 <= sy <= y2 else BACKGROUND


def source(i, n, screen):
    """The screen pixel nearest the centre of output pixel i of n."""
    return min(screen - 1, (2 * i + 1) * screen // (2 * n))


def blocks_place(cols, rows):
    """The picture in half cells (square ones), 4:3, centred."""
    w = min(cols, int(2 * rows * 320 / 240))
    h = min(2 * rows, round(w * 240 / 320))
    return (cols - w) // 2, (2 * rows - h) // 2, w, h


def pixels_place(width, height):
    """kitty's and sixel's picture: whole-pixel scales, about 1.2 taller."""
    sx = sy = 0
    x = 1
    while True:
        y = max(1, int(x * 1.2 + 0.5))
        if 320 * x > width or 200 * y > height:
            break
        sx, sy = x, y
        x += 1
    return (width - 320 * sx) // 2, (height - 200 * sy) // 2, 320 * sx, 200 * sy


def cube(level):
    return 0 if level == 0 else 55 + 40 * level


def nearest_256(rgb):
    best, best_d = None, None
    for i in range(16, 256):
        if i < 232:
            n = i - 16
            c = (cube(n // 36), cube(n // 6 % 6), cube(n % 6))
        else:
            c = (8 + 10 * (i - 232),) * 3
        d = sum((a - b) ** 2 for a, b in zip(rgb, c))
        if best_d is None or d < best_d:
            best, best_d = c, d
    return best


def hex_of(rgb):
    return "%02x%02x%02x" % rgb


def level_200_args(sound, *more):
    return list(more) + ["--input=" + sound.path, "--input-format=48000:8:1"]


class Rig(unittest.TestCase):
    """One program on the rig's terminal, closed after the test."""

    def setUp(self):
        self.dir = rig.private_dir(self.id().split(".")[-1])
        self.sound = None
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        if self.sound:
            self.sound.stop()

    def run_at(self, level, args, **kw):
        self.sound = Sound(self.dir, level=level)
        self.term = Term(level_200_args(self.sound, *args), directory=self.dir, **kw)
        return self.term

    def frames(self, n=1, timeout=10):
        """Waits until n more frames have been taken (a frame is sent only
        when the picture changed)."""
        start = len(self.term.reports)
        self.assertTrue(self.term.wait_for(lambda: len(self.term.reports) >= start + n, timeout),
                        "frames stopped coming; stderr %r" % self.term.stderr)

    def ended_cleanly(self, status=0):
        got = self.term.wait()
        self.assertEqual(got, status, "stderr %r" % self.term.stderr)
        out = bytes(self.term.received)
        self.assertIn(LEAVE, out, "the full screen was left")
        self.assertLess(out.rfind(b"\x1b[?1049h"), out.rfind(LEAVE))
        self.assertEqual(self.term.stty(), self.term.stty_before, "the terminal's mode put back")


def cells_wrong(term, cols, rows, colour):
    """The cells whose halves are not the level-200 picture's, in `colour`'s form."""
    x0, y0, w, h = blocks_place(cols, rows)

    def want(x, y):
        px, py = x - x0, y - y0
        if not (0 <= px < w and 0 <= py < h):
            return hex_of(colour(BLACK))
        return hex_of(colour(picture_200(source(px, w, 320), source(py, h, 200))))

    wrong = []
    for r, line in enumerate(term.cells()):
        for c, (char, fg, bg) in enumerate(line):
            top = bg if char == " " else fg
            if char not in (" ", "\u2580") or (top, bg) != (want(c, 2 * r), want(c, 2 * r + 1)):
                wrong.append((c, r, char, fg, bg, want(c, 2 * r), want(c, 2 * r + 1)))
    return wrong


def halves(term):
    """Each cell's two halves' colours, as shown (a space's foreground is
    not seen)."""
    return [[(bg if char == " " else fg, bg) for char, fg, bg in line] for line in term.cells()]


class Blocks(Rig):
    """Half blocks, read back cell by cell."""

    def test_cells_show_the_picture_in_24_bit_and_256_colours(self):
        cases = [
            ("COLORTERM says so", "plain", {"COLORTERM": "truecolor"}, lambda c: c),
            ("XTGETTCAP RGB says so", "truecolour", {}, lambda c: c),
            ("neither: 256 colours", "plain", {}, nearest_256),
        ]
        for name, profile, env, colour in cases:
            with self.subTest(name):
                term = self.run_at(200, ["--terminal=blocks"], profile=profile, env=env, emulate=True,
                                   cols=100, rows=30)
                self.frames()
                self.assertEqual(term.wait_for(lambda: not cells_wrong(term, 100, 30, colour), 5) is not None,
                                 True, cells_wrong(term, 100, 30, colour)[:3])
                term.send(b"q")
                self.ended_cleanly()
                self.assertEqual(term.stderr, b"")
                self.tearDown()

    def test_a_resize_is_followed_within_a_frame(self):
        term = self.run_at(200, ["--terminal=blocks"], profile="truecolour", emulate=True, cols=100, rows=30)
        self.frames()
        for cols, rows in ((60, 40), (140, 20), (100, 30)):
            with self.subTest(size=(cols, rows)):
                asked = time.monotonic()
                term.resize(cols, rows)
                got = term.wait_for(lambda: not cells_wrong(term, cols, rows, lambda c: c), 5, step=0.005)
                self.assertTrue(got, cells_wrong(term, cols, rows, lambda c: c)[:3])
                # One frame at 60 a second, and the emulator's reading: well
                # within a quarter of a second on a loaded machine.
                self.assertLess(time.monotonic() - asked, 0.25)
        term.send(b"q")
        self.ended_cleanly()

    def test_only_what_changed_is_sent(self):
        # A steady level redraws the same rectangle: once it is on screen,
        # the frames carry nothing but their end.
        term = self.run_at(200, ["--terminal=blocks"], profile="truecolour", cols=200, rows=60)
        self.frames()
        time.sleep(0.5)
        before = term.total
        time.sleep(2)
        self.assertLess(term.total - before, 200, "bytes sent for an unchanging picture")
        term.send(b"q")
        self.ended_cleanly()


class Asking(Rig):
    """What the terminal says it can do picks the way."""

    def way(self, term):
        out = bytes(term.received)
        if b"\x1b_Ga=T" in out:
            return "kitty"
        if b"\x1bP0;1;0q" in out:
            return "sixel"
        if "\u2580".encode() in out or b"\x1b[48;" in out:
            return "blocks"
        return None

    def test_the_best_way_the_terminal_has(self):
        cases = [("kitty", 10, "kitty"), ("sixel", 10, "sixel"), ("plain", 10, "blocks"),
                 ("mute", 10, "blocks"), ("kitty", 0, "blocks")]
        for profile, cell_w, way in cases:
            with self.subTest(profile=profile, pixels=bool(cell_w)):
                term = self.run_at(200, ["--terminal"], profile=profile, cell_w=cell_w, cols=100, rows=30)
                got = term.wait_for(lambda: self.way(term), 5)
                self.assertEqual(got, way)
                term.send(b"q")
                self.ended_cleanly()
                self.tearDown()

    def test_a_late_answer_is_not_a_key(self):
        # The terminal answers after the display has stopped waiting (1 s).
        term = self.run_at(200, ["--terminal"], profile="mute", cols=100, rows=30)
        term.wait_for(lambda: self.way(term), 5)
        term.send(b"\x1b[?62;4c\x1b_Gi=31;OK\x1b\\\x1bP1+r524742=38\x1b\\\x1b[0n")
        time.sleep(0.5)
        self.assertIsNone(term.proc.poll(), "the answers ended the run")
        term.send(b"x")
        self.ended_cleanly()


class Options(Rig):
    def test_no_display_names_the_terminal_and_bad_ways_are_refused(self):
        cases = [
            ([], 1, b"Tonscape: cannot open a display: no X11 or Wayland session (DISPLAY and WAYLAND_DISPLAY "
                    b"are not set) (to draw in this terminal, give --terminal)\n"),
            (["--terminal=sixels"], 2, b"Tonscape: --terminal=sixels is not a way to draw in the terminal: give "
                                       b"--terminal, or --terminal=kitty, --terminal=sixel or --terminal=blocks\n"),
            (["--terminal", "--render=song.flac"], 2, b"Tonscape: --terminal has no use with --render\n"),
            (["--terminal", "--output=a.mp4"], 2, b"Tonscape: --output has no use with --terminal\n"),
            (["--terminal", "&"], 1, b"Tonscape: cannot draw in the terminal: Tonscape is not the job in its "
                                     b"foreground\n"),
        ]
        for args, status, said in cases:
            with self.subTest(args=args):
                behind = args[-1:] == ["&"]
                term = self.run_at(128, args[:-1] if behind else args, jobshell="--background" if behind else None)
                self.assertEqual(term.wait(), status)
                self.assertEqual(term.stderr, said)
                self.assertNotIn(ENTER, bytes(term.received), "nothing drawn")
                self.assertEqual(term.stty(), term.stty_before)
                self.tearDown()


class Warnings(Rig):
    def test_lines_wait_for_the_terminal_to_be_given_back(self):
        # Standard error on the terminal drawn on: the line said while the
        # picture is up comes after the full screen is left, not over it.
        term = self.run_at(200, ["--terminal=kitty"], profile="kitty", cell_w=0, stderr_here=True)
        self.frames()
        time.sleep(0.3)
        said = b"Tonscape: the terminal does not say the size of its cells in pixels: drawing with blocks"
        self.assertNotIn(said, bytes(term.received))
        term.send(b"q")
        self.ended_cleanly()
        out = bytes(term.received)
        self.assertGreater(out.find(said), out.rfind(LEAVE))


class Keys(Rig):
    def test_speed_keys_go_on_and_other_keys_end(self):
        cases = [
            ("Ctrl+F12 then q", [b"\x1b[24;5~", b"q"]),
            ("Ctrl+F11 then an arrow", [b"\x1b[23;5~", b"\x1b[A"]),
            ("Escape alone", [b"\x1b"]),
            ("Enter", [b"\r"]),
        ]
        for name, keys in cases:
            with self.subTest(name):
                term = self.run_at(200, ["--terminal=blocks"], profile="truecolour", cols=80, rows=24)
                self.frames()
                for key in keys[:-1]:
                    term.send(key)
                    time.sleep(0.3)
                    self.assertIsNone(term.proc.poll(), "%r ended the run" % key)
                term.send(keys[-1])
                self.ended_cleanly()
                self.assertIn(BANNER, bytes(term.received))
                self.tearDown()


    def steady_cells(self, term):
        """The cells once no frame has come for half a second (a frame is
        sent only when the picture changed)."""
        self.frames()
        deadline = time.time() + 20
        while time.time() < deadline:
            seen = len(term.reports)
            time.sleep(0.5)
            if len(term.reports) == seen:
                return halves(term)
        self.fail("the picture never settled")

    def test_ctrl_2_goes_on_in_ellipse(self):
        # The terminal says Ctrl+2 as kitty and fixterms do (CSI u).
        term = self.run_at(200, ["--terminal=blocks", "-e"], profile="truecolour", emulate=True)
        ellipse = self.steady_cells(term)
        term.send(b"q")
        self.ended_cleanly()
        self.tearDown()
        term = self.run_at(200, ["--terminal=blocks"], profile="truecolour", emulate=True)
        self.assertIsNotNone(term.wait_for(lambda: not cells_wrong(term, 80, 24, lambda c: c), 10),
                             "the Rectangle picture")
        self.assertNotEqual(halves(term), ellipse)
        term.send(b"\x1b[50;5u")
        self.assertIsNotNone(term.wait_for(lambda: halves(term) == ellipse, 10), "the Ellipse picture")
        self.assertIsNone(term.proc.poll(), "Ctrl+2 ended the run")
        term.send(b"q")
        self.ended_cleanly()
        self.assertEqual(bytes(term.received).count(BANNER), 1)

    def test_ctrl_f5_saves_the_picture_shown(self):
        pictures = os.path.join(self.dir, "Bilder")
        os.makedirs(pictures, exist_ok=True)
        term = self.run_at(200, ["--terminal=blocks"], profile="truecolour", emulate=True,
                           env={"XDG_PICTURES_DIR": pictures})
        self.assertIsNotNone(term.wait_for(lambda: not cells_wrong(term, 80, 24, lambda c: c), 10),
                             "the level's picture shown")
        term.send(b"\x1b[15;5~")
        # Each file is written under a hidden temporary name first, then linked in place.
        done = lambda: sorted(n for n in os.listdir(pictures) if not n.startswith("."))
        self.assertIsNotNone(term.wait_for(lambda: len(done()) == 2, 10),
                             "two pictures; stderr %r" % term.stderr)
        self.assertIsNotNone(term.wait_for(lambda: len(os.listdir(pictures)) == 2, 10),
                             "no temporary file left: %r" % os.listdir(pictures))
        names = done()
        self.assertRegex(names[0], r"^tonscape-\d{4}(-\d\d){5}-1280x960\.png$")
        self.assertEqual(names[1], names[0].replace("-1280x960", ""))

        def read(name):
            return desktop_rig.read_png(os.path.join(pictures, name))

        w, h, small = read(names[1])
        self.assertEqual((w, h), (320, 200))
        wrong = [(x, y) for y in range(200) for x in range(320) if small[y][x] != picture_200(x, y)]
        self.assertEqual(wrong[:5], [])
        w, h, large = read(names[0])
        self.assertEqual((w, h), (1280, 960))
        # The same picture, four times as wide and 4.8 times as tall.
        for x, y in ((0, 0), (1279, 959), (640, 480), (88 * 4 + 2, 72 * 48 // 10 + 3), (87 * 4 + 1, 480)):
            self.assertEqual(large[y][x], picture_200(x // 4, y * 10 // 48), (x, y))
        self.assertIsNone(term.proc.poll(), "Ctrl+F5 ended the run")
        term.send(b"q")
        self.ended_cleanly()
        # Said once the terminal is given back, as every line is.
        self.assertIn(b"Tonscape: saved the picture as " + os.path.join(pictures, names[1]).encode(), term.stderr)


class Endings(Rig):
    """Every ending puts the terminal back exactly."""

    def test_signals_and_a_fault(self):
        cases = [
            ("Ctrl+C", lambda t: t.send(b"\x03"), 0),
            # The output stopped (XOFF) while a frame waits: the leaving
            # still goes out.
            ("Ctrl+S, then a key", lambda t: (t.send(b"\x13"), time.sleep(0.3), t.send(b"q")), 0),
            ("SIGTERM", lambda t: t.proc.send_signal(signal.SIGTERM), 0),
            ("SIGHUP", lambda t: t.proc.send_signal(signal.SIGHUP), 0),
            # Faults: the sanitizer builds keep SIGSEGV for themselves.
            ("Ctrl+\\ (SIGQUIT)", lambda t: t.send(b"\x1c"), -signal.SIGQUIT),
            ("SIGABRT", lambda t: t.proc.send_signal(signal.SIGABRT), -signal.SIGABRT),
        ]
        for name, end, status in cases:
            for way, profile in (("blocks", "plain"), ("sixel", "sixel"), ("kitty", "kitty")):
                with self.subTest(name, way=way):
                    term = self.run_at(200, ["--terminal=" + way], profile=profile, cols=100, rows=30)
                    self.frames()
                    end(term)
                    self.ended_cleanly(status)
                    self.tearDown()

    def test_ctrl_z_then_fg_brings_the_picture_back(self):
        term = self.run_at(200, ["--terminal=blocks"], profile="truecolour", jobshell="--fg", cols=80, rows=24)
        self.frames()
        painted = len(term.reports)
        term.send(b"\x1a")
        self.assertTrue(term.wait_for(lambda: open(term.events).read().count("fg") == 1, 5))
        # Stopped, the full screen was left; continued in front, it is back
        # and painted again.
        self.assertTrue(term.wait_for(lambda: bytes(term.received).count(ENTER) >= 2, 5))
        out = bytes(term.received)
        self.assertLess(out.find(LEAVE), out.rfind(ENTER))
        self.assertTrue(term.wait_for(lambda: len(term.reports) > painted, 5), "painted again")
        term.send(b"q")
        self.ended_cleanly()


class SlowLink(Rig):
    """A link of 1 Mbit/s: frames skip to the newest, never queue."""

    RATE = 125_000

    def test_rectangle_at_a_megabit(self):
        self.sound = Sound(self.dir)
        self.sound.pattern = rig.loud_music
        self.term = term = Term(level_200_args(self.sound, "--terminal=blocks"), directory=self.dir,
                                profile="truecolour", emulate=True, cols=200, rows=60, rate=self.RATE)
        self.frames(5, timeout=15)
        start, frames = time.monotonic(), len(term.reports)
        time.sleep(4)
        rate = (len(term.reports) - frames) / (time.monotonic() - start)
        self.assertGreaterEqual(rate, 10, "frames a second over the link")
        # Then a loud, steady level: its big rectangle (palette entry 1) is in
        # the middle of the screen within half a second.
        self.sound.pattern = None
        self.sound.set(255)
        changed = time.monotonic()
        middle = lambda: term.screen.buffer[30][100].bg == "0000aa"  # noqa: E731
        self.assertTrue(term.wait_for(middle, 3, step=0.005))
        self.assertLess(time.monotonic() - changed, 0.5, "the picture behind the sound")
        term.send(b"q")
        self.ended_cleanly()


class Cost(unittest.TestCase):
    def test_blocks_take_under_3_percent_of_a_core(self):
        # In a 200 x 60 terminal at the default speed, music playing: about
        # 1.2 % measured; 3 % is the goal.
        for mode in ("-r", "-e"):
            with self.subTest(mode=mode):
                cpu, _, _, fps = measure("blocks", "truecolour", mode, 4)
                self.assertGreater(fps, 20, "the picture moves")
                self.assertLess(cpu, 3.0)


# ---------------------------------------------------------------- emulators

class X:
    """A private Xvfb, and screenshots of a window."""

    def __init__(self, directory):
        self.dir = directory
        # Xvfb picks a free display itself and says which. -noreset: else
        # the server resets whenever its last client leaves (each xdotool
        # search, before the terminal's window is there), and a client that
        # connects meanwhile is refused ("Can't open display").
        read, write = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as said:
            number = said.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display, HOME=directory, TMPDIR=directory,
                        XDG_RUNTIME_DIR=directory, XDG_CONFIG_HOME=directory, LIBGL_ALWAYS_SOFTWARE="1")

    def window(self, name, timeout=30):
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", name], env=self.env,
                               capture_output=True, text=True)
            if r.stdout.split():
                return r.stdout.split()[0]
            time.sleep(0.1)
        raise RuntimeError("no %s window" % name)

    def shot(self, window):
        png = os.path.join(self.dir, "shot.png")
        subprocess.run(["import", "-window", window, png], env=self.env, check=True, capture_output=True)
        size = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, text=True).stdout
        w, h = map(int, size.split())
        raw = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        return w, h, raw

    def key(self, window, key):
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", key], env=self.env,
                       capture_output=True)

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def needs(*tools):
    missing = [t for t in tools if not shutil.which(t)]
    return unittest.skipIf(missing, "missing: " + " ".join(missing))


class Emulators(unittest.TestCase):
    """The picture in a real terminal's window, pixel for pixel."""

    def setUp(self):
        self.dir = rig.private_dir(self.id().split(".")[-1])
        self.x = X(self.dir)
        self.sound = Sound(self.dir, level=200)
        self.script = os.path.join(self.dir, "inside.sh")
        with open(self.script, "w") as f:
            f.write("""#!/bin/sh
cd "$1"
printf 'the screen before the run\\nsecond line\\n'
stty -a > stty.before
touch ready
while [ ! -e go ]; do sleep 0.05; done
python3 -c 'import fcntl,struct,termios,sys; print(*struct.unpack("HHHH", fcntl.ioctl(0, termios.TIOCGWINSZ, bytes(8))))' > size
%s --terminal --input=%s --input-format=48000:8:1 2> stderr
echo $? > status
stty -a > stty.part && mv stty.part stty.after   # whole when it appears
sleep 60
""" % (rig.TONSCAPE, self.sound.path))
        os.chmod(self.script, 0o755)

    def tearDown(self):
        if getattr(self, "term", None) and self.term.poll() is None:
            self.term.kill()
            self.term.wait()
        self.sound.stop()
        self.x.close()

    def file(self, name):
        path = os.path.join(self.dir, name)
        return open(path).read() if os.path.exists(path) else None

    def check(self, command, window_class, way, tolerance, centred, resize=None):
        """The window's cells (kitty centres them in the window, xterm puts
        them at its corner) against the level-200 picture; then, given
        `resize`, the window made that size and its picture placed anew."""
        with open(os.path.join(self.dir, "emulator.log"), "w") as log:
            self.term = subprocess.Popen(command, env=self.x.env, cwd=self.dir, stdout=log, stderr=log)
        try:
            window = self.x.window(window_class)
        except RuntimeError:
            self.fail("no %s window (status %r): %s" % (window_class, self.term.poll(), self.file("emulator.log")))
        until = time.monotonic() + 20
        while self.file("ready") is None and time.monotonic() < until:
            time.sleep(0.05)
        time.sleep(0.3)
        self.before = self.x.shot(window)
        open(os.path.join(self.dir, "go"), "w").close()
        while len((self.file("size") or "").split()) < 4 and time.monotonic() < until:
            time.sleep(0.1)
        rows, cols, xpix, ypix = map(int, self.file("size").split())
        cell_w, cell_h = xpix // cols, ypix // rows

        def wrong():
            height = (rows - 1 if way == "sixel" else rows) * cell_h
            px, py, pw, ph = pixels_place(cols * cell_w, height)
            self.assertGreater(pw, 320, "a picture scaled up")
            w, h, raw = self.x.shot(window)
            ox, oy = ((w - cols * cell_w) // 2, (h - rows * cell_h) // 2) if centred else (0, 0)
            bad = []
            for y in range(rows * cell_h):
                for x in range(cols * cell_w):
                    i = ((y + oy) * w + x + ox) * 3
                    got = tuple(raw[i:i + 3])
                    inside = px <= x < px + pw and py <= y < py + ph
                    want = picture_200((x - px) * 320 // pw, (y - py) * 200 // ph) if inside else BLACK
                    if max(abs(a - b) for a, b in zip(got, want)) > tolerance:
                        bad.append((x, y, got, want))
            return bad

        def settles():
            deadline = time.monotonic() + 15
            bad = wrong()
            while bad and time.monotonic() < deadline:
                time.sleep(0.5)
                bad = wrong()
            self.assertEqual(bad[:3], [], "%d pixels wrong" % len(bad))

        settles()
        if resize:
            subprocess.run(["xdotool", "windowsize", "--sync", window, str(resize[0]), str(resize[1])],
                           env=self.x.env, capture_output=True)
            time.sleep(0.5)
            w, h, _ = self.x.shot(window)
            cols, rows = w // cell_w, h // cell_h
            settles()
        self.x.key(window, "q")
        until = time.monotonic() + 10
        while self.file("stty.after") is None and time.monotonic() < until:
            time.sleep(0.1)
        self.assertEqual(self.file("status"), "0\n", self.file("stderr"))
        def modes(stty):   # the terminal's modes; its size is the window's
            return re.sub(r"rows \d+; columns \d+;", "", stty) if resize else stty

        self.assertEqual(modes(self.file("stty.after")), modes(self.file("stty.before")))
        if resize:
            return window
        # The screen as it was before the run, but the banner's line (the
        # third) and the cursor's, under it.
        time.sleep(0.3)
        w, h, before = self.before
        _, _, after = self.x.shot(window)
        oy = (h - rows * cell_h) // 2 if centred else 0
        kept = [(y0, y1) for y0, y1 in ((0, oy + 2 * cell_h), (oy + 4 * cell_h, h))]
        for y0, y1 in kept:
            self.assertEqual(after[y0 * w * 3:y1 * w * 3], before[y0 * w * 3:y1 * w * 3],
                             "the screen between rows %d and %d" % (y0, y1))
        banner = after[(oy + 2 * cell_h) * w * 3:(oy + 3 * cell_h) * w * 3]
        self.assertNotEqual(banner, before[(oy + 2 * cell_h) * w * 3:(oy + 3 * cell_h) * w * 3], "the banner")
        return window

    def xterm(self):
        return ["xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-xrm",
                "XTerm*maxGraphicSize: 4000x4000", "-b", "0", "-bg", "white", "-fg", "black",
                "-fa", "Monospace", "-fs", "10", "-geometry", "110x36+0+0", "-e", self.script, self.dir]

    def kitty(self):
        return ["kitty", "--config", "NONE", "-o", "font_size=10", "-o", "remember_window_size=no",
                "-o", "initial_window_width=1100", "-o", "initial_window_height=760",
                "-o", "window_padding_width=0", "-o", "background=#ffffff", "-o", "foreground=#000000",
                self.script, self.dir]

    @needs("Xvfb", "xterm", "xdotool", "import")
    def test_xterm_sixel(self):
        self.check(self.xterm(), "xterm", "sixel", tolerance=3, centred=False)

    @needs("Xvfb", "kitty", "xdotool", "import")
    def test_kitty_exact(self):
        self.check(self.kitty(), "kitty", "kitty", tolerance=0, centred=True)

    @needs("Xvfb", "xterm", "xdotool", "import")
    def test_xterm_sixel_resized(self):
        self.check(self.xterm(), "xterm", "sixel", tolerance=3, centred=False, resize=(1200, 900))

    @needs("Xvfb", "kitty", "xdotool", "import")
    def test_kitty_resized(self):
        self.check(self.kitty(), "kitty", "kitty", tolerance=0, centred=True, resize=(700, 520))


# ---------------------------------------------------------------- the bench

MODES = [("Rectangle", "-r"), ("Ellipse", "-e"), ("Grafitti", "-g"), ("Concrete Jungle", "-j")]
WAYS = [("blocks, 24-bit", "blocks", "truecolour"), ("blocks, 256 colours", "blocks", "plain"),
        ("sixel", "sixel", "sixel"), ("kitty", "kitty", "kitty")]


def cpu_seconds(pid, thread=None):
    """The process's processor time, or one of its threads'."""
    path = "/proc/%d/stat" % pid if thread is None else "/proc/%d/task/%d/stat" % (pid, thread)
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(way, profile, mode, seconds, rate=None, cols=200, rows=60):
    """Share of a core, bytes and frames a second, over `seconds` of music."""
    directory = rig.private_dir("bench-%s-%s" % (way, mode.strip("-")))
    sound = Sound(directory)
    sound.pattern = rig.loud_music
    term = Term([mode, "--terminal=" + way, "--input=" + sound.path, "--input-format=48000:8:1"],
                profile=profile, cols=cols, rows=rows, rate=rate, directory=directory)
    try:
        term.wait_for(lambda: len(term.reports) > 0, 10)
        time.sleep(1)
        pid = term.proc.pid
        # The main thread makes the frames.
        t0, c0, d0, b0, f0 = time.monotonic(), cpu_seconds(pid), cpu_seconds(pid, pid), term.total, len(term.reports)
        time.sleep(seconds)
        t1, c1, d1, b1, f1 = time.monotonic(), cpu_seconds(pid), cpu_seconds(pid, pid), term.total, len(term.reports)
        term.send(b"q")
        term.wait()
        span = t1 - t0
        return 100 * (c1 - c0) / span, 100 * (d1 - d0) / span, (b1 - b0) / span, (f1 - f0) / span
    finally:
        term.close()
        sound.stop()


def bench(seconds=10):
    print("A 200 x 60 terminal (10 x 20 pixel cells), music, the default speed, %d s each:" % seconds)
    print("| Way | Mode | Share of a core: all / frames | Bytes a second | Frames a second |")
    print("|---|---|---|---|---|")
    for name, way, profile in WAYS:
        for mode_name, mode in MODES:
            cpu, frames, rate, fps = measure(way, profile, mode, seconds)
            print("| %s | %s | %.1f / %.1f %% | %s | %.0f |" % (name, mode_name, cpu, frames, "{:,.0f}".format(rate), fps))
    cpu, frames, rate, fps = measure("blocks", "truecolour", "-r", seconds, rate=SlowLink.RATE)
    print("Over 1 Mbit/s (the reader paced), blocks, Rectangle: %.1f / %.1f %% of a core, %s bytes/s, %.0f frames/s"
          % (cpu, frames, "{:,.0f}".format(rate), fps))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--bench"]:
        bench(int(sys.argv[2]) if len(sys.argv) > 2 else 10)
        sys.exit(0)
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1], sys.modules[__name__])
        result = unittest.TextTestRunner(verbosity=2).run(suite)
        if result.wasSuccessful() and result.skipped and not result.testsRun - len(result.skipped):
            sys.exit(77)
        sys.exit(0 if result.wasSuccessful() else 1)
    unittest.main()
