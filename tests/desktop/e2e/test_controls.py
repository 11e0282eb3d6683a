"""End-to-end tests of the window's controls: full screen and the window's
options, the pointer hidden when still, the mode keys, the screenshot and
the gain, in the real rig (rig.py), as ctest runs them one by name:

    TONSCAPE_BIN=... TONSCAPE_PROBE=... python3 test_controls.py ModeKeys.test_ctrl_2_and_ctrl_0

Exit status 77 when the test was skipped (a tool of the rig is missing).
"""

import array
import ctypes
import json
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig as rigmod  # noqa: E402
from rig import BANNER, Rig, constant, read_png, tone  # noqa: E402

BACKGROUND = (12, 0, 0)
COLOUR_56 = (125, 125, 255)
EM = "\u2014"


def differences(a, b):
    """Pixels that differ between two pictures of the same size, the first few
    of them (unittest's own diff of 64,000 pixels would take minutes)."""
    found = [(x, y, pa, pb) for y, (ra, rb) in enumerate(zip(a, b)) for x, (pa, pb) in enumerate(zip(ra, rb))
             if tuple(pa) != tuple(pb)]
    return len(found), found[:5]


def needs_rig(test):
    missing = rigmod.missing_tools()
    if missing:
        return unittest.skip("rig tools missing: " + " ".join(missing))(test)
    return test


def x11_only(case):
    if case.rig.sway:
        case.skipTest("an X server's own view of the window (its properties, its pointer)")


class Base(unittest.TestCase):
    level = 200
    window_manager = True
    screen = "1024x768x24"

    def setUp(self):
        self.rig = Rig(window_manager=self.window_manager, screen=self.screen)
        self.rig.__enter__()
        self.addCleanup(self.rig.stop)
        if self.level is not None:
            self.player = self.rig.play(self.rig.wav("signal", constant(self.level, 60)))
            self.rig.warm_up()

    def start(self, args=(), **kw):
        run = self.rig.start_program(list(args), **kw)
        self.addCleanup(run.close)
        return run

    def eventually(self, check, timeout=10.0):
        return rigmod.eventually(check, timeout)

    def wait_size(self, win, want, timeout=15.0):
        # A bound for failing only: on two cores beside two busy processes
        # and a recording, a toggle on Xwayland was once not seen within 5 s.
        self.eventually(lambda: self.assertEqual(self.rig.window_size(win), want), timeout)

    def end(self, run, win):
        """A key ends the run: the banner once, status 0."""
        self.rig.send_key(win)
        self.assertEqual(run.wait_exit(), 0, run.stderr)
        self.assertEqual(run.stdout, BANNER)

    def steady_picture(self, win):
        """The picture once two looks a moment apart agree."""
        def same():
            a = self.rig.picture(win)
            time.sleep(0.3)
            b = self.rig.picture(win)
            self.assertEqual(differences(a, b), (0, []))
            return b
        return self.eventually(same)

    def reference(self, args):
        """The picture a fresh run with these flags draws at the level."""
        run = self.start(args)
        win = self.rig.find_window()
        time.sleep(1.0)
        picture = self.steady_picture(win)
        self.end(run, win)
        self.rig.wait_no_window()
        return picture


class WindowOptions(Base):

    @needs_rig
    def test_fullscreen_then_alt_enter_back_to_the_asked_size(self):
        run = self.start(["--fullscreen", "--window=800x600"])
        win = self.rig.find_window()
        self.wait_size(win, (1024, 768))
        self.rig.send_key(win, "alt+Return")
        self.wait_size(win, (800, 600))
        self.rig.send_key(win, "alt+Return")
        self.wait_size(win, (1024, 768))
        self.assertTrue(run.alive(), "Alt+Enter ended the run")
        self.end(run, win)
        self.assertEqual(run.stderr, b"")

    @needs_rig
    def test_window_size_and_screen_0(self):
        run = self.start(["--window=400x300", "--screen=0"])
        win = self.rig.find_window()
        self.wait_size(win, (400, 300))
        self.end(run, win)
        if self.rig.sway:
            self.assertEqual(run.stderr.decode(), "Tonscape: on Wayland a window cannot place itself: --screen=0 "
                             "takes effect in full screen only\n")
        else:
            self.assertEqual(run.stderr, b"")

    @needs_rig
    def test_bad_values_say_one_line_with_status_2_and_open_nothing(self):
        cases = [
            (["--window=10x10"], "--window=10x10 is not a window size: give --window=WxH in pixels, from 80x50 "
                                 "to 16384x16384"),
            (["--window=640"], "--window=640 is not a window size"),
            (["--screen=one"], "--screen=one is not a screen: give --screen=N, N a display's number"),
            (["--screen=4"], "--screen=4: there is no display 4 (one display, 0; tonscape --list-screens "
                             "lists them)"),
            (["--gain=60"], "--gain=60 is not a gain: give --gain=N with N from -40 to +40 decibels, "
                            "or --gain=auto"),
            (["--fullscreen", "--render=x.wav"], "--fullscreen has no use with --render"),
            (["--on-top=yes"], "--on-top takes no value"),
            (["--record=run.avi"], "--record=run.avi is not a video this can write"),
            (["--record="], "--record= names no file: give --record=FILE"),
            (["--record=a.mkv", "--size=641x480"], "--size=641x480 is not a size"),
            (["--fps=30"], "--fps=30 needs --render=FILE or --record=FILE"),
            (["--record=a.mkv", "--render=x.wav"], "--record has no use with --render"),
            (["--record=a.mkv", "--quality=20"], "--quality=20 has no use with .mkv: it is lossless"),
            (["--preset=slow"], "--preset=slow needs --render=FILE or --record=FILE"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                run = self.start(args)
                self.assertEqual(run.wait_exit(), 2)
                text = run.stderr.decode()
                self.assertTrue(text.startswith("Tonscape: " + line), text)
                self.assertEqual(text.count("\n"), 1, text)
                self.assertEqual(run.stdout, b"")
                self.assertEqual(self.rig.windows(), [])

    @needs_rig
    def test_screen_1_takes_the_full_screen_of_the_second_display(self):
        if not self.rig.sway:
            self.skipTest("a second display: the headless compositor makes one (Xvfb's screens are not SDL's)")
        self.rig.swaymsg("create_output")
        self.rig.swaymsg("output", "HEADLESS-2", "resolution", "800x600", "position", "1024", "0")
        listed = self.start(["--list-screens"])
        self.assertEqual(listed.wait_exit(), 0, listed.stderr)
        lines = listed.stdout.decode().splitlines()
        self.assertEqual([line.split()[1] for line in lines], ["1024x768", "800x600"], lines)
        run = self.start(["--screen=1", "--fullscreen"])
        win = self.rig.find_window()
        self.wait_size(win, (800, 600))
        self.assertEqual(self.rig.window_rect(win)[:2], (1024, 0))
        self.end(run, win)
        self.assertEqual(run.stderr.decode(), "Tonscape: on Wayland a window cannot place itself: --screen=1 "
                         "takes effect in full screen only\n")
        refused = self.start(["--screen=2"])
        self.assertEqual(refused.wait_exit(), 2)
        self.assertEqual(refused.stderr.decode(), "Tonscape: --screen=2: there is no display 2 (2 displays, 0 to "
                         "1; tonscape --list-screens lists them)\n")

    @needs_rig
    def test_list_screens(self):
        run = self.start(["--list-screens"])
        self.assertEqual(run.wait_exit(), 0, run.stderr)
        lines = run.stdout.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("0  1024x768 at 0,0"), lines)
        self.assertEqual(self.rig.windows(), [])

    @needs_rig
    def test_on_top(self):
        run = self.start(["--on-top"])
        win = self.rig.find_window()
        if self.rig.sway:
            self.end(run, win)
            self.assertEqual(run.stderr.decode(), "Tonscape: --on-top has no effect on Wayland, which lets no "
                             "window ask to stay above the others\n")
            return
        state = subprocess.run(["xprop", "-id", win, "_NET_WM_STATE"], env=self.rig.env, capture_output=True,
                               text=True).stdout
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        self.end(run, win)


# The pointer as the X server shows it (XFixes): is anything of it drawn?
class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def pointer_drawn(display):
    xlib = ctypes.CDLL("libX11.so.6")
    xfixes = ctypes.CDLL("libXfixes.so.3")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    d = xlib.XOpenDisplay(display.encode())
    if not d:
        raise rigmod.RigError("cannot open " + display)
    try:
        image = xfixes.XFixesGetCursorImage(d)
        if not image:
            raise rigmod.RigError("XFixes gave no cursor image")
        c = image.contents
        drawn = any((c.pixels[i] >> 24) & 0xFF for i in range(c.width * c.height))
        xlib.XFree(image)
        return drawn
    finally:
        xlib.XCloseDisplay(d)


class Pointer(Base):

    @needs_rig
    def test_hidden_when_still_and_in_full_screen_back_when_moved(self):
        x11_only(self)
        run = self.start()
        win = self.rig.find_window()
        display = self.rig.env["DISPLAY"]
        self.rig.xdotool("mousemove", "--window", win, "100", "100")
        self.assertTrue(pointer_drawn(display), "the pointer is hidden as soon as it is over the window")
        # Hidden 2 s after it stopped, not before.
        self.eventually(lambda: self.assertFalse(pointer_drawn(display)), 5)
        self.rig.xdotool("mousemove", "--window", win, "120", "110")
        self.eventually(lambda: self.assertTrue(pointer_drawn(display)), 2)
        # Full screen hides it at once.
        self.rig.send_key(win, "alt+Return")
        self.wait_size(win, (1024, 768))
        self.eventually(lambda: self.assertFalse(pointer_drawn(display)), 1.5)
        self.rig.xdotool("mousemove", "300", "300")
        self.eventually(lambda: self.assertTrue(pointer_drawn(display)), 2)
        self.end(run, win)


class ModeKeys(Base):

    @needs_rig
    def test_ctrl_2_and_ctrl_0_draw_as_a_fresh_run_of_that_mode(self):
        ellipse = self.reference(["-e"])
        outlined = self.reference(["-e", "-f0"])
        self.assertNotEqual(ellipse, outlined)
        run = self.start(["-r", "--speed=6000"])
        win = self.rig.find_window()
        self.eventually(lambda: self.assertEqual(self.rig.title(win), "Tonscape %s Rectangle %s 6,000 figures/s"
                                                 % (EM, EM)))
        rectangle = self.steady_picture(win)
        self.assertEqual(rectangle[100][160], COLOUR_56)
        self.rig.send_key(win, "ctrl+2")
        self.eventually(lambda: self.assertEqual(self.rig.title(win), "Tonscape %s Ellipse %s 6,000 figures/s"
                                                 % (EM, EM)))
        self.eventually(lambda: self.assertEqual(differences(self.steady_picture(win), ellipse), (0, [])))
        self.rig.send_key(win, "ctrl+0")
        self.eventually(lambda: self.assertEqual(differences(self.steady_picture(win), outlined), (0, [])))
        self.rig.send_key(win, "ctrl+0")
        self.eventually(lambda: self.assertEqual(differences(self.steady_picture(win), ellipse), (0, [])))
        for key, name in (("ctrl+3", "Grafitti"), ("ctrl+4", "Concrete Jungle"), ("ctrl+1", "Rectangle")):
            self.rig.send_key(win, key)
            self.eventually(lambda: self.assertEqual(self.rig.title(win), "Tonscape %s %s %s 6,000 figures/s"
                                                     % (EM, name, EM)))
        self.eventually(lambda: self.assertEqual(differences(self.steady_picture(win), rectangle), (0, [])))
        self.assertTrue(run.alive())
        # One window all along, and one banner at the end.
        self.assertEqual(self.rig.windows(), [win])
        self.end(run, win)
        self.assertEqual(run.stderr, b"")


class Screenshot(Base):
    screen = "1920x1080x24"   # room for a 1280 x 960 window

    @needs_rig
    def test_ctrl_f5_saves_the_picture_and_its_scaled_view(self):
        pictures = os.path.join(self.rig.dir, "home", "Bilder")
        os.makedirs(pictures)
        config = os.path.join(self.rig.dir, "home", ".config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_PICTURES_DIR="$HOME/Bilder"\n')
        run = self.start(["-e", "--window=1280x960"], hold_stderr=False)
        win = self.rig.find_window()
        self.wait_size(win, (1280, 960))
        shown = self.steady_picture(win)
        self.rig.send_key(win, "ctrl+F5")
        # The line comes once both files are complete; till then a hidden temporary file may be there.
        self.eventually(lambda: self.assertIn(b"Tonscape: saved the picture as " + pictures.encode(), run.stderr))
        names = sorted(os.listdir(pictures))
        self.assertEqual(len(names), 2, names)
        self.assertRegex(names[0], r"^tonscape-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-1280x960\.png$")
        self.assertEqual(names[1], names[0].replace("-1280x960", ""))

        def read(name):
            return read_png(os.path.join(pictures, name))

        w, h, small = read(names[1])
        self.assertEqual((w, h), (320, 200))
        self.assertEqual(differences(small, shown), (0, []))
        w, h, large = read(names[0])
        self.assertEqual((w, h), (1280, 960))
        _, _, window = self.rig.screenshot(win)
        self.assertEqual(differences(large, window), (0, []))
        self.assertTrue(run.alive(), "Ctrl+F5 ended the run")
        self.end(run, win)


def video_frames(path, w, h):
    """The video's frames as rows of (r, g, b), in order."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    size = w * h * 3
    frames = []
    for at in range(0, len(raw) - size + 1, size):
        data = raw[at:at + size]
        frames.append([[tuple(data[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)] for y in range(h)])
    return frames


def sound_track(path):
    """The video's sound as 16-bit stereo samples, and its length in seconds
    as the container says it."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "2", "-ar",
                          "48000", "-"], capture_output=True, check=True).stdout
    return array.array("h", raw)


class Record(Base):

    def probe(self, path):
        out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,width,height,r_frame_rate",
                              "-of", "json", path], capture_output=True, text=True, check=True).stdout
        return json.loads(out)["streams"]

    @needs_rig
    def test_an_mkv_holds_the_live_frames_and_the_captured_sound(self):
        out = os.path.join(self.rig.dir, "live.mkv")
        run = self.start(["--record=" + out, "--size=640x480", "--fps=30"], hold_stderr=False)
        win = self.rig.find_window()
        self.wait_size(win, (640, 480))
        self.eventually(lambda: self.assertIn("\u25cf REC", self.rig.title(win)))
        opened = time.monotonic()
        time.sleep(1.5)
        _, _, shown = self.rig.screenshot(win)
        time.sleep(1.5)
        seconds = time.monotonic() - opened
        self.rig.send_key(win)
        self.assertEqual(run.wait_exit(30), 0, run.stderr)
        self.assertEqual(run.stdout, BANNER)
        # Complete, in place, and nothing else beside it.
        self.assertEqual([n for n in os.listdir(self.rig.dir) if n.startswith(".live")], [])
        lines = run.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^Tonscape: wrote %s \([0-9.]+ MB\): 0:0\d\.\d of the run, \d+ frames of "
                         r"640x480 at 30 fps, H.264 lossless RGB, FLAC[^;]*; \d+ frames? repeated" % out)
        streams = self.probe(out)
        self.assertEqual([s["codec_type"] for s in streams], ["video", "audio"])
        frames = video_frames(out, 640, 480)
        # As long as the run (the window opened a moment before it was seen).
        self.assertGreater(len(frames), 30 * (seconds - 0.5))
        self.assertLess(len(frames), 30 * (seconds + 1.5))
        # Frame 0 is the screen as the mode was entered; from the first
        # second on, the picture the window showed, pixel for pixel.
        self.assertEqual({p for row in frames[0] for p in row}, {BACKGROUND})
        for n in range(30, len(frames), 10):
            self.assertEqual(differences(frames[n], shown), (0, []), "frame %d" % n)
        # The sound: the level as captured, 72 x 256 in both channels, as
        # long as the pictures within a frame.
        sound = sound_track(out)
        self.assertLess(abs(len(sound) / 2 / 48000 - len(frames) / 30), 1 / 30 + 0.03)
        level = sum(1 for s in sound if s == 72 * 256)
        self.assertGreater(level, 0.9 * len(sound))

    @needs_rig
    def test_an_encoder_behind_repeats_frames_and_keeps_the_rate(self):
        # 240 lossless frames a second of 3840 x 2160 are more than the
        # encoder keeps up with: frames repeat, and the file still has one
        # every 1/240 s, with its sound as long.
        out = os.path.join(self.rig.dir, "fast.mkv")
        run = self.start(["-e", "--record=" + out, "--size=3840x2160", "--fps=240"], hold_stderr=False)
        win = self.rig.find_window()
        opened = time.monotonic()
        time.sleep(2.0)
        seconds = time.monotonic() - opened
        self.rig.send_key(win)
        self.assertEqual(run.wait_exit(120), 0, run.stderr)
        summary = run.stderr.decode()
        repeated = int(summary.rsplit("; ", 1)[1].split()[0].replace(",", ""))
        self.assertGreater(repeated, 0, summary)
        frames = int(subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                     "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", out],
                                    capture_output=True, text=True, check=True).stdout)
        self.assertGreater(frames, 240 * (seconds - 0.5), summary)
        self.assertLess(frames, 240 * (seconds + 1.5), summary)
        self.assertIn(" %s frames of 3840x2160 at 240 fps" % "{:,}".format(frames), summary)
        sound = sound_track(out)
        self.assertLess(abs(len(sound) / 2 / 48000 - frames / 240), 1 / 240 + 0.03)

    @needs_rig
    def test_a_fault_or_a_second_request_leaves_no_unfinished_file(self):
        # SIGQUIT is a fault's end; two SIGTERMs more than a second apart
        # end the process the signal's own way, while the encoder drains.
        for signals in ((signal.SIGQUIT,), (signal.SIGTERM, signal.SIGTERM)):
            with self.subTest(signals=signals):
                folder = os.path.join(self.rig.dir, "out-%d" % signals[0])
                os.makedirs(folder)
                out = os.path.join(folder, "cut.mp4")
                run = self.start(["--record=" + out, "--size=4k", "--fps=240"])
                self.rig.find_window()
                time.sleep(1.0)
                for n, sig in enumerate(signals):
                    if n:
                        time.sleep(1.2)
                    run.signal(sig)
                status = run.wait_exit(60)
                self.assertEqual(status, -signals[0], run.stderr)
                self.assertEqual(os.listdir(folder), [])

    @needs_rig
    def test_the_recording_goes_on_across_a_mode_key(self):
        out = os.path.join(self.rig.dir, "modes.mkv")
        run = self.start(["--record=" + out, "--size=320x240", "--fps=30"])
        win = self.rig.find_window()
        time.sleep(1.5)
        self.rig.send_key(win, "ctrl+2")
        self.eventually(lambda: self.assertIn("Ellipse", self.rig.title(win)))
        time.sleep(1.5)
        self.rig.send_key(win)
        self.assertEqual(run.wait_exit(30), 0, run.stderr)
        self.assertEqual(run.stdout, BANNER)
        # One file, its frames on through the switch: the rectangle a
        # second in, the ellipse at the end, and each steady in between.
        frames = video_frames(out, 320, 240)
        self.assertGreater(len(frames), 30 * 2.5)
        rectangle, ellipse = frames[30], frames[-1]
        self.assertEqual(rectangle[120][160], COLOUR_56)
        self.assertNotEqual(ellipse, rectangle)
        switch = next(n for n in range(30, len(frames)) if frames[n] != rectangle)
        self.assertTrue(all(f == ellipse for f in frames[switch + 1:]), "one switch, then the ellipse")

    @needs_rig
    def test_ctrl_shift_f5_records_into_the_videos_folder_and_the_run_goes_on(self):
        videos = os.path.join(self.rig.dir, "videos")
        os.makedirs(videos)
        run = self.start([], env={"XDG_VIDEOS_DIR": videos}, hold_stderr=False)
        win = self.rig.find_window()
        title = "Tonscape %s Rectangle %s 3,000 figures/s" % (EM, EM)
        self.eventually(lambda: self.assertEqual(self.rig.title(win), title))
        self.rig.send_key(win, "ctrl+shift+F5")
        self.eventually(lambda: self.assertEqual(self.rig.title(win), title + " %s \u25cf REC" % EM))
        time.sleep(1.5)
        self.rig.send_key(win, "ctrl+shift+F5")
        self.eventually(lambda: self.assertEqual(self.rig.title(win), title))
        self.eventually(lambda: self.assertIn(b"Tonscape: wrote " + videos.encode(), run.stderr))
        names = os.listdir(videos)
        self.assertEqual(len(names), 1, names)
        self.assertRegex(names[0], r"^tonscape-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.mp4$")
        streams = self.probe(os.path.join(videos, names[0]))
        self.assertEqual([(s["codec_type"], s.get("width"), s.get("r_frame_rate")) for s in streams],
                         [("video", 1440, "60/1"), ("audio", None, "0/0")])
        self.assertTrue(run.alive(), "the key ended the run")
        self.end(run, win)


class RecordSync(Base):
    level = None   # the live player's, switched in the run

    @needs_rig
    def test_the_sound_is_in_sync_with_the_pictures_within_a_frame(self):
        player = rigmod.LivePlayer(self.rig.env, 128)
        self.addCleanup(player.close)
        out = os.path.join(self.rig.dir, "sync.mkv")
        run = self.start(["--record=" + out, "--size=320x240", "--fps=30"])
        win = self.rig.find_window()
        time.sleep(rigmod.WARM_UP_SECONDS)
        player.switch(200)
        time.sleep(1.5)
        self.rig.send_key(win)
        self.assertEqual(run.wait_exit(30), 0, run.stderr)
        # The first frame showing the loud level's rectangle (its centre in
        # colour 56), and the track's first sample of it (72 x 256).
        frames = video_frames(out, 320, 240)
        loud_frame = next(n for n, f in enumerate(frames) if f[120][160] == COLOUR_56)
        sound = sound_track(out)
        loud_sample = next(i for i in range(0, len(sound), 2) if sound[i] == 72 * 256) // 2
        self.assertLess(abs(loud_frame / 30 - loud_sample / 48000), 1 / 30 + 0.005,
                        "frame %d, sample %d" % (loud_frame, loud_sample))


    @needs_rig
    def test_a_sound_files_own_samples_make_the_track(self):
        samples = rigmod.voice(20)
        song = self.rig.wav("song", samples)
        out = os.path.join(self.rig.dir, "song.mkv")
        run = self.start(["--input=" + song, "--record=" + out, "--size=320x240", "--fps=30"])
        win = self.rig.find_window()
        time.sleep(4.0)
        self.rig.send_key(win)
        self.assertEqual(run.wait_exit(30), 0, run.stderr)
        frames = len(video_frames(out, 320, 240))
        sound = sound_track(out)
        self.assertEqual(len(sound) // 2, frames * 48000 // 30)
        # Once the sound server plays the file (its stream starts within a
        # second or two), its own samples as 16 bits: the track's last two
        # seconds are one stretch of them, in both channels.
        self.assertEqual(sound[0::2], sound[1::2])
        track = array.array("h", sound[0::2]).tobytes()
        whole = array.array("h", ((s - 128) * 256 for s in samples)).tobytes()
        self.assertGreaterEqual(whole.find(track[-2 * 48000 * 2:]), 0, "the sound is no stretch of the file")


class Gain(Base):
    level = 130   # 2 steps from silence: 512 in 16 bits

    @needs_rig
    def test_plus_12_draws_as_the_level_12_db_louder(self):
        # 512 x 10^(12/20) is 2038: the reading 135, as the level 135 reads.
        gained = self.reference(["--gain=+12"])
        quiet = self.reference([])
        self.assertNotEqual(gained, quiet)
        rigmod.stop_process(self.player)
        self.rig.play(self.rig.wav("louder", constant(135, 60)))
        self.rig.warm_up()
        louder = self.reference([])
        self.assertEqual(differences(gained, louder), (0, []))


class AutoGain(Base):
    level = None

    def setUp(self):
        self.rig = Rig(window_manager=False)
        self.rig.__enter__()
        self.addCleanup(self.rig.stop)
        # A tone two steps of the 8-bit scale high: -39 dBFS RMS.
        self.rig.play(self.rig.wav("quiet", tone(60, amplitude=2)))
        self.rig.warm_up()

    def widest(self, picture):
        """How far from the centre column anything is drawn."""
        xs = [x for row in picture for x, p in enumerate(row) if p != BACKGROUND]
        return max(abs(x - 160) for x in xs) if xs else 0

    @needs_rig
    def test_auto_makes_quiet_music_draw_as_loud_music_does(self):
        run = self.start(["-r", "-f0"])
        win = self.rig.find_window()
        time.sleep(3.0)
        plain = self.widest(self.rig.picture(win))
        self.end(run, win)
        self.rig.wait_no_window()
        run = self.start(["-r", "-f0", "--gain=auto"])
        win = self.rig.find_window()
        # Within 3 s the tone reads at -12 dBFS RMS: its peaks 45 steps from
        # silence, rectangles 45 pixels out, where the plain run stays within
        # its 2 steps of the centre.
        time.sleep(3.0)
        self.eventually(lambda: self.assertGreater(self.widest(self.rig.picture(win)), 35), 5)
        self.assertLessEqual(plain, 3)
        self.end(run, win)


if __name__ == "__main__":
    sys.exit(rigmod.run_named_test(sys.modules[__name__], sys.argv))
