"""End-to-end tests of the sound input the command line names: --input=music
(the monitor of the default output, following it), a source by (a part of)
its name, --list-inputs, a sound file played and pictured in sync, raw PCM
from a FIFO or a pipe at real time, the hint when all is silent, and the
sound server restarted mid-run. In the rig TONSCAPE_RIG names (rig.py's
KINDS): Xvfb and PulseAudio unless set; the music and the restart also on
PipeWire (pipewire-pulse), with SDL's PipeWire driver too.

Each test brings up its own rig (rig.py). Rectangle mode, filled: at a
steady level L the centre of the window shows palette entry 256 - L, and
silence (128) a single dot of entry 128. Run one test by name:

    TONSCAPE_BIN=... TONSCAPE_PROBE=... python3 test_inputs.py Music.test_follows_the_default_output

Exit status 77 when the test was skipped (a tool of the rig is missing).
`--report` measures the file's sync over 8 runs for `make bench`.
"""

import os
import re
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig as rigmod  # noqa: E402
from rig import BANNER, RATE, SINK, MonitorProbe, constant  # noqa: E402
from test_e2e import Base, needs_rig  # noqa: E402

CENTRE = (160, 100)
REPORT = {}


def level_file(rig, name, pieces):
    """A WAV of steady levels: [(level, seconds), ...]."""
    return rig.wav(name, b"".join(constant(level, seconds) for level, seconds in pieces))


class InputBase(Base):
    """Sinks with steady levels playing, and the window's centre read."""

    # name, description, level; the null sink (SINK, "Null Output") is first.
    SINKS = ()
    # name, description, the sink it hears.
    MICS = ()
    LEVELS = {SINK: 200}

    def setUp(self):
        super().setUp()
        if not self.sound:
            return
        for name, description in self.SINKS:
            self.rig.add_sink(name, description)
        for name, description, sink in self.MICS:
            self.rig.add_mic(name, description, sink)
        self.start_players()
        self.palette = self.rig.palette()

    def start_players(self):
        for sink, level in self.LEVELS.items():
            self.rig.play(level_file(self.rig, "level-" + sink, [(level, 60)]), device=sink)
        self.rig.warm_up()

    def colour(self, level):
        return self.palette[256 - level]

    def centre(self, win):
        return self.rig.picture(win)[CENTRE[1]][CENTRE[0]]

    def wait_centre(self, win, level, timeout=10.0, seen=None, interval=0.2):
        """Until the centre shows the level, `interval` seconds between
        screen copies; how long that took (s). `seen` collects the colours
        it showed meanwhile."""
        t0 = time.monotonic()

        def shows():
            colour = self.centre(win)
            if seen is not None:
                seen.add(colour)
            self.assertEqual(colour, self.colour(level), self.diagnostics())
        self.eventually(shows, timeout, interval)
        return time.monotonic() - t0

    def lines(self, run=None):
        return (run or self.run_).stderr.decode(errors="replace").splitlines()

    def end_normally(self, win):
        self.rig.send_key(win)
        self.assert_window_gone_before_banner()


# ---------------------------------------------------------------- the music

class Music(InputBase):
    """--input=music hears what the default output plays, not the default
    source, and follows the default output when it changes (with SDL's
    PipeWire driver too, which lists no monitors: through pipewire-pulse)."""

    SINKS = (("other", "Headphones"),)
    LEVELS = {SINK: 200, "other": 230}

    def start_players(self):
        players = [self.rig.play(level_file(self.rig, "level-" + sink, [(level, 60)]), device=sink)
                   for sink, level in self.LEVELS.items()]
        # Each stays on its sink when the default output changes. Both on the
        # first sink, their sum clips: the picture is level 255's, not 200's.
        self.routes = list(zip(players, self.LEVELS))
        for player, sink in self.routes:
            self.rig.pin(player, sink)
        self.rig.wait_routed(self.routes)
        self.rig.pactl("set-default-source", "other.monitor")
        self.rig.warm_up()

    # A switch's sound in the picture within this, from the server's word on
    # the new default: 0.2 s, and room for a screen copy on a loaded machine.
    SWITCH_SECONDS = 0.6

    @needs_rig
    def test_follows_the_default_output(self):
        started = time.monotonic()
        self.start(["--input=music"])
        win = self.rig.find_window()
        self.wait_centre(win, 200)
        # There and back and there again: each switch straight from one
        # output's picture to the other's, never silence between, no word;
        # the last one when the run is older than the 8 s a source that
        # never delivers is given, which must not count from the start.
        for n, sink in enumerate(("other", SINK, "other")):
            with self.subTest(sink):
                while n == 2 and time.monotonic() - started < 9:
                    time.sleep(0.1)
                seen = set()
                self.rig.set_default_sink(sink)
                # Copies one after another, no pause between: the time is the
                # switch's and at most two copies', not the pause's.
                took = self.wait_centre(win, self.LEVELS[sink], seen=seen, interval=0)
                sys.stderr.write("music followed the new default output in %.2f s\n" % took)
                self.assertLess(took, self.SWITCH_SECONDS)
                self.assertEqual(seen - {self.colour(level) for level in self.LEVELS.values()}, set(),
                                 "colours between the two outputs' " + self.diagnostics())
                self.rig.wait_routed(self.routes)
        self.end_normally(win)
        self.assertEqual(self.run_.stderr, b"")


# ---------------------------------------------------------------- names

class Sources(InputBase):
    """Three outputs and two sources that are not monitors (microphones),
    each source hearing its own level."""

    SINKS = (("other", "USB-Headset"), ("desk", "Desk"))
    MICS = (("usbmic", "USB-Microphone", "desk"), ("deskmic", "Desk-Microphone", "desk"))
    LEVELS = {SINK: 200, "other": 230, "desk": 160}
    ALL = ("Monitor of Null Output (tonsink.monitor), Monitor of USB-Headset (other.monitor), "
           "Monitor of Desk (desk.monitor), USB-Microphone (usbmic), Desk-Microphone (deskmic)")
    LIST = ("-p0  tonsink.monitor  Monitor of Null Output  default, monitor, music\n"
            "-p1  other.monitor    Monitor of USB-Headset  monitor\n"
            "-p2  desk.monitor     Monitor of Desk         monitor\n"
            "-p3  usbmic           USB-Microphone\n"
            "-p4  deskmic          Desk-Microphone\n")


class NamePicks(Sources):
    CASES = [
        # what is given, the level heard
        ("--input=tonsink.monitor", 200),     # an exact name, though a monitor
        ("--input=USB", 160),                 # a part, case ignored: the microphone before the monitor
        ("--input=headset", 230),             # only a monitor has it
        ("--input=Desk-Mic", 160),            # a part of a description
        ("-p3", 160),                         # the number --list-inputs gives usbmic
    ]

    @needs_rig
    def test_a_name_or_a_part_picks_its_source(self):
        for arg, level in self.CASES:
            with self.subTest(arg):
                # -P still counts, and --input wins over it.
                run = self.start(["-p1", arg] if arg.startswith("--") else [arg])
                win = self.rig.find_window()
                self.wait_centre(win, level)
                self.end_normally(win)
                self.assertEqual(run.stderr, b"")


class NameMisses(Sources):
    """No window: going on would end with status 1, so 2 says the run
    stopped before any display."""

    display = False
    CASES = [
        ("nothing-here", 'Tonscape: no sound source has "nothing-here" in its name or description '
                         "(the sources: %s)\n" % Sources.ALL),
        ("microphone", 'Tonscape: "microphone" is in the name or description of more than one sound source: '
                       "USB-Microphone (usbmic), Desk-Microphone (deskmic); give more of the one you mean "
                       "(tonscape --list-inputs lists them)\n"),
        ("monitor of", 'Tonscape: "monitor of" is in the name or description of more than one sound source: '
                       "Monitor of Null Output (tonsink.monitor), Monitor of USB-Headset (other.monitor), "
                       "Monitor of Desk (desk.monitor); give more of the one you mean "
                       "(tonscape --list-inputs lists them)\n"),
    ]

    @needs_rig
    def test_no_match_or_two_say_so_with_status_2(self):
        for text, message in self.CASES:
            with self.subTest(text):
                run = self.start(["-g", "--input=" + text], hold_stdout=False)
                self.assertEqual(run.wait_exit(), 2)
                self.assertEqual(run.stdout, b"")
                self.assertEqual(run.stderr.decode(), message)

    @needs_rig
    def test_list_inputs_within_half_a_second(self):
        t0 = time.monotonic()
        run = self.start(["--list-inputs", "-j"], hold_stdout=False)
        self.assertEqual(run.wait_exit(), 0, self.diagnostics())
        took = time.monotonic() - t0
        self.assertEqual(run.stdout.decode(), self.LIST)
        self.assertEqual(run.stderr, b"")
        sys.stderr.write("--list-inputs answered in %.3f s\n" % took)
        # 0.5 s, and the process's start, on a loaded machine.
        self.assertLess(took, 1.0)


class ServerSilent(Base):
    """A sound server that does not answer (stopped) or is not there: one
    line, status 1, within the half second it is given."""

    display = False
    CASES = [
        ("stopped", ["--list-inputs"], "Tonscape: the sound server does not answer (waited 450 ms)\n"),
        ("stopped", ["--input=usb"], "Tonscape: the sound server does not answer (waited 450 ms)\n"),
        ("stopped", ["--input=music"], "Tonscape: the sound server does not answer (waited 450 ms)\n"),
        ("none", ["--list-inputs"], "Tonscape: no sound server answered (PulseAudio, or PipeWire with "
                                    "pipewire-pulse): Connection refused\n"),
    ]

    @needs_rig
    def test_says_so_with_status_1(self):
        server = self.rig.sound_servers()[0]
        self.addCleanup(lambda: server.poll() is None and server.send_signal(18))   # SIGCONT
        for state, args, message in self.CASES:
            with self.subTest(state=state, args=args):
                if state == "stopped":
                    server.send_signal(19)   # SIGSTOP
                else:
                    server.send_signal(18)
                    rigmod.stop_process(server)
                t0 = time.monotonic()
                run = self.start(args, hold_stdout=False)
                self.assertEqual(run.wait_exit(), 1)
                took = time.monotonic() - t0
                self.assertEqual((run.stdout, run.stderr.decode()), (b"", message))
                self.assertLess(took, 1.5)


# ---------------------------------------------------------------- a sound file

class SoundFile(InputBase):
    """A file played through the default output and pictured in sync with
    what leaves it: silence, then level 200 for half a second. Silence
    plays into the output all along, as on a desktop, so that the output
    and its monitor run steadily from before the file starts."""

    LEVELS = {SINK: 128}
    RUNS = int(os.environ.get("TONSCAPE_SYNC_RUNS", "3"))

    @needs_rig
    def test_heard_and_pictured_in_sync_then_the_run_ends(self):
        watch = os.environ.get("TONSCAPE_FRAME_WATCH")
        if not watch:
            self.skipTest("frame_watch missing")
        path = level_file(self.rig, "click", [(128, 1.5), (200, 0.5), (128, 0.5)])
        probe = MonitorProbe(self.rig.env)
        self.addCleanup(probe.close)
        offsets = []
        for _ in range(self.RUNS):
            probe.watch_for(190)
            t0 = time.monotonic()
            run = self.start(["-r", "--input=" + path], hold_stdout=False)
            win = self.rig.find_window()
            w, h = self.rig.window_size(win)
            colour = "%02x%02x%02x" % self.colour(200)
            watcher = subprocess.run([watch, "until", win, str(w // 2), str(h // 2), colour, "6"],
                                     env=self.rig.env, capture_output=True, text=True, timeout=30)
            out = watcher.stdout.split()
            self.assertEqual(out[-2], "seen", "the loud moment never showed " + self.diagnostics())
            # The monitor's recording arrives a little after the sound left.
            deadline = time.monotonic() + 2
            while probe.loud is None and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertIsNotNone(probe.loud, "the loud moment was never heard")
            offsets.append((int(out[-1]) - probe.loud) / 1e6)
            # The end of the file ends the run as a key does.
            self.assertEqual(run.wait_exit(10), 0, self.diagnostics())
            self.assertEqual(run.stdout, BANNER)
            self.assertEqual(run.stderr, b"")
            self.assertLess(time.monotonic() - t0, 2.5 + 2.5, "ran on after the end")
        REPORT["file sync median ms"] = statistics.median(offsets)
        REPORT["file sync worst ms"] = max(offsets, key=abs)
        sys.stderr.write("picture after sound (ms): %r\n" % offsets)
        # 30 ms is the aim (make bench); a loaded machine's frames come late.
        self.assertLess(abs(statistics.median(offsets)), 60, offsets)

    @needs_rig
    def test_ends_when_its_last_sound_is_heard(self):
        self.ends_on_time()

    def ends_on_time(self):
        """Real compressed files at other rates than the output's: the run
        ends within half a second of the last sample's leaving the output,
        never before it."""
        # the file, ffmpeg's arguments for it
        cases = [("song.ogg", ["-ar", "44100", "-ac", "2", "-c:a", "libvorbis"]),
                 ("song.mp3", ["-ar", "44100", "-ac", "2"]),
                 ("song.opus", ["-ac", "1", "-c:a", "libopus"]),
                 ("song.flac", ["-ar", "96000", "-ac", "1"]),
                 ("song.wav", ["-ar", "22050", "-ac", "1", "-c:a", "pcm_s16le"])]
        probe = MonitorProbe(self.rig.env)
        self.addCleanup(probe.close)
        late = {}
        for name, args in cases:
            with self.subTest(name):
                path = os.path.join(self.rig.dir, name)
                subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "aevalsrc=0.8*sin(2*PI*440*t):s=48000:d=2.5", *args, path], check=True)
                probe.watch_for(176)
                run = self.start(["-r", "--input=" + path], hold_stdout=False)
                run.release()
                deadline = time.monotonic() + 20
                while run.alive() and time.monotonic() < deadline:
                    time.sleep(0.005)
                ended = time.monotonic_ns()
                self.assertEqual(run.wait_exit(5), 0, self.diagnostics())
                self.assertEqual(run.stdout, BANNER)
                time.sleep(0.3)   # the monitor's last fragments
                self.assertIsNotNone(probe.last_loud, "never heard " + self.diagnostics())
                late[name] = (ended - probe.last_loud) / 1e6
                self.assertLess(late[name], 500, "ended %.0f ms after the last sound" % late[name])
                self.assertGreater(late[name], -50, "ended before its last sound was heard")
        sys.stderr.write("end after the last sound (ms): %r\n" % late)

    @needs_rig
    def test_a_damaged_file_ends_the_run_with_status_1(self):
        """Damaged in its first second (cut short, or bytes overwritten in
        its middle): the line at once, then the run ends, status 1."""
        cut = os.path.join(self.rig.dir, "cut.flac")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=3", cut], check=True)
        size = os.path.getsize(cut)
        with open(cut, "r+b") as f:
            f.truncate(size // 10)
        fuzzed = os.path.join(self.rig.dir, "fuzzed.flac")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=3", fuzzed], check=True)
        with open(fuzzed, "r+b") as f:
            f.seek(size // 8)
            f.write(bytes((i * 37 + 11) % 256 for i in range(size // 2)))
        for path in (cut, fuzzed):
            with self.subTest(os.path.basename(path)):
                t0 = time.monotonic()
                run = self.start(["-r", "--input=" + path], hold_stdout=False)
                self.assertEqual(run.wait_exit(10), 1, self.diagnostics())
                self.assertLess(time.monotonic() - t0, 6, "ran on after the damage")
                self.assertEqual(run.stdout, BANNER)
                self.assertRegex(run.stderr.decode(), r"^Tonscape: %s is (damaged at 0:0\d\.\d|cut short or damaged)"
                                 r".*; the run ends there\n$" % re.escape(path))

    @needs_rig
    def test_a_fifo_with_no_writer_is_waited_for_until_a_signal(self):
        """No window before the first bytes: after a second one line says
        what it waits for; a signal then ends the process at once, the
        signal's own way, with no banner. A raw FIFO says so too, with the
        window open on silence, and a signal ends that run as a key does."""
        fifo = os.path.join(self.rig.dir, "empty.fifo")
        os.mkfifo(fifo)
        waiting = "Tonscape: waiting for sound on %s\n" % fifo
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig.name):
                run = self.start(["--input=" + fifo], hold_stdout=False, hold_stderr=False)
                self.eventually(lambda: self.assertEqual(run.stderr.decode(), waiting), 5)
                self.assertEqual(self.rig.windows(), [], "a window before any sound")
                run.proc.send_signal(sig)
                self.assertEqual(run.wait_exit(5), -sig)
                self.assertEqual((run.stdout, run.stderr.decode()), (b"", waiting))
        run = self.start(["--input=" + fifo, "--input-format=44100:16:2"], hold_stdout=False, hold_stderr=False)
        self.rig.find_window()
        self.eventually(lambda: self.assertEqual(run.stderr.decode(), waiting), 5)
        run.proc.send_signal(signal.SIGINT)
        self.assertEqual(run.wait_exit(5), 0)
        self.assertEqual(run.stdout, BANNER)

    @needs_rig
    def test_a_file_that_cannot_be_read_says_so_with_status_1(self):
        text = os.path.join(self.rig.dir, "notes.txt")
        with open(text, "w") as f:
            f.write("not a sound\n" * 100)
        cases = [
            (os.path.join(self.rig.dir, "missing.flac"), "Tonscape: cannot read %s: no such file\n"),
            # FFmpeg would read text as a picture of it: no container of sound.
            (text, "Tonscape: %s is not sound, or it is damaged\n"),
        ]
        for path, message in cases:
            with self.subTest(path):
                run = self.start(["--input=" + path], hold_stdout=False)
                self.assertEqual(run.wait_exit(), 1)
                self.assertEqual((run.stdout, run.stderr.decode()), (b"", message % path))
                self.assertFalse(self.rig.windows())



class SoundFileAlone(InputBase):
    """A sound file with nothing else playing: the output starts and stops
    with it."""

    LEVELS = {}

    def start_players(self):
        pass

    @needs_rig
    def test_ends_when_its_last_sound_is_heard(self):
        SoundFile.ends_on_time(self)

    @needs_rig
    def test_ends_after_its_pipe_paused_before_its_last_frames(self):
        """A FIFO whose writer pauses long enough for the output to run dry,
        then gives the last 20 ms (less than the output waits for before it
        starts again) and ends: those are played, and the run ends at once."""
        path = os.path.join(self.rig.dir, "tone.wav")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "aevalsrc=0.5*sin(2*PI*440*t):s=48000:d=3.02", "-ac", "1", "-c:a", "pcm_s16le", path],
                       check=True)
        with open(path, "rb") as f:
            data = f.read()
        last = 48000 * 2 // 50   # 20 ms of 16-bit mono
        fifo = os.path.join(self.rig.dir, "paused.fifo")
        os.mkfifo(fifo)
        run = self.start(["-r", "--input=" + fifo], hold_stdout=False)
        with open(fifo, "wb") as f:
            f.write(data[:-last])
            f.flush()
            # The 3 s written are more than the decoder reads ahead when it
            # opens the file; this pause is past their end, however late the
            # output started.
            time.sleep(5)
            f.write(data[-last:])
        closed = time.monotonic()
        self.assertEqual(run.wait_exit(10), 0, self.diagnostics())
        self.assertLess(time.monotonic() - closed, 1.0, "ran on after the end " + self.diagnostics())
        self.assertEqual(run.stdout, BANNER)

class SilenceHint(InputBase):
    """Nothing plays at first: the null sinks' monitors give exact silence."""

    SINKS = (("other", "Headphones"),)
    LEVELS = {}
    LIST = " (tonscape --list-inputs lists them)"
    CASES = [
        # arguments, music playing into the null sink, the hint
        ([], False, "from the default sound source, Monitor of Null Output (tonsink.monitor), and nothing plays "
                    "on any output; to picture another source, give --input=NAME" + LIST),
        (["--input=music"], False, "from the monitor of the default output (Null Output): nothing plays on any "
                                   "output" + LIST),
        # Named as --list-inputs names -p1, not as SDL does.
        (["-p1"], True, "from the sound source Monitor of Headphones (other.monitor); to picture the music that "
                        "is playing, give --input=music" + LIST),
    ]

    @needs_rig
    def test_once_for_a_live_source_never_for_a_file(self):
        for args, playing, hint in self.CASES:
            with self.subTest(args):
                if playing:
                    self.rig.play(level_file(self.rig, "level-200", [(200, 60)]))
                    self.rig.warm_up()
                t0 = time.monotonic()
                self.start(args)
                win = self.rig.find_window()
                deadline = time.monotonic() + 10
                while not self.lines() and time.monotonic() < deadline:
                    time.sleep(0.1)
                said = time.monotonic() - t0
                if not args:
                    time.sleep(2.0)   # said once
                self.assertEqual(self.lines(), ["Tonscape: only silence for 5 s " + hint])
                self.assertGreater(said, 5.0)
                self.end_normally(win)

        # Six seconds of silence in a file: nothing to say, and it ends.
        path = level_file(self.rig, "silence", [(128, 6.0)])
        run = self.start(["--input=" + path], hold_stdout=False)
        self.assertEqual(run.wait_exit(15), 0)
        self.assertEqual((run.stdout, run.stderr), (BANNER, b""))


# ---------------------------------------------------------------- raw PCM

class RawPcm(InputBase):
    LEVELS = {}

    @needs_rig
    def test_a_fifo_is_read_at_real_time_and_not_played(self):
        """A sawtooth rising by one a frame (the high byte of 16-bit stereo
        at 44.1 kHz) written into a FIFO as fast as it goes: the readings
        wrap 44100 / 256 times a second, and the writer is held to real
        time."""
        fifo = os.path.join(self.rig.dir, "player.fifo")
        os.mkfifo(fifo)
        second = b"".join(bytes([0, i % 256, 0, i % 256]) for i in range(44100))
        written = []    # (seconds since the first write, frames written)

        def write():
            try:
                with open(fifo, "wb") as f:
                    t0 = time.monotonic()
                    for n in range(1, 60):
                        f.write(second)
                        f.flush()
                        written.append((time.monotonic() - t0, 44100 * n))
            except BrokenPipeError:
                pass

        writer = threading.Thread(target=write, daemon=True)
        writer.start()
        probe = os.environ["TONSCAPE_CAPTURE_PROBE"]
        env = dict(self.rig.env, ASAN_OPTIONS="detect_leaks=0")
        p = subprocess.run([probe, "3.0", "559", "--input=" + fifo, "--input-format=44100:16:2"], env=env,
                           capture_output=True, text=True, timeout=30)
        fields = p.stdout.split()
        result = dict(zip(fields[::2], (float(v) for v in fields[1::2])))
        self.assertEqual(result.get("silent"), 0, p.stdout + p.stderr)
        self.assertEqual(p.stderr, "")
        self.assertEqual(self.rig.pactl("list", "short", "sink-inputs"), "", "the FIFO was played")
        self.assertAlmostEqual(result["wraps_per_second"], 44100 / 256, delta=44100 / 256 * 0.06)
        writer.join(10)
        # Past what the pipe holds ahead (64 KiB, 0.37 s), the writer goes at
        # the reader's pace.
        (t1, n1), (t2, n2) = written[0], written[-1]
        self.assertGreaterEqual(len(written), 2, written)
        self.assertAlmostEqual((n2 - n1) / (t2 - t1), 44100, delta=44100 * 0.1)

    @needs_rig
    def test_a_pipe_on_standard_input_ends_the_run_at_its_end(self):
        raw = os.path.join(self.rig.dir, "level.raw")
        with open(raw, "wb") as f:
            f.write(constant(200, 2.5))
        t0 = time.monotonic()
        run = self.start(["-c", 'exec "$TONSCAPE_BIN" --input=- --input-format=48000:8:1 <"$1"', "sh", raw],
                         program="/bin/sh", hold_stdout=False, env={"TONSCAPE_BIN": os.environ["TONSCAPE_BIN"]})
        win = self.rig.find_window()
        self.wait_centre(win, 200)
        self.assertEqual(run.wait_exit(10), 0, self.diagnostics())
        self.assertEqual((run.stdout, run.stderr), (BANNER, b""))
        self.assertGreater(time.monotonic() - t0, 2.3, "ended before its sound did")


# ---------------------------------------------------------------- the server restarted

class ServerRestart(InputBase):
    """The sound server restarted mid-run: one line when it goes, one when
    it is back, and the pictures follow the sound again within 2 s of its
    return (timed from when the output plays again: a fresh null sink's
    monitor takes some 2 s to deliver its first sample)."""

    SINKS = (("other", "USB-Headset"),)
    MICS = (("usbmic", "USB-Microphone", "other"),)
    LEVELS = {SINK: 200, "other": 230}
    KINDS = [
        # arguments, the sink it hears, how the lines name the source
        ([], SINK, "the default sound source"),
        (["--input=music"], SINK, "the monitor of the default output (Null Output)"),
        (["--input=usb"], "other", "the sound source USB-Microphone (usbmic)"),
    ]

    def restart(self, sink, crash=False):
        """The server stopped (or killed: `crash`), started again half a
        second later (a second after a crash, as a service manager does)
        with its players; when `sink` plays their sound again."""
        if crash:
            self.rig.crash_sound_server()
            time.sleep(1.0)
            self.rig.restart_crashed_sound_server()
        else:
            self.rig.stop_sound_server()
            time.sleep(0.5)
            self.rig.start_sound_server()
        probe = MonitorProbe(self.rig.env, sink)
        self.addCleanup(probe.close)
        probe.watch_for(self.LEVELS[sink] - 5)
        for name, level in self.LEVELS.items():
            self.rig.play(level_file(self.rig, "level-" + name, [(level, 60)]), device=name)
        deadline = time.monotonic() + 10
        while probe.loud is None and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertIsNotNone(probe.loud, "the output does not play again")
        return probe.loud / 1e9

    def follow(self, kinds, crash):
        """Each run of `kinds` pictures its sound again within 2 s of the
        output playing again, with one line when the server goes and one
        when it is back."""
        for args, sink, source in kinds:
            with self.subTest(args=args):
                level = self.LEVELS[sink]
                run = self.start(args)
                try:
                    win = self.rig.find_window()
                    self.wait_centre(win, level)
                    playing = self.restart(sink, crash)
                    self.wait_centre(win, level)
                    took = time.monotonic() - playing
                    sys.stderr.write("%r: the pictures followed %.2f s after the output played again\n"
                                     % (args, took))
                    self.assertLess(took, 2.0)
                    # The lines are written by the warnings' own thread: the
                    # picture may be back a moment before its line is.
                    self.eventually(lambda: self.assertEqual(self.lines(run), [
                        "Tonscape: the sound server has gone away; the pictures go on in silence until it is back",
                        "Tonscape: the sound server is back; the pictures follow %s again" % source]), timeout=3)
                    self.end_normally(win)
                finally:
                    # A failed case must not leave its window for the next.
                    run.close()

    @needs_rig
    def test_live_inputs_follow_it(self):
        self.follow(self.KINDS, crash=False)

    @needs_rig
    def test_live_inputs_follow_it_after_a_crash(self):
        """Killed with SIGKILL, the server says nothing to its clients: the
        connection's end alone says that it went."""
        self.follow(self.KINDS[:2], crash=True)

    @needs_rig
    def test_a_file_keeps_its_time_meanwhile(self):
        path = level_file(self.rig, "steps", [(200, 3.0), (230, 10.0)])
        run = self.start(["--input=" + path])
        win = self.rig.find_window()
        self.wait_centre(win, 200)
        self.rig.stop_sound_server()
        # Unheard, the file's time goes on: its second level shows.
        self.wait_centre(win, 230, timeout=6)
        self.rig.start_sound_server()
        probe = MonitorProbe(self.rig.env)
        self.addCleanup(probe.close)
        probe.watch_for(225)
        deadline = time.monotonic() + 6
        while probe.loud is None and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIsNotNone(probe.loud, "the file is not heard again (%d samples up to %d) %s" % (
            len(probe.levels), max(probe.levels or b"\0"), self.diagnostics()))
        self.assertEqual(self.lines(run), [
            "Tonscape: the sound server has gone away; the pictures keep the file's time, unheard until it is back",
            "Tonscape: the sound server is back; the file is heard again"])
        self.end_normally(win)


def report():
    """make bench: the file's sync over 8 runs."""
    import unittest
    SoundFile.RUNS = 8
    unittest.TextTestRunner(verbosity=1).run(SoundFile("test_heard_and_pictured_in_sync_then_the_run_ends"))
    for k, v in REPORT.items():
        print("  %-32s %8.1f" % (k, v))


if __name__ == "__main__":
    if "--report" in sys.argv:
        report()
        sys.exit(0)
    sys.exit(rigmod.run_named_test(sys.modules[__name__], sys.argv))
