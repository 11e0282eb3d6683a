"""End-to-end tests: the real program, in a real window, hearing real sound.

Each test brings up its own rig (rig.py): an X server, a sound server whose
null sink's monitor is the default capture source, and plays a generated
signal into it. Run one test by name (ctest does, one test a name):

    TONSCAPE_BIN=... TONSCAPE_PROBE=... python3 test_e2e.py KeyEnds.test_key_in_window

Exit status 77 when the test was skipped (a tool of the rig is missing).
"""

import json
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig as rigmod  # noqa: E402
from rig import BANNER, RATE, Rig, constant, tone, voice  # noqa: E402

# Colour index 0 after the program's background colour 3 (red 3 of 63).
BACKGROUND = (12, 0, 0)
# Default palette entry 56 is (31, 31, 63) in 6-bit DAC values.
COLOUR_56 = (125, 125, 255)
# Entry 128 is (14, 14, 28).
COLOUR_128 = (57, 57, 113)
BLACK = (0, 0, 0)
# Rectangle mode, filled, at the steady reading 200: v = 72, one rectangle
# (88, 72)-(232, 128) in colour index 256 - 200 = 56.
RECTANGLE_200 = (88, 72, 232, 128)


def sdl_pipewire_driver(rig):
    return rig.program_env.get("SDL_AUDIODRIVER") == "pipewire"


def needs_rig(test):
    missing = rigmod.missing_tools()
    if missing:
        return unittest.skip("rig tools missing: " + " ".join(missing))(test)
    return test


class Base(unittest.TestCase):
    """A rig with a signal playing, and helpers to run the program in it."""

    signal_samples = None     # what the null sink plays; None: nothing
    display = True
    sound = True
    window_manager = False

    session_manager = True

    def setUp(self):
        self.rig = Rig(display=self.display, sound=self.sound, window_manager=self.window_manager,
                       session_manager=self.session_manager)
        self.rig.__enter__()
        self.addCleanup(self.rig.stop)
        self.run_ = None
        if self.sound and self.signal_samples is not None:
            self.rig.play(self.rig.wav("signal", self.signal_samples()))
            self.rig.warm_up()

    def start(self, args=(), **kw):
        self.run_ = self.rig.start_program(list(args), **kw)
        self.addCleanup(self.run_.close)
        return self.run_

    def diagnostics(self):
        r = self.run_
        return "stdout=%r stderr=%r" % (r.stdout[-300:], r.stderr[-2000:]) if r else ""

    def assert_window_gone_before_banner(self):
        """The run is ending: the window must vanish while the program is
        still blocked before its banner (its standard output is held), then
        the banner is all it prints and it ends with status 0."""
        r = self.run_
        gone = self.rig.wait_no_window(10)
        self.assertTrue(gone, "window still there " + self.diagnostics())
        self.assertTrue(r.alive(), "program ended before the window check " + self.diagnostics())
        self.assertEqual(r.stdout, b"", "printed before giving the display back")
        status = r.wait_exit()
        self.assertEqual(status, 0, self.diagnostics())
        self.assertEqual(r.stdout, BANNER)

    def eventually(self, check, timeout=10.0, interval=0.2):
        return rigmod.eventually(check, timeout, interval)

    def picture_after(self, win, seconds=1.0):
        time.sleep(seconds)
        return self.rig.picture(win)

    def check_exact_rectangle(self, picture, colour, tolerance=0):
        x1, y1, x2, y2 = RECTANGLE_200
        wrong = []
        for y in range(200):
            for x in range(320):
                want = colour if x1 <= x <= x2 and y1 <= y <= y2 else BACKGROUND
                got = picture[y][x]
                if max(abs(a - b) for a, b in zip(got, want)) > tolerance:
                    wrong.append((x, y, got, want))
        self.assertEqual(len(wrong), 0, "%d of 64000 pixels wrong, first %r" % (len(wrong), wrong[:5]))


class ConstantLevel(Base):
    signal_samples = staticmethod(lambda: constant(200, 40))

    @needs_rig
    def test_level_200_draws_exactly_one_rectangle(self):
        self.start()
        win = self.rig.find_window()
        self.assertEqual(self.rig.window_size(win), (640, 480))
        self.eventually(lambda: self.check_exact_rectangle(self.picture_after(win), COLOUR_56))
        self.rig.send_key(win)
        self.assert_window_gone_before_banner()
        self.assertEqual(self.run_.stderr, b"", "a normal run says nothing on stderr")

    @needs_rig
    def test_same_rectangle_at_every_speed(self):
        # A steady signal gives the same figure whatever the pace.
        for speed in ("--speed=100", "--speed=max"):
            with self.subTest(speed):
                run = self.start([speed])
                win = self.rig.find_window()
                self.eventually(lambda: self.check_exact_rectangle(self.picture_after(win), COLOUR_56))
                self.rig.send_key(win)
                self.assert_window_gone_before_banner()
                self.assertEqual(run.stderr, b"")

    @needs_rig
    def test_port_zero_is_the_first_source(self):
        # With monitors listed, the null sink's monitor is the only capture
        # source: port 0.
        if sdl_pipewire_driver(self.rig):
            self.skipTest("SDL 2.26's PipeWire driver lists no sources: no port 0")
        self.start(["-p0"])
        win = self.rig.find_window()
        self.eventually(lambda: self.check_exact_rectangle(self.picture_after(win), COLOUR_56))
        self.rig.send_key(win)
        self.assert_window_gone_before_banner()
        self.assertEqual(self.run_.stderr, b"")

    @needs_rig
    def test_stream_is_named_for_the_mixers(self):
        self.start()
        win = self.rig.find_window()
        self.eventually(lambda: self.check_exact_rectangle(self.picture_after(win), COLOUR_56))
        outputs = self.rig.pactl("list", "source-outputs")
        self.assertIn('application.name = "Tonscape"', outputs)
        self.assertIn('media.name = "sound input"', outputs)
        if self.rig.pipewire:
            # As PipeWire's own tools show it: the stream's node.
            nodes = [o["info"]["props"] for o in json.loads(subprocess.run(
                ["pw-dump"], env=self.rig.env, capture_output=True, text=True, check=True).stdout)
                if o.get("type") == "PipeWire:Interface:Node" and o.get("info")]
            ours = [n for n in nodes if n.get("application.name") == "Tonscape"]
            self.assertEqual([n.get("media.name") for n in ours], ["sound input"], nodes)
            self.assertEqual(ours[0].get("media.class"), "Stream/Input/Audio")
        self.rig.send_key(win)
        self.assert_window_gone_before_banner()

    @needs_rig
    def test_port_naming_no_source_lists_sources_and_reads_silence(self):
        self.start(["-p7"])
        win = self.rig.find_window()

        def silence_picture():
            # Silence, 128: the single pixel (160, 100) in colour 128.
            picture = self.picture_after(win)
            for y in range(200):
                for x in range(320):
                    want = COLOUR_128 if (x, y) == (160, 100) else BACKGROUND
                    self.assertEqual(picture[y][x], want, (x, y))

        self.eventually(silence_picture)
        self.rig.send_key(win)
        self.assert_window_gone_before_banner()
        lines = self.run_.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("Tonscape: no sound source at port 7"), lines)
        if sdl_pipewire_driver(self.rig):
            # It lists none: only the default is there.
            self.assertIn("(sources: 559 = the system default; tonscape --list-inputs lists them by name)",
                          lines[0])
        else:
            self.assertIn("0 = Monitor of", lines[0])
            self.assertIn("559 = the system default; tonscape --list-inputs lists them by name)", lines[0])

    @needs_rig
    def test_resized_window_keeps_four_to_three_with_black_bars(self):
        self.start()
        win = self.rig.find_window()
        # Wider than 4:3 (bars left and right), then taller (above and below).
        for size, picture in (((800, 450), (100, 0, 600, 450)), ((500, 600), (0, 112, 500, 375))):
            with self.subTest(size=size):
                self.rig.resize(win, *size)
                deadline = time.monotonic() + 5
                while self.rig.window_size(win) != size and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(self.rig.window_size(win), size)
                self.assertEqual(self.rig.picture_rect(*size), picture)
                self.eventually(lambda: self.check_bars_and_picture(win, size, picture))
        self.rig.send_key(win)
        self.assert_window_gone_before_banner()

    def check_bars_and_picture(self, win, size, picture):
        w, h, shot = self.rig.screenshot(win)
        self.assertEqual((w, h), size)
        px, py, pw, ph = picture
        outside = [(x, y) for y in range(0, h, 7) for x in range(0, w, 7)
                   if not (px <= x < px + pw and py <= y < py + ph)]
        self.assertGreater(len(outside), 100)
        for x, y in outside:
            self.assertEqual(shot[y][x], BLACK, (x, y))
        # Scaled by a fraction: at the centres a neighbour bleeds in by a few
        # per cent at most.
        self.check_exact_rectangle(self.rig.picture(win), COLOUR_56, tolerance=12)

class FullScreen(Base):
    """Full screen is the window manager's to give: this rig has one."""

    signal_samples = staticmethod(lambda: constant(200, 40))
    window_manager = True

    def wait_size(self, win, want):
        deadline = time.monotonic() + 5
        while self.rig.window_size(win) != want and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.rig.window_size(win), want)

    def needs_pointer(self):
        if self.rig.sway and not self.rig.pointer:
            self.skipTest("no pointer to click with: the headless compositor has no input devices "
                          "(WLR_LIBINPUT_NO_DEVICES) and e2e_wl_pointer is not built")

    @needs_rig
    def test_window_manager_full_screen_both_ways(self):
        # Asked of the window manager (its key, its menu): the window follows,
        # the picture fills the screen, and it comes back to its size.
        self.start()
        win = self.rig.find_window()
        self.rig.full_screen(win, True)
        self.wait_size(win, (1024, 768))
        self.eventually(lambda: self.check_exact_rectangle(self.rig.picture(win), COLOUR_56, tolerance=12))
        self.rig.full_screen(win, False)
        self.wait_size(win, (640, 480))
        self.eventually(lambda: self.check_exact_rectangle(self.rig.picture(win), COLOUR_56))
        self.assertTrue(self.run_.alive(), self.diagnostics())
        self.rig.send_key(win)
        self.assert_window_gone_before_banner()

    @needs_rig
    def test_double_click_toggles_full_screen_and_clicks_are_not_keys(self):
        self.needs_pointer()
        self.start()
        win = self.rig.find_window()
        self.rig.click(win)
        # SDL counts clicks within its double-click time (500 ms, timed when
        # the events are read): wait well past it, so that the single click
        # and the next double click are not read as one triple click.
        time.sleep(1.2)
        self.assertTrue(self.run_.alive(), "a click ended the run " + self.diagnostics())
        self.rig.double_click(win)
        deadline = time.monotonic() + 5
        while self.rig.window_size(win) != (1024, 768) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.rig.window_size(win), (1024, 768))
        self.assertTrue(self.run_.alive(), "a double click ended the run " + self.diagnostics())
        # Full screen 1024 x 768 is 4:3: the picture fills it, at 3.2 x 3.84.
        self.eventually(lambda: self.check_exact_rectangle(self.rig.picture(win), COLOUR_56, tolerance=12))
        time.sleep(1.2)
        self.rig.double_click(win)
        deadline = time.monotonic() + 5
        while self.rig.window_size(win) != (640, 480) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.rig.window_size(win), (640, 480))
        self.rig.send_key(win)
        self.assert_window_gone_before_banner()


    @needs_rig
    def test_a_burst_of_clicks_toggles_at_most_once(self):
        self.needs_pointer()
        self.start()
        win = self.rig.find_window()
        for burst in range(2):
            # Twenty clicks 40 ms apart: one gesture, one toggle.
            self.rig.clicks(win, 20, 0.04)
            want = (1024, 768) if burst == 0 else (640, 480)
            deadline = time.monotonic() + 5
            while self.rig.window_size(win) != want and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(1.0)
            self.assertEqual(self.rig.window_size(win), want, "after burst %d" % (burst + 1))
        self.assertTrue(self.run_.alive(), "clicks ended the run " + self.diagnostics())
        self.rig.send_key(win)
        self.assert_window_gone_before_banner()


class LoudSignal(Base):
    signal_samples = staticmethod(lambda: voice(40))

    def check_figures(self, args):
        self.start(args)
        win = self.rig.find_window()
        palette = set(self.rig.palette())

        def figures():
            colours = {}
            for row in self.picture_after(win):
                for c in row:
                    colours[c] = colours.get(c, 0) + 1
            strange = [c for c in colours if c not in palette and c != BACKGROUND]
            self.assertEqual(strange, [], "colours outside the palette")
            drawn = sum(n for c, n in colours.items() if c != BACKGROUND)
            self.assertGreater(drawn, 500, "hardly anything drawn: %r" % colours)
            self.assertGreaterEqual(len(colours), 4, "too few colours: %r" % colours)

        self.eventually(figures)
        self.rig.send_key(win)
        self.assert_window_gone_before_banner()
        self.assertEqual(self.run_.stderr, b"")

    @needs_rig
    def test_rectangle_mode(self):
        self.check_figures([])

    @needs_rig
    def test_ellipse_mode_outlined(self):
        self.check_figures(["-e", "-f0"])

    @needs_rig
    def test_grafitti_mode(self):
        self.check_figures(["-g"])

    @needs_rig
    def test_concrete_jungle_mode(self):
        self.check_figures(["-j"])


class KeyEnds(Base):
    signal_samples = staticmethod(lambda: tone(40))

    @needs_rig
    def test_key_in_window(self):
        self.start()
        win = self.rig.find_window()
        time.sleep(0.3)
        self.assertTrue(self.run_.alive())
        self.rig.send_key(win, "space")
        self.assert_window_gone_before_banner()
        self.assertEqual(self.run_.stderr, b"")

    @needs_rig
    def test_modifier_alone_is_not_a_key(self):
        self.start()
        win = self.rig.find_window()
        self.rig.send_key(win, "shift")
        time.sleep(0.5)
        self.assertTrue(self.run_.alive(), "Shift alone ended the run " + self.diagnostics())
        self.rig.send_key(win, "a")
        self.assert_window_gone_before_banner()

    @needs_rig
    def test_key_typed_on_the_terminal(self):
        run = self.start(terminal=True)
        self.rig.find_window()
        time.sleep(0.3)
        # While drawing: one key at a time, not echoed.
        self.assertEqual(run.terminal_mode(), (False, False))
        run.type_on_terminal(b"x")
        self.assert_window_gone_before_banner()
        # The terminal is as it was, and the key is still there for the shell.
        self.assertEqual(run.terminal_mode(), (True, True))
        self.assertEqual(run.terminal_unread(), 1)

    def end_by_signal(self, sig):
        run = self.start(terminal=True)
        self.rig.find_window()
        time.sleep(0.3)
        run.signal(sig)
        self.assert_window_gone_before_banner()
        self.assertEqual(run.terminal_mode(), (True, True))

    @needs_rig
    def test_sigterm(self):
        self.end_by_signal(signal.SIGTERM)

    @needs_rig
    def test_sigint(self):
        self.end_by_signal(signal.SIGINT)

    @needs_rig
    def test_sighup(self):
        self.end_by_signal(signal.SIGHUP)

    @needs_rig
    def test_fatal_signal_restores_the_terminal(self):
        run = self.start(terminal=True, hold_stdout=False)
        self.rig.find_window()
        time.sleep(0.3)
        self.assertEqual(run.terminal_mode(), (False, False))
        # SIGABRT, as a failed assertion raises (sanitizers keep SIGSEGV for
        # their own report, which ends the process differently).
        run.signal(signal.SIGABRT)
        status = run.wait_exit()
        self.assertEqual(status, -signal.SIGABRT)
        self.assertEqual(run.terminal_mode(), (True, True))


class NoSoundServer(Base):
    sound = False

    @needs_rig
    def test_warns_and_runs_in_silence_until_a_key(self):
        self.start()
        win = self.rig.find_window()

        def silence_picture():
            picture = self.picture_after(win)
            self.assertEqual(picture[100][160], COLOUR_128)
            self.assertEqual(picture[0][0], BACKGROUND)

        self.eventually(silence_picture)
        self.assertTrue(self.run_.alive())
        self.rig.send_key(win)
        self.assert_window_gone_before_banner()
        lines = self.run_.stderr.decode(errors="replace").splitlines()
        # One line of ours; none of the sound libraries' own.
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("Tonscape: "), lines)
        self.assertIn("silence", lines[0])
        # Says that no server answered, which drivers were tried, then
        # SDL's own reason (here from the ALSA driver it fell back to).
        self.assertRegex(lines[0], r"^Tonscape: no sound server answered \(tried [^)]*pulseaudio[^)]*\)")
        self.assertIn("ALSA", lines[0])


class NoSessionManager(Base):
    """PipeWire without its session manager: the server answers, but no
    stream is ever connected to a source."""

    session_manager = False

    def setUp(self):
        if rigmod.KINDS[rigmod.KIND]["sound"] != "pipewire":
            self.skipTest("only PipeWire has a session manager to be missing")
        super().setUp()

    @needs_rig
    def test_says_what_is_missing_and_ends_at_once(self):
        self.start()
        win = self.rig.find_window()
        deadline = time.monotonic() + 8
        while b"\n" not in self.run_.stderr and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.picture_after(win, 0)[100][160], COLOUR_128, "silence")
        t0 = time.monotonic()
        self.rig.send_key(win)
        self.assert_window_gone_before_banner()
        self.assertLess(time.monotonic() - t0, 2.0)
        lines = self.run_.stderr.decode().splitlines()
        self.assertEqual(lines, ["Tonscape: PipeWire answers, but its session manager (WirePlumber) does not: "
                                 "no sound input is connected without one; the pictures go on in silence"])


class SourceDisappears(Base):
    signal_samples = staticmethod(lambda: constant(200, 40))

    @needs_rig
    def test_warns_once_and_goes_on_in_silence(self):
        self.start()
        win = self.rig.find_window()
        # Capturing for sure: the level's rectangle is on the screen.
        self.eventually(lambda: self.check_exact_rectangle(self.picture_after(win), COLOUR_56))
        self.rig.pactl("unload-module", "module-null-sink")
        deadline = time.monotonic() + 10
        while b"Tonscape: " not in self.run_.stderr and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(self.run_.alive(), self.diagnostics())
        self.rig.send_key(win)
        self.assert_window_gone_before_banner()
        lines = self.run_.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^Tonscape: .*(removed|stopped).*silence")


class NoDisplay(Base):
    display = False

    @needs_rig
    def test_error_and_status_1(self):
        run = self.start(hold_stdout=False)
        status = run.wait_exit()
        self.assertEqual(status, 1)
        self.assertEqual(run.stdout, b"")
        lines = run.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("Tonscape: cannot open a display: "), lines)


    @needs_rig
    def test_bad_speed_status_2_before_the_display(self):
        # Without a display, going any further would end with status 1.
        for arg in ("--speed=0", "--speed=fast", "--speed=", "--speed=100000001", "--speed"):
            with self.subTest(arg):
                run = self.start(["-j", arg], hold_stdout=False)
                self.assertEqual(run.wait_exit(), 2)
                self.assertEqual(run.stdout, b"")
                self.assertEqual(run.stderr.decode(), "Tonscape: %s is not a speed: give --speed=N with N from "
                                 "100 to 100000000 figures a second, or --speed=max\n" % arg)


    @needs_rig
    def test_help_is_the_help_screen_then_the_platforms_options(self):
        plain = subprocess.run([os.environ["TONSCAPE_BIN"], "-?"], env=self.rig.env, capture_output=True, timeout=30)
        self.assertEqual((plain.returncode, plain.stderr), (0, b""))
        self.assertTrue(plain.stdout.startswith(b"Tonscape  - THE VISUAL ART OF SOUND"), plain.stdout)
        self.assertNotIn(b"--speed", plain.stdout)
        for args in (["--help"], ["-e", "--help", "-f0"]):
            with self.subTest(args):
                run = self.start(args, hold_stdout=False)
                self.assertEqual(run.wait_exit(), 0)
                self.assertEqual(run.stderr, b"")
                self.assertTrue(run.stdout.startswith(plain.stdout), run.stdout)
                options = run.stdout[len(plain.stdout):].decode()
                for option in ("--speed=N", "--speed=max", "--input=music", "--input=mic", "--input=NAME",
                               "--input=FILE", "--input-format=R:B:C", "--list-inputs", "--render=FILE",
                               "--output=FILE", "--size=WxH", "--size=NAME", "--fit=bars", "--fit=crop", "--fps=N",
                               "--seed=N", "--start=T", "--duration=T", "--end=T", "--quality=N", "--preset=NAME",
                               "--help"):
                    self.assertIn("\n  " + option + " ", options)


class Speed(Base):
    """The machine's speed: figures counted by the figure probe (the program
    over the platform built with its figure counter), CPU time from /proc.
    Wide margins for a loaded machine; exact figures: make bench."""

    signal_samples = staticmethod(lambda: voice(60))

    def start_counted(self, args):
        self.report = os.path.join(self.rig.dir, "figures")
        run = self.start([self.report, *args], program=os.environ["TONSCAPE_FIGURE_PROBE"])
        win = self.rig.find_window()
        time.sleep(0.5)
        return run, win

    def assert_rate(self, speed, seconds=3.0):
        rate = rigmod.figure_rate(self.report, seconds)
        # Never faster than asked: no load can make it so. Slower only as far
        # as a starved machine makes it: the figures lost in a stall are not
        # made up, and a machine at twice the load seen in a busy CI run
        # (23,000 of 30,000) still draws more than half.
        self.assertLess(rate, speed * 1.05, "figures a second")
        self.assertGreater(rate, speed * 0.5, "figures a second")

    @needs_rig
    def test_figure_rate_follows_the_speed(self):
        for speed in (300, 30000):
            with self.subTest(speed):
                run, win = self.start_counted(["-j", "--speed=%d" % speed])
                self.assert_rate(speed)
                self.rig.send_key(win)
                self.assert_window_gone_before_banner()
                self.assertEqual(run.stderr, b"")

    @needs_rig
    def test_cpu_share_at_the_default_speed(self):
        # The real program, every thread, presentation included.
        run = self.start(["-j"])
        win = self.rig.find_window()
        time.sleep(0.5)
        share = rigmod.cpu_share(run.proc.pid, 5.0)
        self.assertLess(share, 0.25, "share of one core at the default speed")
        self.rig.send_key(win)
        self.assert_window_gone_before_banner()

    @needs_rig
    def test_ctrl_f12_and_ctrl_f11_change_the_rate_and_the_title(self):
        run, win = self.start_counted(["-r", "--speed=1000"])
        self.assertEqual(self.rig.title(win), "Tonscape \u2014 Rectangle \u2014 1,000 figures/s")
        self.assert_rate(1000, 2.0)
        # Off the keys' steps: the next step up, then two down.
        self.rig.send_key(win, "ctrl+F12")
        self.eventually(lambda: self.assertEqual(self.rig.title(win), "Tonscape \u2014 Rectangle \u2014 1,500 figures/s"))
        self.assert_rate(1500, 2.0)
        self.rig.send_key(win, "ctrl+F11")
        self.rig.send_key(win, "ctrl+F11")
        self.eventually(lambda: self.assertEqual(self.rig.title(win), "Tonscape \u2014 Rectangle \u2014 375 figures/s"))
        self.assert_rate(375, 2.0)
        self.assertTrue(run.alive(), "a speed key ended the run " + self.diagnostics())
        # F12 alone is a key like any other.
        self.rig.send_key(win, "F12")
        self.assert_window_gone_before_banner()
        self.assertEqual(run.stderr, b"")


class Capture(Base):
    """The readings themselves, through the platform's inp (the capture
    probe), against a sawtooth rising by one each sample."""

    signal_samples = staticmethod(lambda: bytes(i % 256 for i in range(RATE * 40)))
    display = False

    @needs_rig
    def test_readings_trace_the_waveform_at_its_true_rate(self):
        probe = os.environ["TONSCAPE_CAPTURE_PROBE"]
        env = dict(self.rig.env, ASAN_OPTIONS="detect_leaks=0")
        # 48000 / 256 = 187.5 wraps a second; every value reached. A starved
        # sound server delivers late and the replay holds meanwhile, so on a
        # loaded machine one second may fall short: up to three tries, each
        # still telling 48 kHz from 44.1 kHz (172.3) and from readings that
        # jump a buffer at a time (a few dozen wraps).
        rates = []
        for _ in range(3):
            p = subprocess.run([probe, "1.0"], env=env, capture_output=True, text=True, timeout=30)
            fields = p.stdout.split()
            result = dict(zip(fields[::2], (float(v) for v in fields[1::2])))
            self.assertEqual(result.get("silent"), 0, p.stdout + p.stderr)
            self.assertEqual(result["distinct"], 256)
            self.assertEqual(p.stderr, "")
            rates.append(result["wraps_per_second"])
            if abs(rates[-1] - 187.5) <= 187.5 * 0.06:
                break
        self.assertAlmostEqual(rates[-1], 187.5, delta=187.5 * 0.06, msg="rates: %r" % rates)


if __name__ == "__main__":
    sys.exit(rigmod.run_named_test(sys.modules[__name__], sys.argv))
