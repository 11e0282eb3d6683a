"""End-to-end tests of what a person sees of the display: frames at the
display's rate whatever the window's size, the sound on screen within a
frame or two, a lean process, and an ending that always comes the normal way.

The figures here are checked with margins for a loaded two-core machine;
`make bench` reports them exactly (scripts/bench.sh runs this file with
--report; --cost reports what every mode costs on Xvfb, alone). Run one test by name, as ctest does:

    TONSCAPE_BIN=... TONSCAPE_FRAME_WATCH=... python3 test_display.py FrameRate.test_default_size
"""

import os
import shutil
import signal
import statistics
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig as rigmod  # noqa: E402
from rig import BANNER, LivePlayer, Rig, constant, loud_master, music, tone, white_noise  # noqa: E402

WATCH = os.environ.get("TONSCAPE_FRAME_WATCH")
FIGURE_PROBE = os.environ.get("TONSCAPE_FIGURE_PROBE")
# Its twin for a Wayland compositor, through its screen copies.
WL_WATCH = os.environ.get("TONSCAPE_WL_WATCH")
# Palette entry 56, (31, 31, 63) in 6-bit values: the centre at level 200.
COLOUR_56 = "7d7dff"
# The figures of each rig's kind, for the benchmark's table.
REPORT = {}
GOALS = []   # one line each, for the benchmark's report


def watcher(kind=None):
    return WL_WATCH if rigmod.KINDS[kind or rigmod.KIND]["display"] == "sway" else WATCH


def needs_rig(test):
    missing = rigmod.missing_tools()
    if missing or not watcher():
        return unittest.skip("rig tools missing: " + " ".join(missing or ["the frame watcher"]))(test)
    return test


def report(name, value):
    REPORT.setdefault(rigmod.KIND, {})[name] = value


def watch_command(rig, mode, win, x, y, *rest):
    return rig.watch_command(watcher(rig.kind), mode, win, x, y, *rest)


def watch(rig, mode, win, x, y, *rest):
    return subprocess.run(watch_command(rig, mode, win, x, y, *rest), env=rig.env, capture_output=True,
                          text=True, timeout=60).stdout.split()


def window_centre(rig, win):
    w, h = rig.window_size(win)
    return w // 2, h // 2


class FrameRate(unittest.TestCase):
    """Frames a second, counted from the window's centre pixel while a tone
    plays (each figure at the centre has another colour, so every frame
    differs there). The aim is the display's rate (60); the test asks for
    less, for a loaded machine."""

    CASES = [
        # name, X screen, window size (None: the default), frames/s asked
        ("default_size", "1920x1080x24", None, 25),
        ("1440x1080", "1920x1080x24", (1440, 1080), 25),
        ("full_screen_3840x2160", "3840x2160x24", (3840, 2160), 12),
    ]
    # Other rigs: the default size only, through the compositor's screen
    # copies, which see each of its frames (60 a second, fewer when the
    # machine is loaded): at least two of its three frames are new pictures
    # of ours, so that a program that misses every other frame fails. Seen:
    # 0.98 alone, 0.87-0.95 on two cores beside two busy processes, about
    # 0.79 with three suites at once beside those. The renderer on Mesa's
    # software GL, standing in for a GPU, as the X11 sizes (on two loaded
    # cores its 36 threads make some 45).
    OTHER_CASES = [("default_size", "1920x1080x24", None, None)]
    SHARE_OF_COMPOSITOR_FRAMES = 2 / 3
    RENDERER_CASES = [("default_size", "1920x1080x24", None, 25)]

    def cases(self):
        if rigmod.KIND == "x11":
            return self.CASES
        return self.RENDERER_CASES if "SDL_RENDER_DRIVER" in rigmod.KINDS[rigmod.KIND]["program_env"] \
            else self.OTHER_CASES

    def measure(self, screen, size):
        with Rig(screen=screen) as rig:
            rig.play(rig.wav("tone", tone(30)))
            rig.warm_up()
            run = rig.start_program(["-r"], hold_stdout=False)
            try:
                win = rig.find_window()
                if size:
                    rig.resize(win, *size)
                time.sleep(1.0)
                x, y = window_centre(rig, win)
                out = watch(rig, "count", win, x, y, 3)
                self.assertEqual(out[:1], ["changes"], "the frame watcher failed")
                changes, polls, seconds = int(out[1]), int(out[3]), float(out[5])
                rig.send_key(win)
                self.assertEqual(run.wait_exit(10), 0)
                return changes / seconds, polls / seconds
            finally:
                run.close()

    @needs_rig
    def test_frames_at_each_size(self):
        for name, screen, size, least in self.cases():
            with self.subTest(name):
                rate, polls = self.measure(screen, size)
                report("frames/s " + name, rate)
                if least is None:
                    # Each poll is one of the compositor's frames.
                    least = polls * self.SHARE_OF_COMPOSITOR_FRAMES
                    self.assertGreater(polls, 20, "the compositor's frames a second")
                self.assertGreaterEqual(rate, least, "%s: %.1f frames a second (of the compositor's %.1f)"
                                        % (name, rate, polls))


class Latency(unittest.TestCase):
    """From the first loud sample handed to the sound server to the first
    window pixel that shows it: Rectangle mode, silence, then the steady
    level 200 (the centre turns colour 56)."""

    RUNS = int(os.environ.get("TONSCAPE_LATENCY_RUNS", "4"))

    @needs_rig
    def test_sound_to_picture(self):
        times = []
        with Rig() as rig:
            player = LivePlayer(rig.env, 128)
            try:
                rig.warm_up()
                for _ in range(self.RUNS):
                    player.switch(128)
                    run = rig.start_program(["-r"], hold_stdout=False)
                    try:
                        win = rig.find_window()
                        time.sleep(0.7)
                        x, y = window_centre(rig, win)
                        looking = subprocess.Popen(watch_command(rig, "until", win, x, y, COLOUR_56, 5),
                                                   env=rig.env, stdout=subprocess.PIPE, text=True)
                        self.assertEqual(looking.stdout.readline().strip(), "watching")
                        time.sleep(0.2)
                        loud = player.switch(200)
                        out = looking.stdout.read().split()
                        looking.wait()
                        self.assertEqual(out[0], "seen", "the loud level never showed")
                        times.append((int(out[1]) - loud) / 1e6)
                        rig.send_key(win)
                        self.assertEqual(run.wait_exit(10), 0)
                    finally:
                        run.close()
            finally:
                player.close()
        report("latency median ms", statistics.median(times))
        report("latency worst ms", max(times))
        if rigmod.KIND == "x11":
            # The goals are Xvfb's; a compositor's screen copies add its composition.
            GOALS.append("sound to picture: median %.1f ms, goal <= 40: %s; worst %.1f ms, goal <= 70: %s"
                         % (statistics.median(times), "met" if statistics.median(times) <= 40 else "NOT met",
                            max(times), "met" if max(times) <= 70 else "NOT met"))
        self.assertLessEqual(statistics.median(times), 80, "latencies (ms): %r" % times)
        self.assertLessEqual(max(times), 250, "latencies (ms): %r" % times)


class StartUp(unittest.TestCase):
    """The first frame as soon as the window shows, and the picture of the
    sound soon after the start: level 200 playing, Rectangle mode."""

    @needs_rig
    def test_first_frame_and_first_picture_of_the_sound(self):
        if rigmod.KINDS[rigmod.KIND]["display"] != "xvfb":
            self.skipTest("the first frame is watched through an X server (frame_watch start)")
        with Rig() as rig:
            player = LivePlayer(rig.env, 200)
            try:
                rig.warm_up()
                watcher = subprocess.Popen([WATCH, "start", COLOUR_56, "10"], env=rig.env,
                                           stdout=subprocess.PIPE, text=True)
                started = time.monotonic_ns()
                run = rig.start_program(["-r"], hold_stdout=False)
                try:
                    out = watcher.communicate(timeout=20)[0].split()
                    mapped, frame, seen = int(out[1]), int(out[3]), int(out[5])
                    self.assertTrue(mapped and frame and seen, "never came: %r" % out)
                    report("first frame after mapping ms", (frame - mapped) / 1e6)
                    report("sound on screen after start ms", (seen - started) / 1e6)
                    self.assertLess((frame - mapped) / 1e6, 250)
                    self.assertLess((seen - started) / 1e6, 1500)
                    run.proc.send_signal(signal.SIGTERM)
                    self.assertEqual(run.wait_exit(10), 0)
                finally:
                    run.close()
            finally:
                player.close()


class Ending(unittest.TestCase):
    """However the end is asked for, it comes the normal way: the banner and
    status 0."""

    @needs_rig
    def test_timeout_preserving_status_ends_normally_every_time(self):
        # timeout(1) sends SIGTERM to the program and to its process group at
        # once: two copies of one request.
        with Rig() as rig:
            rig.play(rig.wav("tone", tone(40)))
            rig.warm_up()
            for i in range(5):
                r = subprocess.run(["timeout", "--preserve-status", "2", os.environ["TONSCAPE_BIN"], "-j"],
                                   env=rig.env, capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
                self.assertEqual((r.returncode, r.stdout), (0, BANNER), "run %d: %r" % (i, r.stderr))

    @needs_rig
    def test_signals_arriving_together_are_one_request(self):
        with Rig() as rig:
            rig.play(rig.wav("tone", tone(40)))
            rig.warm_up()
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(sig.name):
                    run = rig.start_program(["-g"], hold_stdout=False)
                    try:
                        rig.find_window()
                        for _ in range(3):
                            run.proc.send_signal(sig)
                        self.assertEqual(run.wait_exit(10), 0)
                        self.assertEqual(run.stdout, BANNER)
                    finally:
                        run.close()


class Lean(unittest.TestCase):
    """A display without a GPU: few threads, little memory, and on any rig
    but Xvfb's the processor share of the same binary on Xvfb, measured in
    the same run (Ellipse mode at the default speed)."""

    def measure(self, kind):
        with Rig(kind=kind) as rig:
            rig.play(rig.wav("tone", tone(30)))
            rig.warm_up()
            run = rig.start_program(["-e"], hold_stdout=False)
            try:
                win = rig.find_window()
                time.sleep(2)
                share = rigmod.cpu_share(run.proc.pid, 4.0)
                status = dict(line.split(":", 1) for line in open("/proc/%d/status" % run.proc.pid))
                rig.send_key(win)
                self.assertEqual(run.wait_exit(10), 0)
                return int(status["Threads"]), int(status["VmRSS"].split()[0]) / 1024, share
            finally:
                run.close()

    @needs_rig
    def test_threads_and_resident_memory_while_drawing(self):
        threads, rss_mib, share = self.measure(rigmod.KIND)
        report("threads", threads)
        report("resident MiB", rss_mib)
        report("CPU % of a core", 100 * share)
        if rigmod.KIND != "x11":
            xvfb = self.measure("x11")[2]
            report("CPU points above Xvfb's", 100 * (share - xvfb))
        if rigmod.KINDS[rigmod.KIND]["program_env"]:
            return   # a path the user forces: its cost is measured, not bounded
        if rigmod.KIND != "x11":
            # The goal is 2 points (make bench); a loaded machine gets more.
            self.assertLess(share, xvfb + 0.06, "share of a core: %.3f, on Xvfb %.3f" % (share, xvfb))
        self.assertLessEqual(threads, 8)
        self.assertLessEqual(rss_mib, 64)


class WholeFigures(unittest.TestCase):
    """Every frame shows whole figures, never one cut off part-way. In
    Rectangle and Ellipse modes every figure is centred, so a frame of whole
    figures is symmetric about the screen's centre, and one taken inside a
    figure (a fill stopped some rows short) is not: 200 frames each, music
    playing, at the default speed and unpaced. Unpaced, the program runs as
    the figure probe (the platform built with its figure counter), which also
    counts frames handed over while a figure was being drawn."""

    FRAMES = 200
    CASES = [
        ("rectangle", ["-r"]),
        ("ellipse", ["-e"]),
        ("rectangle unpaced", ["-r", "--speed=max"]),
        ("ellipse unpaced", ["-e", "--speed=max"]),
    ]

    @needs_rig
    def test_every_frame_is_symmetric_at_the_default_speed_and_unpaced(self):
        if rigmod.KINDS[rigmod.KIND]["display"] != "xvfb":
            self.skipTest("the frames are read through an X server (frame_watch whole)")
        with Rig() as rig:
            rig.play(rig.wav("music", music(60)))
            rig.warm_up()
            for name, args in self.CASES:
                with self.subTest(name):
                    probe = FIGURE_PROBE if "--speed=max" in args else None
                    report = os.path.join(rig.dir, "figures")
                    run = rig.start_program([report, *args] if probe else args, program=probe,
                                            hold_stdout=False)
                    try:
                        win = rig.find_window()
                        time.sleep(0.5)
                        xs, ys = rig.centres(*rig.window_size(win))
                        centres = " ".join(map(str, xs + ys))
                        out = subprocess.run([WATCH, "whole", win, str(self.FRAMES), "30"], env=rig.env,
                                             input=centres, capture_output=True, text=True,
                                             timeout=60).stdout.split()
                        frames, asymmetric = int(out[1]), int(out[3])
                        self.assertGreaterEqual(frames, self.FRAMES, "frames seen: %r" % out)
                        self.assertEqual(asymmetric, 0, "frames with a figure cut off: %r" % out)
                        if probe:
                            self.assertEqual(rigmod.figure_report(report)[2], 0,
                                             "frames handed over inside a figure")
                        rig.send_key(win)
                        self.assertEqual(run.wait_exit(10), 0)
                    finally:
                        # A case that failed leaves no window for the next.
                        rigmod.stop_process(run.proc)
                        run.close()


class Cost(unittest.TestCase):
    """What the whole process costs at the default speed in a 1280 x 960
    window on Xvfb (no GPU: our own scaler writes the pixels shown): the
    share of one core of every thread together, and per thread, and how
    often the machine thread goes to sleep (its wakes; a frame is 1/60 s).
    The tests ask, with margins for a loaded machine, that silence costs
    almost nothing and that Concrete Jungle on full-scale noise (a pass
    that draws nothing now and then) sleeps as it does on music; `make
    bench` reports every mode over 20 s of music, and Concrete Jungle on
    noise and on a loud master."""

    SECONDS = float(os.environ.get("TONSCAPE_COST_SECONDS", "4"))
    MODES = [
        ("rectangle filled", ["-r"]),
        ("rectangle outlined", ["-r", "-f0"]),
        ("ellipse filled", ["-e"]),
        ("ellipse outlined", ["-e", "-f0"]),
        ("grafitti", ["-g"]),
        ("concrete jungle", ["-j"]),
    ]
    _music = None

    @classmethod
    def music(cls):
        if cls._music is None:
            cls._music = music(cls.SECONDS + 15)
        return cls._music

    def measure(self, args, samples):
        """{thread group: (share of a core, sleeps a second)}: the groups
        are main (frames), machine, capture (SDL's audio thread), other."""
        with Rig(screen="1920x1080x24") as rig:
            rig.play(rig.wav("signal", samples))
            rig.warm_up()
            run = rig.start_program(args, hold_stdout=False)
            try:
                win = rig.find_window()
                rig.resize(win, 1280, 960)
                time.sleep(1.0)
                pid = run.proc.pid
                t0, before = time.monotonic(), rigmod.thread_usage(pid)
                time.sleep(self.SECONDS)
                t1, after = time.monotonic(), rigmod.thread_usage(pid)
                rig.send_key(win)
                self.assertEqual(run.wait_exit(10), 0)
            finally:
                run.close()
        # The machine thread is named so (the first of that name: the threads
        # it starts inherit it); in a build that does not name it, it is the
        # one of the program's own threads that sleeps most.
        machine = sorted(tid for tid, (name, _, _) in after.items() if name == "machine")[:1]
        if not machine:
            own = [tid for tid in after if tid != pid and after[tid][0] == after[pid][0]]
            machine = sorted(own, key=lambda tid: after[tid][2] - before.get(tid, after[tid])[2])[-1:]
        groups = {"all": [0.0, 0.0]}
        for tid, (name, cpu, sleeps) in after.items():
            _, cpu0, sleeps0 = before.get(tid, (name, 0.0, 0))
            group = ("main" if tid == pid else "machine" if tid in machine
                     else "capture" if name.startswith("SDLAudio") else "other")
            for g in (group, "all"):
                entry = groups.setdefault(g, [0.0, 0.0])
                entry[0] += (cpu - cpu0) / (t1 - t0)
                entry[1] += (sleeps - sleeps0) / (t1 - t0)
        return groups

    # The goals, in per cent of a core, of the whole process.
    GOALS = {"rectangle filled": 4, "rectangle outlined": 4, "ellipse filled": 4, "ellipse outlined": 4,
             "grafitti": 8, "concrete jungle": 8, "concrete jungle, noise": 8, "concrete jungle, loud master": 8,
             "silence, rectangle": 2.5}
    # Sounds on which some of Concrete Jungle's passes draw nothing.
    EMPTY_PASSES = {"concrete jungle, noise": white_noise, "concrete jungle, loud master": loud_master}

    def record(self, name, groups):
        share = 100 * groups["all"][0]
        if name in self.GOALS:
            GOALS.append("%s: %.1f %% of a core, goal <= %g %%: %s"
                         % (name, share, self.GOALS[name], "met" if share <= self.GOALS[name] else "NOT met"))
        report("cost %s %% of a core" % name, share)
        for g in ("main", "machine", "capture"):
            report("  %s %s %%" % (name, g), 100 * groups.get(g, (0.0, 0.0))[0])
        report("  %s machine wakes/s" % name, groups.get("machine", (0.0, 0.0))[1])

    def report_every_mode(self):
        for name, args in self.MODES:
            self.record(name, self.measure(args, self.music()))
        for name, sound in self.EMPTY_PASSES.items():
            self.record(name, self.measure(["-j"], sound(self.SECONDS + 15)))
        self.record("silence, rectangle", self.measure(["-r"], constant(128, self.SECONDS + 15)))
        # The machine's wakes at paced speeds from the slowest to the top (the
        # display's 60 frames a second: at most 120).
        for speed in (100, 3000, 100000, 10000000, 100000000):
            wakes = self.measure(["-r", "--speed=%d" % speed], self.music()).get("machine", (0.0, 0.0))[1]
            report("machine wakes/s at --speed=%d" % speed, wakes)
            GOALS.append("the machine at --speed=%d: %.1f wakes a second, goal <= 120: %s"
                         % (speed, wakes, "met" if wakes <= 120 else "NOT met"))

    @needs_rig
    def test_silence_costs_almost_nothing(self):
        if rigmod.KINDS[rigmod.KIND]["display"] != "xvfb":
            self.skipTest("the cost is measured on Xvfb")
        groups = self.measure(["-r"], constant(128, self.SECONDS + 15))
        self.record("silence, rectangle", groups)
        self.assertLess(groups["all"][0], 0.05, "share of one core in silence: %r" % groups)

    @needs_rig
    def test_jungle_on_noise_sleeps_as_on_music(self):
        if rigmod.KINDS[rigmod.KIND]["display"] != "xvfb":
            self.skipTest("the cost is measured on Xvfb")
        groups = self.measure(["-j"], white_noise(self.SECONDS + 15))
        self.record("concrete jungle, noise", groups)
        # A machine thread that spins on a moment that never passes takes
        # most of a core; one that keeps its time wakes once a frame.
        self.assertLess(groups["machine"][0], 0.10, "the machine thread's share of one core: %r" % groups)
        self.assertLess(groups["all"][0], 0.20, "share of one core: %r" % groups)


class RecordingCost(unittest.TestCase):
    """The live cost while recording (--record, the default 1440 x 1080 at
    60 fps, .mp4) on two cores (the program pinned to them): the frames the
    window shows a second, the share of a core, and the frames the
    recording repeated because its encoder was behind. The goal: the window
    at the display's rate and no frame repeated, in Rectangle and Ellipse
    mode."""

    SECONDS = float(os.environ.get("TONSCAPE_COST_SECONDS", "4"))

    def measure(self, args):
        with Rig(screen="1920x1080x24") as rig:
            rig.play(rig.wav("tone", tone(self.SECONDS + 15)))
            rig.warm_up()
            out = os.path.join(rig.dir, "live.mp4")
            run = rig.start_program(["-c", "0,1", os.environ["TONSCAPE_BIN"], *args, "--record=" + out],
                                    program=shutil.which("taskset"), hold_stdout=False)
            try:
                win = rig.find_window()
                time.sleep(1.0)
                pid = run.proc.pid
                t0, before = time.monotonic(), rigmod.thread_usage(pid)
                x, y = window_centre(rig, win)
                counted = watch(rig, "count", win, x, y, self.SECONDS)
                t1, after = time.monotonic(), rigmod.thread_usage(pid)
                rig.send_key(win)
                self.assertEqual(run.wait_exit(60), 0, run.stderr)
            finally:
                run.close()
        share = sum(cpu - before.get(tid, (name, 0.0, 0))[1] for tid, (name, cpu, _) in after.items()) / (t1 - t0)
        rate = int(counted[1]) / float(counted[5])
        summary = run.stderr.decode()
        repeated = int(summary.rsplit("; ", 1)[1].split()[0].replace(",", "")) if "repeated" in summary else -1
        return rate, share, repeated

    def report_recording(self):
        for name, args in (("rectangle", ["-r"]), ("ellipse", ["-e"])):
            rate, share, repeated = self.measure(args)
            report("recording %s frames/s" % name, rate)
            report("recording %s %% of a core" % name, 100 * share)
            report("recording %s frames repeated" % name, repeated)
            GOALS.append("recording 1440x1080 at 60 fps on 2 cores, %s: window at %.1f frames/s, %d frames repeated, "
                         "%.0f %% of a core; goal: the display's rate, none repeated: %s"
                         % (name, rate, repeated, 100 * share, "met" if rate >= 55 and repeated == 0 else "NOT met"))


def bench_report(kinds, cost_only=False):
    """The benchmark's run: every measurement in each kind of rig, then the
    figures side by side (cost_only: the cost of every mode on Xvfb alone)."""
    os.environ.setdefault("TONSCAPE_LATENCY_RUNS", "8")
    Latency.RUNS = int(os.environ["TONSCAPE_LATENCY_RUNS"])
    Cost.SECONDS = float(os.environ.get("TONSCAPE_COST_SECONDS", "20"))
    for kind in kinds:
        if rigmod.missing_tools(kind) or not watcher(kind):
            print("  %s: skipped, missing %s" % (kind, " ".join(rigmod.missing_tools(kind) or ["the watcher"])))
            continue
        rigmod.KIND = kind
        suite = unittest.TestSuite()
        if not cost_only:
            for case in (FrameRate("test_frames_at_each_size"), Latency("test_sound_to_picture"),
                         StartUp("test_first_frame_and_first_picture_of_the_sound"),
                         Lean("test_threads_and_resident_memory_while_drawing")):
                suite.addTest(case)
        if kind == "x11":
            suite.addTest(Cost("report_every_mode"))
            if shutil.which("taskset"):
                suite.addTest(RecordingCost("report_recording"))
        unittest.TextTestRunner(verbosity=1).run(suite)
    names = []
    for figures in REPORT.values():
        names += [n for n in figures if n not in names]
    print("  %-34s" % "" + "".join("%18s" % k for k in REPORT))
    for n in names:
        print("  %-34s" % n + "".join("%18s" % ("%.1f" % REPORT[k][n] if n in REPORT[k] else "-") for k in REPORT))
    for kind, figures in REPORT.items():
        above = figures.get("CPU points above Xvfb's")
        if above is not None:
            print("  %s: CPU within 2 points of Xvfb's: %s" % (kind, "met" if above <= 2 else "NOT met"))
    for line in GOALS:
        print("  " + line)


if __name__ == "__main__":
    if "--report" in sys.argv:
        bench_report(sys.argv[sys.argv.index("--report") + 1:] or ["x11"])
        sys.exit(0)
    if "--recording" in sys.argv:
        rigmod.KIND = "x11"
        unittest.TextTestRunner(verbosity=1).run(unittest.TestSuite([RecordingCost("report_recording")]))
        for line in GOALS:
            print("  " + line)
        sys.exit(0)
    if "--cost" in sys.argv:
        bench_report(["x11"], cost_only=True)
        sys.exit(0)
    sys.exit(rigmod.run_named_test(sys.modules[__name__], sys.argv))
