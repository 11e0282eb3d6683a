"""The render end to end: the real program renders made-up sound files, and
ffmpeg and ffprobe read back what it wrote. Run one test by name (ctest
does, one test a name):

    TONSCAPE_BIN=... TONSCAPE_PROBE=... python3 test_render.py Refusals.test_bad_inputs_and_options

Exit status 77 when the test was skipped (ffmpeg, or the rig's tools for
the live pictures, missing).
"""

import array
import fcntl
import json
import os
import pty
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "desktop", "e2e"))
import rig as rigmod  # noqa: E402
from rig import BANNER, RATE, LivePlayer, Rig, constant, loud_master, white_noise, write_wav  # noqa: E402

BIN = os.environ.get("TONSCAPE_BIN", "")
PROBE = os.environ.get("TONSCAPE_PROBE", "")
SPEED = 3000


def needs(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    return unittest.skipIf(missing, "missing " + " ".join(missing))


def run(args, cwd, stdin=subprocess.DEVNULL, timeout=120, as_user=None):
    """The program with these arguments in `cwd`: (status, stdout, stderr)."""
    argv = [BIN, *args]
    if as_user:
        argv = ["setpriv", "--reuid=%d" % as_user, "--regid=%d" % as_user, "--clear-groups", *argv]
    p = subprocess.run(argv, cwd=cwd, stdin=stdin, capture_output=True, timeout=timeout)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args], check=True)


def frame_md5s(path):
    """The video's decoded frames, one checksum each, as RGB."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-pix_fmt", "rgb24",
                          "-f", "framemd5", "-"], capture_output=True, text=True, check=True).stdout
    return [line.rsplit(",", 1)[1].strip() for line in out.splitlines() if line and not line.startswith("#")]


def frames_rgb(path, w, h):
    """The video's decoded frames as bytes of RGB, one entry a frame."""
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-pix_fmt", "rgb24",
                          "-f", "rawvideo", "-"], capture_output=True, check=True).stdout
    size = w * h * 3
    return [raw[i:i + size] for i in range(0, len(raw), size)]


def streams(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    return {s["codec_type"]: s for s in json.loads(out)["streams"]}


def sound_samples(path):
    """The file's sound decoded to mono 16-bit at 48 kHz."""
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-ac", "1", "-ar",
                          str(RATE), "-f", "s16le", "-"], capture_output=True, check=True).stdout
    return array.array("h", raw)


def first_loud(samples, threshold):
    return next(i for i, s in enumerate(samples) if abs(s) > threshold)


def listing(folder):
    return sorted(os.listdir(folder))


class Folder(unittest.TestCase):
    """A fresh folder for each test, removed after it."""

    def setUp(self):
        if not BIN:
            self.fail("no program: set TONSCAPE_BIN")
        self.dir = tempfile.mkdtemp(prefix="tonscape-render-")
        os.chmod(self.dir, 0o755)
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def wav(self, name, samples):
        return write_wav(self.path(name), samples)

    def render(self, args, expect=0):
        status, out, err = run(args, self.dir)
        self.assertEqual(status, expect, err)
        return out, err


# ------------------------------------------------------------- the frames

class ExactFrames(Folder):
    """The lossless render of a constant level shows, from frame 1 on, the
    live run's picture for that level; frame 0 is the screen as the mode is
    entered."""

    CASES = (("-r", 200), ("-e", 200), ("-r", 40), ("-e", 60))

    @needs("ffmpeg")
    @unittest.skipIf(rigmod.missing_tools(), "rig tools missing")
    def test_constant_level_gives_the_live_picture(self):
        with Rig() as rig:
            player = LivePlayer(rig.env)
            try:
                for mode, level in self.CASES:
                    with self.subTest(mode=mode, level=level):
                        self.wav("level.wav", constant(level, 0.5))
                        self.render([mode, "--render=level.wav", "--output=level.mkv", "--size=640x480", "--fps=10"])
                        frames = frames_rgb(self.path("level.mkv"), 640, 480)
                        self.assertEqual(len(frames), 5)
                        self.assertEqual(set(frames[0]), {0, 12}, "frame 0 is the empty screen")
                        xs, ys = rig.centres(640, 480)
                        pictures = [[[tuple(f[(y * 640 + x) * 3:(y * 640 + x) * 3 + 3]) for x in xs] for y in ys]
                                    for f in frames[1:]]
                        for n, picture in enumerate(pictures[1:], 2):
                            self.assertEqual(picture, pictures[0], "frame %d differs from frame 1" % n)
                        player.switch(level)
                        self.assert_live_shows(rig, mode, pictures[0])
            finally:
                player.close()

    def assert_live_shows(self, rig, mode, picture):
        """The live run at the level shows `picture` (once its sound has
        reached it: a window shows silence first)."""
        run_ = rig.start_program([mode], hold_stdout=False)
        try:
            win = rig.find_window()
            deadline = time.monotonic() + 15
            while True:
                live = rig.picture(win)
                if live == picture or time.monotonic() > deadline:
                    break
                time.sleep(0.3)
            rig.send_key(win)
            self.assertEqual(run_.wait_exit(), 0)
            wrong = sum(a != b for row, want in zip(live, picture) for a, b in zip(row, want))
            self.assertEqual(wrong, 0, "%d of 64000 pixels differ from the live picture" % wrong)
        finally:
            run_.close()


class Gain(Folder):
    """--gain multiplies the file's samples before they become readings; the
    sound track stays the file's."""

    @needs("ffmpeg")
    def test_plus_12_draws_as_the_level_12_db_louder(self):
        # 130 is 512 in 16 bits; 12 dB louder, 2038, reads as 135 does.
        self.wav("quiet.wav", constant(130, 0.5))
        self.wav("louder.wav", constant(135, 0.5))
        common = ["-e", "--size=640x480", "--fps=10"]
        self.render(common + ["--render=quiet.wav", "--output=plain.mkv"])
        self.render(common + ["--render=quiet.wav", "--output=gained.mkv", "--gain=+12"])
        self.render(common + ["--render=louder.wav", "--output=louder.mkv"])
        gained = frame_md5s(self.path("gained.mkv"))
        self.assertEqual(gained, frame_md5s(self.path("louder.mkv")))
        self.assertNotEqual(gained, frame_md5s(self.path("plain.mkv")))
        self.assertEqual(sound_samples(self.path("gained.mkv")), sound_samples(self.path("plain.mkv")))


class TimeRule(Folder):
    """Figure k is drawn at k/N s of the sound, its readings the sample then;
    frame f shows the figures due before f/fps. A file that turns loud at a
    known sample changes first in the frame that rule predicts: its frames
    match those of plain silence (same seed) until then."""

    # speed, fps, the sample where the sound turns loud, the first frame
    # that differs. At 3,000 figures a second, figure 1499 (0.49967 s, the
    # last before frame 15 at 0.5 s) is the first to read sample 23984; at
    # 1,000, figure 400 is due at frame 10's time itself, so frame 11 is
    # the first to show it.
    CASES = ((3000, 30, 16 * 1499, 15), (1000, 25, 48 * 400, 11))
    MODES = ("-r", "-e", "-g", "-j")

    @needs("ffmpeg")
    def test_first_changed_frame(self):
        for speed, fps, loud_from, first in self.CASES:
            self.wav("quiet.wav", constant(128, 1))
            # 210: every mode draws something at once (Concrete Jungle clears).
            self.wav("turns.wav", constant(128, 1)[:loud_from] + constant(210, 1)[loud_from:])
            for mode in self.MODES if speed == 3000 else ("-r", "-g"):
                with self.subTest(speed=speed, fps=fps, mode=mode):
                    common = [mode, "--speed=%d" % speed, "--fps=%d" % fps, "--size=320x240"]
                    self.render(common + ["--render=quiet.wav", "--output=quiet.mkv"])
                    self.render(common + ["--render=turns.wav", "--output=turns.mkv"])
                    quiet, turns = frame_md5s(self.path("quiet.mkv")), frame_md5s(self.path("turns.mkv"))
                    self.assertEqual(len(quiet), fps)
                    self.assertEqual(len(turns), fps)
                    differs = next(i for i, (a, b) in enumerate(zip(quiet, turns)) if a != b)
                    self.assertEqual(differs, first)


class EmptyPasses(Folder):
    """Sounds on which a pass of the program draws nothing (Concrete Jungle's
    burst bound reads 0 on the three lowest readings: full-scale noise, a
    loud master's clipped peaks, a level stuck at the bottom) still render
    to their end in every mode, within a wall-clock bound a loaded machine
    meets many times over (each takes well under a second), with a picture
    that moves; and the same frames on one core as on all."""

    SECONDS = 3
    FPS = 30
    MODES = (["-r"], ["-e"], ["-e", "-f0"], ["-g"], ["-j"])
    BOUND = 60

    @needs("ffmpeg", "taskset")
    def test_noise_and_a_loud_master_end_in_every_mode(self):
        sounds = {"noise": white_noise(self.SECONDS), "loud": loud_master(self.SECONDS),
                  "bottom": constant(0, self.SECONDS)}
        for name, samples in sounds.items():
            self.wav(name + ".wav", samples)
            for mode in self.MODES:
                with self.subTest(sound=name, mode=" ".join(mode)):
                    args = [*mode, "--render=%s.wav" % name, "--output=out.mkv", "--size=320x240",
                            "--fps=%d" % self.FPS]
                    start = time.monotonic()
                    try:
                        status, out, err = run(args, self.dir, timeout=self.BOUND)
                    except subprocess.TimeoutExpired:
                        self.fail("still rendering after %d s" % self.BOUND)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(out, BANNER)
                    frames = frame_md5s(self.path("out.mkv"))
                    self.assertEqual(len(frames), self.SECONDS * self.FPS)
                    # A level stuck at the bottom draws one picture throughout
                    # (Concrete Jungle's, the empty screen); the others move.
                    moved = sum(a != b for a, b in zip(frames[1:], frames[2:]))
                    if name == "bottom":
                        self.assertLessEqual(len(set(frames[1:])), 1 if mode == ["-j"] else 2)
                    else:
                        self.assertGreater(moved, len(frames) * 3 // 4, "the picture stands still")
                    if name == "noise" and mode == ["-j"]:
                        pinned = subprocess.run(["taskset", "-c", "0", BIN, *args[:-1], "--output=one.mkv",
                                                 args[-1]], cwd=self.dir, capture_output=True,
                                                timeout=self.BOUND)
                        self.assertEqual(pinned.returncode, 0, pinned.stderr)
                        self.assertEqual(frame_md5s(self.path("one.mkv")), frames)
                    print("%s %s: %.2f s" % (name, " ".join(mode), time.monotonic() - start), file=sys.stderr)


# -------------------------------------------------------------- the sound

class SoundTrack(Folder):
    """The sound is in the video from its first frame: the same length
    (within one audio frame of its codec), starting at 0, its first loud
    sample where the input's is."""

    @needs("ffmpeg", "ffprobe")
    def test_length_start_and_first_loud_sample(self):
        # 1.3 s at 44.1 kHz stereo: quiet, then a tone from 0.5 s on.
        ffmpeg("-f", "lavfi", "-i", "aevalsrc='if(gte(t,0.5),0.5*sin(2*PI*440*t),0)':s=44100:d=1.3:c=stereo",
               self.path("in.wav"))
        want = sound_samples(self.path("in.wav"))
        for name, frame in (("out.mp4", 1024), ("out.webm", 960), ("out.mkv", 4608)):
            with self.subTest(name):
                self.render(["-e", "--render=in.wav", "--output=" + name, "--size=320x240", "--fps=10"])
                s = streams(self.path(name))
                # WebM's Opus stream starts its encoder's delay (312 samples,
                # in Matroska's milliseconds) early, and the decoder drops
                # that much: the sound itself starts at 0.
                early = 0.007 if name.endswith(".webm") else 0.0
                self.assertAlmostEqual(float(s["audio"].get("start_time", 0)), -early, places=6)
                self.assertEqual(float(s["video"].get("start_time", 0)), 0.0)
                got = sound_samples(self.path(name))
                self.assertLessEqual(abs(len(got) - len(want)), frame, "length %d, input %d" % (len(got), len(want)))
                self.assertLessEqual(abs(first_loud(got, 4000) - first_loud(want, 4000)), 48)


def raw(path, fmt="f64le"):
    """The file's first sound track decoded as it is (no resampling, every
    channel) to raw samples; f64le holds every integer and float sample
    exactly."""
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", fmt, "-"],
                          capture_output=True, check=True).stdout


def probe(path, entries):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", entries, "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def write_pcm_wav(path, rate, channels, width, frames):
    """Signed PCM of `width` bytes a sample, every channel its own pattern."""
    import wave
    top = 1 << (8 * width - 1)
    data = bytearray()
    for i in range(frames):
        for c in range(channels):
            v = ((i * (c + 3) * 7919) % (2 * top)) - top
            data += v.to_bytes(width, "little", signed=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(bytes(data))
    return path


# ------------------------------------------------------------- the range

class TimeRange(Folder):
    """--start, --duration and --end render that part of the sound only:
    the frames its length gives, its sound exactly the input's samples
    there, and the machine's time starting at the range's start, so the
    frames are those of a file that is that part alone."""

    CASES = (
        # options, frames at 10 fps, the range's first sample and length at 48 kHz
        (["--start=1", "--duration=0.5"], 5, 48000, 24000),
        (["--start=0:01.5", "--end=2.25"], 8, 72000, 36000),
        (["--end=0.7"], 7, 0, 33600),
        (["--start=2.5"], 5, 120000, 24000),
        (["--start=0:00:02.9", "--duration=5"], 1, 139200, 4800),
        (["--start=0.0000104", "--duration=0.0001"], 1, 0, 5),   # to the nearest sample
    )

    @needs("ffmpeg", "ffprobe")
    def test_frames_and_sound_of_the_range(self):
        ffmpeg("-f", "lavfi", "-i", "aevalsrc='0.6*sin(2*PI*(200+300*t)*t)|0.5*sin(2*PI*330*t)':s=48000:d=3",
               "-c:a", "pcm_s16le", self.path("in.wav"))
        whole = raw(self.path("in.wav"), "s16le")
        for options, frames, first, length in self.CASES:
            with self.subTest(options=options):
                _, err = self.render(["-e", "--render=in.wav", "--output=part.mkv", "--size=320x240", "--fps=10",
                                      *options])
                self.assertEqual(len(frame_md5s(self.path("part.mkv"))), frames)
                got = raw(self.path("part.mkv"), "s16le")
                self.assertEqual(len(got), length * 4)
                self.assertTrue(got == whole[first * 4:(first + length) * 4], "not the input's samples there")
                self.assertIn(" of sound, %d frame%s of 320x240" % (frames, "" if frames == 1 else "s"), err)
        # .mp4: the sound as long as the range, within one AAC frame.
        self.render(["-e", "--render=in.wav", "--output=part.mp4", "--size=320x240", "--fps=10", "--start=1",
                     "--duration=0.5"])
        self.assertEqual(len(frame_md5s(self.path("part.mp4"))), 5)
        self.assertLessEqual(abs(len(sound_samples(self.path("part.mp4"))) - 24000), 1024)

    @needs("ffmpeg")
    def test_machine_time_starts_at_the_range(self):
        # The second second alone, as a file of its own: the range gives
        # its frames exactly, in every mode (Grafitti's generator too).
        ffmpeg("-f", "lavfi", "-i", "aevalsrc='0.7*sin(2*PI*(100+400*t)*t)*sin(3*PI*t)':s=48000:d=2",
               "-c:a", "pcm_s16le", self.path("in.wav"))
        with open(self.path("tail.raw"), "wb") as f:
            f.write(raw(self.path("in.wav"), "s16le")[48000 * 2:])
        ffmpeg("-f", "s16le", "-ar", "48000", "-ac", "1", "-i", self.path("tail.raw"), "-c:a", "pcm_s16le",
               self.path("tail.wav"))
        for mode in ("-r", "-e", "-g", "-j"):
            with self.subTest(mode=mode):
                common = [mode, "--size=320x240", "--fps=20"]
                self.render(common + ["--render=in.wav", "--start=1", "--output=range.mkv"])
                self.render(common + ["--render=tail.wav", "--output=tail.mkv"])
                self.render(common + ["--render=in.wav", "--duration=1", "--output=head.mkv"])
                ranged, tail, head = (frame_md5s(self.path(n)) for n in ("range.mkv", "tail.mkv", "head.mkv"))
                self.assertEqual(len(ranged), 20)
                self.assertEqual(ranged, tail)
                self.assertNotEqual(ranged[2:], head[2:], "the range's start changes nothing")


# ---------------------------------------------------------- the frame's fit

class Fit(Folder):
    """--fit=crop fills the frame: its pixels are the uncut picture's (the
    bars render at the picture's own 4:3 size) less the edges cut evenly;
    the named sizes are the sizes they name."""

    # the cropped frame, the 4:3 size whose bars render is the uncut picture, where the frame lies in it
    CASES = ((["--size=640x360"], 640, 360, "640x480", 0, 60),
             (["--size=360x480"], 360, 480, "640x480", 140, 0),
             (["--size=square"], 1080, 1080, "1440x1080", 180, 0))
    NAMED = (("720p", 1280, 720), ("1080p", 1920, 1080), ("4k", 3840, 2160), ("vertical", 1080, 1920),
             ("square", 1080, 1080))

    @needs("ffmpeg", "ffprobe")
    def test_crop_pixels_for_a_constant_level(self):
        self.wav("level.wav", constant(200, 0.5))
        common = ["-e", "--render=level.wav", "--fps=4"]
        for options, w, h, uncut, x, y in self.CASES:
            with self.subTest(options=options):
                self.render(common + options + ["--fit=crop", "--output=crop.mkv"])
                self.render(common + ["--size=" + uncut, "--output=uncut.mkv"])
                uw, uh = map(int, uncut.split("x"))
                crop, whole = frames_rgb(self.path("crop.mkv"), w, h)[1], frames_rgb(self.path("uncut.mkv"), uw, uh)[1]
                want = b"".join(whole[((y + r) * uw + x) * 3:((y + r) * uw + x + w) * 3] for r in range(h))
                wrong = sum(a != b for a, b in zip(crop, want))
                self.assertEqual(len(crop), len(want))
                self.assertEqual(wrong, 0, "%d bytes differ from the uncut picture" % wrong)
                self.assertNotIn(bytes(3), [crop[i:i + 3] for i in (0, (w - 1) * 3, len(crop) - 3)],
                                 "a black bar at a corner")
        # bars, the default, as given or not
        self.render(common + ["--size=640x360", "--output=a.mkv"])
        self.render(common + ["--size=640x360", "--fit=bars", "--output=b.mkv"])
        self.assertEqual(frame_md5s(self.path("a.mkv")), frame_md5s(self.path("b.mkv")))
        for name, w, h in self.NAMED:
            with self.subTest(size=name):
                self.render(["-r", "--render=level.wav", "--fps=2", "--size=" + name, "--output=named.mp4"])
                v = streams(self.path("named.mp4"))["video"]
                self.assertEqual((v["width"], v["height"]), (w, h))


# ------------------------------------------------------- tags and the cover

class Tags(Folder):
    """The input's title, artist, album and date are the video's tags, and
    its cover the video's attached picture (.mp4, .mkv), read back with
    ffprobe; an input without them gives a video without them."""

    TAGS = {"title": "Café Nocturne", "artist": "Ana Ng", "album": "Night Works", "date": "2021"}

    def cover_bytes(self, path, index):
        return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:%d" % index, "-c", "copy",
                               "-f", "image2pipe", "-"], capture_output=True, check=True).stdout

    @needs("ffmpeg", "ffprobe")
    def test_tags_and_cover_read_back(self):
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=96x64", "-frames:v", "1", self.path("cover.jpg"))
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1", self.path("cover.png"))
        tags = [a for k, v in self.TAGS.items() for a in ("-metadata", "%s=%s" % (k, v))]
        sound = ["-f", "lavfi", "-i", "sine=frequency=330:duration=0.5"]
        ffmpeg(*sound, "-i", self.path("cover.jpg"), "-map", "0", "-map", "1", "-c:v", "copy", "-disposition:v",
               "attached_pic", *tags, "-id3v2_version", "3", self.path("song.mp3"))
        ffmpeg(*sound, "-i", self.path("cover.png"), "-map", "0", "-map", "1", "-c:v", "copy", "-disposition:v",
               "attached_pic", *tags, self.path("song.flac"))
        ffmpeg(*sound, self.path("plain.wav"))
        for source, cover in (("song.mp3", "cover.jpg"), ("song.flac", "cover.png"), ("plain.wav", None)):
            want_cover = None
            if cover:
                with open(self.path(cover), "rb") as f:
                    want_cover = f.read()
            for ext in ("mp4", "mkv", "webm"):
                with self.subTest(source=source, ext=ext):
                    out = "out." + ext
                    self.render(["-e", "--render=" + source, "--output=" + out, "--size=320x240", "--fps=10"])
                    info = probe(self.path(out), "format_tags:stream=index,codec_type:stream_disposition=attached_pic")
                    got = {k.lower(): v for k, v in info["format"].get("tags", {}).items()
                           if k.lower() in self.TAGS}
                    self.assertEqual(got, self.TAGS if cover else {})
                    pictures = [st["index"] for st in info["streams"] if st["disposition"]["attached_pic"]]
                    videos = [st for st in info["streams"] if st["codec_type"] == "video"
                              and not st["disposition"]["attached_pic"]]
                    self.assertEqual(len(videos), 1)
                    if cover and ext != "webm":
                        self.assertEqual(len(pictures), 1)
                        self.assertTrue(self.cover_bytes(self.path(out), pictures[0]) == want_cover,
                                        "the cover is not the input's")
                    else:
                        self.assertEqual(pictures, [])
                    self.assertEqual(len(frame_md5s(self.path(out))), 5)


# ------------------------------------------------- the lossless file's sound

class Lossless(Folder):
    """The .mkv's sound is the input's own samples: its rate, depth and
    channels, FLAC where FLAC holds them and PCM otherwise, bit-exact (a
    range too), the summary saying which."""

    CASES = (
        # input, how it is made (ffmpeg's options, or a WAV of rate, channels, bytes), the .mkv's codec, sample format,
        # rate, channels, the summary's words
        ("hi.wav", ("-ar", "96000", "-ac", "6", "-c:a", "pcm_s24le"), "flac", "s32", 96000, 6,
         "FLAC 24-bit 96 kHz, 6 channels"),
        ("cd.wav", ("-ar", "44100", "-ac", "2", "-c:a", "pcm_s16le"), "flac", "s16", 44100, 2,
         "FLAC 16-bit 44.1 kHz, stereo"),
        ("u8.wav", ("-ar", "22050", "-ac", "1", "-c:a", "pcm_u8"), "pcm_u8", "u8", 22050, 1,
         "PCM 8-bit 22.05 kHz, mono"),
        ("int32.wav", (48000, 2, 4), "pcm_s32le", "s32", 48000, 2, "PCM 32-bit 48 kHz, stereo"),
        ("many.wav", (32000, 10, 2), "pcm_s16le", "s16", 32000, 10, "PCM 16-bit 32 kHz, 10 channels"),
        ("float.wav", ("-ar", "48000", "-ac", "1", "-c:a", "pcm_f32le"), "pcm_f32le", "flt", 48000, 1,
         "PCM 32-bit float 48 kHz, mono"),
        ("lossy.mp3", ("-ar", "44100", "-ac", "2", "-c:a", "libmp3lame"), "pcm_f32le", "flt", 44100, 2,
         "PCM 32-bit float 44.1 kHz, stereo"),
    )

    @needs("ffmpeg", "ffprobe")
    def test_own_samples_bit_exact(self):
        for name, made, codec, fmt, rate, channels, words in self.CASES:
            with self.subTest(input=name):
                if isinstance(made[0], int):
                    write_pcm_wav(self.path(name), made[0], made[1], made[2], int(made[0] * 1.5))
                else:
                    ffmpeg("-f", "lavfi", "-i", "aevalsrc='0.9*sin(2*PI*(150+500*t)*t)':s=%s:d=1.5" % made[1],
                           *made, self.path(name))
                _, err = self.render(["-e", "--render=" + name, "--output=own.mkv", "--size=320x240", "--fps=10"])
                a = streams(self.path("own.mkv"))["audio"]
                self.assertEqual((a["codec_name"], a["sample_fmt"], int(a["sample_rate"]), a["channels"]),
                                 (codec, fmt, rate, channels))
                want = raw(self.path(name))
                self.assertTrue(raw(self.path("own.mkv")) == want, "not the input's own samples")
                self.assertIn(", H.264 lossless RGB, %s; " % words, err)
                # A range: the same samples at the input's rate.
                self.render(["-e", "--render=" + name, "--output=part.mkv", "--size=320x240", "--fps=10",
                             "--start=0.5", "--duration=0.75"])
                frame = 8 * channels
                first, length = rate // 2, rate * 3 // 4
                self.assertTrue(raw(self.path("part.mkv")) == want[first * frame:(first + length) * frame],
                                "the range's samples are not the input's there")
        # The pictures still read the 48 kHz mono mix: the same frames from
        # the same sound at two depths.
        ffmpeg("-f", "lavfi", "-i", "aevalsrc='0.6*sin(2*PI*(150+500*t)*t)':s=48000:d=1", "-c:a", "pcm_s16le",
               self.path("a16.wav"))
        ffmpeg("-i", self.path("a16.wav"), "-c:a", "pcm_s24le", self.path("a24.wav"))
        for n in ("a16", "a24"):
            self.render(["-e", "--render=%s.wav" % n, "--output=%s.mkv" % n, "--size=320x240", "--fps=10"])
        self.assertEqual(frame_md5s(self.path("a16.mkv")), frame_md5s(self.path("a24.mkv")))


# -------------------------------------------------------------- the names

class Names(Folder):
    """Without --output the name says the mode when it is not filled
    Rectangle; a file of that name is replaced, and the summary says so."""

    CASES = (([], "song.mp4"), (["-r", "-f0"], "song.rectangle-outlined.mp4"),
             (["-e"], "song.ellipse.mp4"), (["-e", "-f0"], "song.ellipse-outlined.mp4"),
             (["-g"], "song.grafitti.mp4"), (["-j", "-f0"], "song.jungle.mp4"))

    @needs("ffmpeg")
    def test_default_names(self):
        self.wav("song.wav", constant(190, 0.3))
        for flags, name in self.CASES:
            with self.subTest(flags=flags):
                for verb in ("wrote", "replaced"):
                    _, err = self.render([*flags, "--render=song.wav", "--size=320x240", "--fps=10"])
                    self.assertRegex(err, r"^Tonscape: %s %s \(" % (verb, re.escape(name)))
                    self.assertEqual(len(frame_md5s(self.path(name))), 3)
        self.assertEqual(listing(self.dir), sorted({n for _, n in self.CASES} | {"song.wav"}))


# ------------------------------------------------------------- quality

class Quality(Folder):
    """--quality sets the constant quality and --preset H.264's preset; the
    summary says what was used, and the file's size follows the quality."""

    CASES = (
        # options, output, the summary's codecs, a quality to compare the size with (the default's)
        ([], "x.mp4", r"H\.264 crf 21 veryfast, AAC 160 kb/s"),
        (["--quality=40", "--preset=fast"], "y.mp4", r"H\.264 crf 40 fast, AAC 160 kb/s"),
        (["--quality=12"], "z.mp4", r"H\.264 crf 12 veryfast, AAC 160 kb/s"),
        ([], "x.webm", r"VP9 crf 32 realtime, Opus 128 kb/s"),
        (["--quality=55"], "y.webm", r"VP9 crf 55 realtime, Opus 128 kb/s"),
    )

    @needs("ffmpeg")
    def test_quality_and_preset(self):
        ffmpeg("-f", "lavfi", "-i", "aevalsrc='0.6*sin(2*PI*(200+300*t)*t)':s=48000:d=1", self.path("in.wav"))
        for options, out, codecs in self.CASES:
            with self.subTest(options=options, out=out):
                _, err = self.render(["-j", "--render=in.wav", "--output=" + out, "--size=640x480", *options])
                self.assertRegex(err, r"at 60 fps, %s; " % codecs)
                self.assertEqual(len(frame_md5s(self.path(out))), 60)
        size = lambda n: os.path.getsize(self.path(n))
        self.assertLess(size("y.mp4"), size("x.mp4"))
        self.assertLess(size("x.mp4"), size("z.mp4"))
        self.assertLess(size("y.webm"), size("x.webm"))


# -------------------------------------------------------- same input, same video

class Determinism(Folder):
    """Two lossless renders of one file, one pinned to one core, give the
    same frames and the same bytes; the seed is what Grafitti's generator
    starts from."""

    @needs("ffmpeg", "taskset")
    def test_same_file_on_one_core_and_on_all(self):
        ffmpeg("-f", "lavfi", "-i", "aevalsrc='0.6*sin(2*PI*(200+300*t)*t)*sin(PI*t)':s=48000:d=1", self.path("in.wav"))
        common = ["-g", "--render=in.wav", "--size=320x240", "--fps=30"]
        self.render(common + ["--output=a.mkv"])
        subprocess.run(["taskset", "-c", "0", BIN, *common, "--output=b.mkv"], cwd=self.dir, check=True,
                       capture_output=True)
        self.render(common + ["--output=c.mkv", "--seed=1"])
        a, b, c = (frame_md5s(self.path(n)) for n in ("a.mkv", "b.mkv", "c.mkv"))
        self.assertEqual(len(a), 30)
        self.assertEqual(a, b)
        with open(self.path("a.mkv"), "rb") as fa, open(self.path("b.mkv"), "rb") as fb:
            self.assertTrue(fa.read() == fb.read(), "the files differ")
        self.assertNotEqual(a[5:], c[5:], "the seed changes nothing")

    @needs("ffmpeg", "taskset")
    def test_same_mp4_on_one_core_and_on_all(self):
        # x264's output depends on its thread count; the count must follow
        # the frame's size (more threads above 1080 lines), not the machine.
        ffmpeg("-f", "lavfi", "-i", "aevalsrc='0.6*sin(2*PI*(200+300*t)*t)':s=48000:d=0.5", self.path("in.wav"))
        for size in ("640x480", "2560x1440"):
            with self.subTest(size=size):
                common = ["-j", "--render=in.wav", "--size=" + size]
                self.render(common + ["--output=all.mp4"])
                subprocess.run(["taskset", "-c", "0", BIN, *common, "--output=one.mp4"], cwd=self.dir, check=True,
                               capture_output=True)
                self.assertEqual(len(frame_md5s(self.path("one.mp4"))), 30)
                with open(self.path("all.mp4"), "rb") as fa, open(self.path("one.mp4"), "rb") as fb:
                    self.assertTrue(fa.read() == fb.read(), "the files differ")

    @needs("ffmpeg")
    def test_standard_input_as_a_file(self):
        self.wav("in.wav", constant(150, 0.5))
        self.render(["-j", "--render=in.wav", "--output=file.mkv", "--size=320x240", "--fps=10"])
        with open(self.path("in.wav"), "rb") as f:
            status, out, err = run(["-j", "--render=-", "--size=320x240", "--fps=10"], self.dir, stdin=f)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, BANNER)
        # Standard input has no name: the default output is tonscape.mp4.
        self.assertEqual(listing(self.dir), ["file.mkv", "in.wav", "tonscape.jungle.mp4"])
        self.assertEqual(len(frame_md5s(self.path("tonscape.jungle.mp4"))), 5)


# ------------------------------------------------------------- refusals

class Refusals(Folder):
    """Each bad input and option: its one line, its status, nothing left
    behind, and an earlier video of the same name kept."""

    @needs("ffmpeg")
    def test_bad_inputs_and_options(self):
        self.wav("ok.wav", constant(180, 0.3))
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5", "-c:v", "ffv1", self.path("mute.mkv"))
        with open(self.path("words.mp3"), "w") as f:
            f.write("not sound at all\n")
        ffmpeg("-f", "lavfi", "-i", "sine=duration=1", "-ar", "48000", self.path("cut.flac"))
        with open(self.path("cut.flac"), "r+b") as f:
            f.truncate(os.path.getsize(self.path("cut.flac")) // 2 | 1)
        with open(self.path("noise.flac"), "wb") as f:
            f.write(os.urandom(100000))
        os.symlink("/dev/zero", self.path("zero.mp3"))
        # Lists of other files, naming a good one beside them.
        ffmpeg("-f", "lavfi", "-i", "sine=duration=1", "-c:a", "mp2", "-f", "mpegts", self.path("seg.ts"))
        with open(self.path("song.mp3"), "w") as f:
            f.write("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nseg.ts\n#EXT-X-ENDLIST\n")
        with open(self.path("rel.wav"), "w") as f:
            f.write("ffconcat version 1.0\nfile 'seg.ts'\n")
        os.mkdir(self.path("closed"))
        os.chmod(self.path("closed"), 0o555)
        shutil.copy(self.path("ok.wav"), self.path("ok.mp4"))   # a file as input and output
        shutil.copy(self.path("ok.wav"), self.path("n" * 240 + ".wav"))
        sizes = "give --size=WxH, both even, from 320x200 to 7680x4320, or 720p, 1080p, 4k, vertical or square"
        cases = [
            # arguments, status, stderr (a regular expression), the video that must be kept; a render
            # that fails in its course ends as any run does, with the banner
            (["--render=missing.wav"], 1, r"Tonscape: cannot read missing.wav: no such file\n", "missing.mp4"),
            (["--render=mute.mkv"], 1, r"Tonscape: mute.mkv has no sound track\n", "mute.mp4"),
            (["--render=words.mp3"], 1, r"Tonscape: words.mp3 is not sound, or it is damaged\n", "words.mp4"),
            (["--render=noise.flac"], 1, r"Tonscape: noise.flac is not sound, or it is damaged\n", "noise.mp4"),
            (["--render=zero.mp3"], 1, r"Tonscape: zero.mp3 is not sound, or it is damaged\n", "zero.mp4"),
            (["--render=song.mp3"], 1, r"Tonscape: song.mp3 is a list of other files \(a playlist\), not sound: "
             r"give one of the files it lists\n", "song.mp4"),
            (["--render=rel.wav"], 1, r"Tonscape: rel.wav is a list of other files \(a playlist\), not sound: .+\n",
             "rel.mp4"),
            (["--render=\x1b[2Jx\x07.wav"], 1, r"Tonscape: cannot read \\x1B\[2Jx\\x07.wav: no such file\n", None),
            (["--render=cut.flac"], 1, r"Tonscape: cut.flac is damaged at 0:00\.\d \(.+\); no video was made\n",
             "cut.mp4"),
            (["--render=ok.wav", "--output=nowhere/x.mp4"], 1,
             r"Tonscape: cannot write nowhere/x.mp4: there is no folder nowhere\n", None),
            (["--render=ok.mp4", "--output=ok.mp4"], 1,
             r"Tonscape: the output ok.mp4 is the input itself: give another --output=FILE\n", None),
            (["--render=ok.wav", "--output=ok.avi"], 2, r"Tonscape: --output=ok.avi is not a video this can write: "
             r"give a name ending in \.mp4 \(H\.264 and AAC\), \.webm \(VP9 and Opus\) or \.mkv \(lossless H\.264 "
             r"RGB and FLAC\)\n", "ok.mp4"),
            (["--render=ok.wav", "--output=-"], 2, r"Tonscape: --output=- is refused: standard output carries the "
             r"program's own texts; give --output=FILE\n", None),
            (["--render=ok.wav", "--size=641x480"], 2, r"Tonscape: --size=641x480 is not a size: " + sizes + r"\n",
             "ok.mp4"),
            (["--render=ok.wav", "--size=318x200"], 2, r"Tonscape: --size=318x200 is not a size: .+\n", "ok.mp4"),
            (["--render=ok.wav", "--size=7682x4320"], 2, r"Tonscape: --size=7682x4320 is not a size: .+\n", "ok.mp4"),
            (["--render=ok.wav", "--size=640"], 2, r"Tonscape: --size=640 is not a size: .+\n", "ok.mp4"),
            (["--render=ok.wav", "--fps=0"], 2, r"Tonscape: --fps=0 is not a frame rate: give --fps=N with N from 1 "
             r"to 240 frames a second\n", "ok.mp4"),
            (["--render=ok.wav", "--fps=241"], 2, r"Tonscape: --fps=241 is not a frame rate: .+\n", "ok.mp4"),
            (["--render=ok.wav", "--seed=65536"], 2, r"Tonscape: --seed=65536 is not a seed: give --seed=N with N "
             r"from 0 to 65535\n", "ok.mp4"),
            (["--render=ok.wav", "--speed=max"], 2, r"Tonscape: --speed=max has no time to render by: give "
             r"--speed=N with N from 100 to 100000000 figures a second\n", "ok.mp4"),
            (["--render=ok.wav", "--speed=7"], 2, r"Tonscape: --speed=7 is not a speed: .+\n", "ok.mp4"),
            (["--render="], 2, r"Tonscape: --render= names no sound: give --render=FILE \(- reads standard "
             r"input\)\n", None),
            (["--output=x.mp4", "-e"], 2, r"Tonscape: --output=x.mp4 needs --render=FILE, the sound to picture\n",
             None),
            (["--fps=30"], 2, r"Tonscape: --fps=30 needs --render=FILE or --record=FILE\n", None),
            (["--render=ok.wav", "--input=ok.wav"], 2, r"Tonscape: --input has no use with --render\n", "ok.mp4"),
            (["--list-inputs", "--render=ok.wav"], 2, r"Tonscape: --list-inputs has no use with --render\n",
             "ok.mp4"),
            # the range, the fit, the quality
            (["--render=ok.wav", "--start=0.3"], 1, r"Tonscape: --start=0\.3 is at or past the end of ok\.wav, "
             r"which is 0:00\.3 long\n", "ok.mp4"),
            (["--render=-", "--start=1:00"], 1, r"Tonscape: --start=1:00 is at or past the end of standard input, "
             r"which is 0:00\.3 long\n", "tonscape.mp4"),
            (["--render=ok.wav", "--start=0.2", "--end=0.2"], 2, r"Tonscape: --end=0\.2 is at or before "
             r"--start=0\.2: the end comes after the start\n", "ok.mp4"),
            (["--render=ok.wav", "--end=0"], 2, r"Tonscape: --end=0 is at or before the start: .+\n", "ok.mp4"),
            (["--render=ok.wav", "--duration=0:00.0"], 2, r"Tonscape: --duration=0:00\.0 is no time at all: give a "
             r"duration above 0\n", "ok.mp4"),
            (["--render=ok.wav", "--duration=1", "--end=2"], 2, r"Tonscape: --duration=1 and --end=2 say the same "
             r"thing twice: give one of them\n", "ok.mp4"),
            (["--render=ok.wav", "--start=1:60"], 2, r"Tonscape: --start=1:60 is not a time: give --start=T with T "
             r"in seconds \(12\.5\) or as m:ss\.d or h:mm:ss\.d\n", "ok.mp4"),
            (["--render=ok.wav", "--duration=-1"], 2, r"Tonscape: --duration=-1 is not a time: .+\n", "ok.mp4"),
            (["--render=ok.wav", "--start=1.5.2"], 2, r"Tonscape: --start=1\.5\.2 is not a time: .+\n", "ok.mp4"),
            (["--render=ok.wav", "--start=1:02:03:04"], 2, r"Tonscape: --start=1:02:03:04 is not a time: .+\n",
             "ok.mp4"),
            (["--render=ok.wav", "--fit=stretch"], 2, r"Tonscape: --fit=stretch is not a fit: give --fit=bars .+ or "
             r"--fit=crop .+\n", "ok.mp4"),
            (["--render=ok.wav", "--size=8k"], 2, r"Tonscape: --size=8k is not a size: " + sizes + r"\n", "ok.mp4"),
            (["--render=ok.wav", "--quality=0"], 2, r"Tonscape: --quality=0 is not a quality for \.mp4: give H\.264's "
             r"crf from 1 to 51 \(lower is better and bigger\)\n", "ok.mp4"),
            (["--render=ok.wav", "--quality=52"], 2, r"Tonscape: --quality=52 is not a quality for \.mp4: .+\n",
             "ok.mp4"),
            (["--render=ok.wav", "--output=ok.webm", "--quality=64"], 2, r"Tonscape: --quality=64 is not a quality "
             r"for \.webm: give VP9's crf from 0 to 63 .+\n", None),
            (["--render=ok.wav", "--quality=high"], 2, r"Tonscape: --quality=high is not a quality: .+\n", "ok.mp4"),
            (["--render=ok.wav", "--output=ok.mkv", "--quality=20"], 2, r"Tonscape: --quality=20 has no use with "
             r"\.mkv: it is lossless\n", None),
            (["--render=ok.wav", "--output=ok.mkv", "--preset=slow"], 2, r"Tonscape: --preset=slow has no use with "
             r"\.mkv \(lossless\): it is H\.264's, for \.mp4\n", None),
            (["--render=ok.wav", "--output=ok.webm", "--preset=slow"], 2, r"Tonscape: --preset=slow has no use with "
             r"\.webm: it is H\.264's, for \.mp4\n", None),
            (["--render=ok.wav", "--preset=turbo"], 2, r"Tonscape: --preset=turbo is not a preset: give --preset=NAME, "
             r"one of ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow or placebo\n",
             "ok.mp4"),
            (["--start=1"], 2, r"Tonscape: --start=1 needs --render=FILE, the sound to picture\n", None),
            # a default name the file system cannot hold asks for --output; one
            # it holds works, however long (the temporary name is of its own)
            (["--render=" + "n" * 240 + ".wav", "-e", "-f0"], 1, r"Tonscape: the video's default name "
             r"n{240}\.ellipse-outlined\.mp4 is longer than this file system allows: give --output=FILE\n", None),
            (["--rendr=ok.wav"], 2, r"Tonscape: --rendr=ok.wav is not an option; did you mean --render\? "
             r"\(tonscape --help lists them\)\n", "ok.mp4"),
        ]
        if hasattr(os, "geteuid") and os.geteuid() != 0:
            cases.append((["--render=ok.wav", "--output=closed/x.mp4"], 1,
                          r"Tonscape: cannot write closed/x.mp4: no right to write in closed\n", None))
        for args, status, error, kept in cases:
            with self.subTest(args=args):
                earlier = None
                if kept and not os.path.exists(self.path(kept)):
                    earlier = b"an earlier video\n"
                    with open(self.path(kept), "wb") as f:
                        f.write(earlier)
                before = listing(self.dir)
                if "--render=-" in args:
                    with open(self.path("ok.wav"), "rb") as f:
                        got, out, err = run(args, self.dir, stdin=f)
                else:
                    got, out, err = run(args, self.dir)
                self.assertEqual(got, status, err)
                self.assertRegex(err, "^" + error + "$")
                self.assertEqual(out, BANNER if "in its course" in error or "damaged at" in error else b"",
                                 "standard output carries only the program's texts")
                self.assertEqual(listing(self.dir), before, "something was left behind")
                self.assertEqual(listing(self.path("closed")), [])
                if earlier:
                    with open(self.path(kept), "rb") as f:
                        self.assertEqual(f.read(), earlier)
                    os.remove(self.path(kept))

    @needs("ffmpeg", "setpriv")
    @unittest.skipUnless(os.geteuid() == 0, "needs root to act as another user")
    def test_no_right_to_read_or_write(self):
        # As nobody: root reads and writes everywhere.
        nobody = 65534
        status, _, err = run(["--fps=0"], self.dir, as_user=nobody)
        if status != 2:
            self.skipTest("nobody cannot run the program from here: " + err.strip())
        self.wav("secret.wav", constant(180, 0.3))
        os.chmod(self.path("secret.wav"), 0o600)
        self.wav("open.wav", constant(180, 0.3))
        os.chmod(self.path("open.wav"), 0o644)
        os.mkdir(self.path("out"), 0o755)
        for args, error in ((["--render=secret.wav", "--output=out/a.mp4"],
                             "Tonscape: cannot read secret.wav: no right to read it\n"),
                            (["--render=open.wav", "--output=out/a.mp4"],
                             "Tonscape: cannot write out/a.mp4: no right to write in out\n")):
            with self.subTest(args=args):
                status, out, err = run(args, self.dir, as_user=nobody)
                self.assertEqual((status, err), (1, error))
                self.assertEqual(listing(self.path("out")), [])

    @needs("ffmpeg", "unshare")
    @unittest.skipUnless(os.geteuid() == 0, "needs root to mount a small file system")
    def test_full_disk(self):
        # A 256 KB file system of its own, in a mount namespace of its own;
        # three seconds of Concrete Jungle take megabytes. In a chroot, whose
        # root is no mount point, there is no mount namespace to make.
        probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                               capture_output=True, text=True, errors="replace")
        if probe.returncode != 0:
            self.skipTest("no mount namespace here (unshare --mount --propagation private true: %s)"
                          % probe.stderr.strip())
        ffmpeg("-f", "lavfi", "-i", "aevalsrc='0.6*sin(2*PI*(200+300*t)*t)':s=48000:d=3", self.path("in.wav"))
        os.mkdir(self.path("small"))
        script = ('mount -t tmpfs -o size=256k tonscape-full "$1" && echo earlier > "$1/in.mp4" && '
                  '"$2" -j --render="$3" --output="$1/in.mp4"; s=$?; ls -A "$1"; cat "$1/in.mp4"; exit $s')
        p = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", self.path("small"), BIN, self.path("in.wav")],
                           capture_output=True, text=True, errors="replace", timeout=120)
        if "mount" in p.stderr and p.returncode != 1:
            self.skipTest("no tmpfs mount here: " + p.stderr.strip())
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertRegex(p.stderr, r"^Tonscape: cannot write .*/in.mp4: No space left on device; no video was made\n$")
        self.assertEqual(p.stdout, BANNER.decode() + "in.mp4\nearlier\n")


# ------------------------------------------------------- writing the video

def open_files(pid):
    """What the process has open: the targets of its descriptors."""
    found = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            found.append(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
        except OSError:
            pass
    return found


def writing_in(pid, folder):
    """The process has a file open for its video in `folder`: an unnamed
    one ("#123 (deleted)" as the kernel names it) or the named .part."""
    return any(t.startswith(folder + "/") and (t.endswith(" (deleted)") or t.endswith(".part"))
               for t in open_files(pid))


def without_proc(argv):
    """The program in a mount namespace of its own whose /proc is empty: no
    /proc/self/fd to name an unnamed file by, so the named file is used."""
    return ["unshare", "-m", "sh", "-c", 'mount -t tmpfs none /proc && exec "$@"', "sh", *argv]


def top_boxes(path):
    """An MP4's top-level boxes, in order."""
    with open(path, "rb") as f:
        data = f.read()
    boxes, at = [], 0
    while at + 8 <= len(data):
        size = int.from_bytes(data[at:at + 4], "big")
        boxes.append(data[at + 4:at + 8].decode())
        at += size if size >= 8 else len(data)
    return boxes


class Writing(Folder):
    """The video goes into the file the program created and no other: never
    by a name that someone else can swap; complete or not at all, under any
    name the file system takes; an existing output that is write-protected
    kept; a made video kept whatever standard output does."""

    @needs("ffmpeg", "ffprobe")
    def test_unnamed_until_complete(self):
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=330:duration=60", "-ar", "44100", self.path("long.flac"))
        self.wav("in.wav", constant(180, 1))
        # While it is written the folder shows nothing new; a SIGKILL then
        # leaves nothing behind.
        before = listing(self.dir)
        p = subprocess.Popen([BIN, "-j", "--render=long.flac"], cwd=self.dir, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 20
            while not writing_in(p.pid, self.dir):
                self.assertLess(time.monotonic(), deadline, "no unnamed file open")
                time.sleep(0.02)
            time.sleep(0.3)
            self.assertEqual(listing(self.dir), before)
            p.kill()
            p.communicate(timeout=30)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.assertEqual(listing(self.dir), before)
        # Names as long as the file system takes (255 bytes), each kind;
        # MP4's index moved to the front in its second pass over the file.
        for ext in ("mp4", "webm", "mkv"):
            with self.subTest(ext=ext):
                name = "v" * (255 - len(ext) - 1) + "." + ext
                out, err = self.render(["-e", "--render=in.wav", "--output=" + name, "--size=320x240", "--fps=10"])
                self.assertEqual(out, BANNER)
                self.assertEqual(len(frame_md5s(self.path(name))), 10)
                if ext == "mp4":
                    boxes = top_boxes(self.path(name))
                    self.assertLess(boxes.index("moov"), boxes.index("mdat"), boxes)
                os.remove(self.path(name))
        self.assertEqual(listing(self.dir), before)

    @needs("ffmpeg", "unshare")
    @unittest.skipUnless(os.geteuid() == 0, "needs root to mount an empty /proc")
    def test_named_file_swapped_for_a_symlink(self):
        # Without /proc the file is named at once. Another user swaps it for
        # a symlink to a file of root's elsewhere as soon as it appears: that
        # file is left as it was, and the video is not written through it.
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=330:duration=4", "-ar", "48000", self.path("in.flac"))
        public, victim = self.path("public"), self.path("victim")
        os.mkdir(public)
        os.chmod(public, 0o777)
        with open(victim, "wb") as f:
            f.write(b"root's own file\n")
        os.chmod(victim, 0o600)
        p = subprocess.Popen(without_proc([BIN, "-j", "--render=" + self.path("in.flac"), "--output=" + public +
                                           "/" + "w" * 251 + ".mp4"]),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        swapped = []
        deadline = time.monotonic() + 30
        while p.poll() is None and time.monotonic() < deadline:
            for n in os.listdir(public):
                if n.endswith(".part") and n not in swapped:
                    try:
                        os.rename(os.path.join(public, n), os.path.join(public, "taken"))
                        os.symlink(victim, os.path.join(public, n))
                        swapped.append(n)
                    except OSError:
                        pass
            time.sleep(0.001)
        out, err = p.communicate(timeout=60)
        if "mount" in err.decode() and not swapped:
            self.skipTest("no mount namespace here: " + err.decode().strip())
        self.assertEqual(len(swapped), 1, "the named file never appeared")
        self.assertRegex(swapped[0], r"^\.tonscape-[0-9a-f]{8}\.part$")
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"root's own file\n")
        # What was renamed away is the video, written whole through the
        # program's descriptor.
        self.assertEqual(len(frame_md5s(os.path.join(public, "taken"))), 240, err)

    @needs("ffmpeg", "setpriv")
    def test_write_protected_output(self):
        self.wav("in.wav", constant(180, 0.3))
        shared = self.path("shared")
        os.mkdir(shared)
        os.chmod(shared, 0o777)
        nobody = 65534
        root = os.geteuid() == 0
        # who runs it, the output's owner and mode, whether it is replaced
        cases = [(None, None, 0o444, False), (None, None, 0o644, True), (None, None, 0o200, True)]
        if root:
            cases += [(nobody, 0, 0o444, False), (nobody, 0, 0o644, False), (nobody, nobody, 0o644, True),
                      (nobody, nobody, 0o444, False), (0, nobody, 0o444, False), (0, nobody, 0o600, True)]
        for user, owner, mode, replaced in cases:
            with self.subTest(user=user, owner=owner, mode=oct(mode)):
                target = os.path.join(shared, "out.mp4")
                with open(target, "wb") as f:
                    f.write(b"an earlier video\n")
                if owner is not None:
                    os.chown(target, owner, owner)
                os.chmod(target, mode)
                status, out, err = run(["--render=../in.wav", "--output=out.mp4", "--size=320x240", "--fps=10"],
                                       shared, as_user=user if user else None)
                os.chmod(target, 0o644)
                with open(target, "rb") as f:
                    kept = f.read() == b"an earlier video\n"
                if replaced:
                    self.assertEqual(status, 0, err)
                    self.assertFalse(kept)
                else:
                    self.assertEqual((status, out, err), (1, b"", "Tonscape: cannot write out.mp4: it is "
                                                          "write-protected, and is kept as it is\n"))
                    self.assertTrue(kept)
                self.assertEqual(listing(shared), ["out.mp4"])
                os.remove(target)

    @needs("ffmpeg")
    def test_standard_output_that_fails(self):
        self.wav("in.wav", constant(180, 0.3))
        common = ["--size=320x240", "--fps=10"]
        # standard output, the arguments, status, its line, the video made
        cases = [("closed pipe", ["--render=in.wav", "--output=a.mp4"], 1, "Broken pipe", "a.mp4"),
                 ("/dev/full", ["--render=in.wav", "--output=b.mp4"], 1, "No space left on device", "b.mp4"),
                 ("/dev/full", ["--render=in.wav", "-?"], 1, "No space left on device", None),
                 ("/dev/full", ["--render=in.wav", "-x"], 2, "No space left on device", None)]
        for where, args, status, why, made in cases:
            with self.subTest(where=where, args=args):
                if where == "closed pipe":
                    r, w = os.pipe()
                    os.close(r)
                    p = subprocess.run([BIN, *args, *common], cwd=self.dir, stdout=w, stderr=subprocess.PIPE)
                    os.close(w)
                else:
                    with open("/dev/full", "wb") as full:
                        p = subprocess.run([BIN, *args, *common], cwd=self.dir, stdout=full, stderr=subprocess.PIPE)
                err = p.stderr.decode()
                self.assertEqual(p.returncode, status, err)
                self.assertTrue(err.endswith("Tonscape: cannot write to standard output (%s)\n" % why), err)
                if made:
                    self.assertIn("Tonscape: wrote %s " % made, err)
                    self.assertEqual(len(frame_md5s(self.path(made))), 3)
        self.assertEqual(listing(self.dir), ["a.mp4", "b.mp4", "in.wav"])


# ------------------------------------------------------- waiting for sound

class Waiting(Folder):
    """A source that gives nothing yet (a FIFO with no writer, a pipe that
    says nothing) is waited for: after a second one line says so; a writer
    that comes is read; Ctrl+C or SIGTERM ends the wait with 128 + N and the
    stopped line, no banner. A terminal is refused."""

    WAITING = "Tonscape: waiting for sound on %s\n"

    def start(self, args, stdin=subprocess.DEVNULL):
        return subprocess.Popen([BIN, *args, "--size=320x240", "--fps=10"], cwd=self.dir, stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def first_line(self, p):
        """The first line on standard error and when it came, from the start."""
        start = time.monotonic()
        line = p.stderr.readline().decode()
        return line, time.monotonic() - start

    def test_nothing_yet_then_a_signal(self):
        os.mkfifo(self.path("empty.fifo"))
        for sig, source, name in ((signal.SIGINT, "fifo", "empty.fifo"), (signal.SIGTERM, "fifo", "empty.fifo"),
                                  (signal.SIGINT, "pipe", "standard input")):
            with self.subTest(sig=sig.name, source=source):
                writer = None
                if source == "fifo":
                    p = self.start(["--render=empty.fifo", "--output=out.mp4"])
                else:
                    writer = subprocess.Popen(["sleep", "60"], stdout=subprocess.PIPE)
                    p = self.start(["--render=-", "--output=out.mp4"], stdin=writer.stdout)
                try:
                    line, after = self.first_line(p)
                    self.assertEqual(line, self.WAITING % name)
                    self.assertGreaterEqual(after, 0.9)
                    p.send_signal(sig)
                    out, err = p.communicate(timeout=10)
                    self.assertEqual((p.returncode, out, err.decode()),
                                     (128 + sig, b"", "Tonscape: stopped by %s before any sound came: no video was "
                                      "made\n" % sig.name))
                finally:
                    for q in (p, writer):
                        if q and q.poll() is None:
                            q.kill()
                            q.wait()
                self.assertEqual(listing(self.dir), ["empty.fifo"])

    @needs("ffmpeg")
    def test_a_writer_that_comes_late(self):
        self.wav("in.wav", constant(180, 1))
        os.mkfifo(self.path("late.fifo"))
        p = self.start(["--render=late.fifo", "--output=out.mkv"])
        try:
            line, _ = self.first_line(p)
            self.assertEqual(line, self.WAITING % "late.fifo")
            with open(self.path("in.wav"), "rb") as f, open(self.path("late.fifo"), "wb") as fifo:
                fifo.write(f.read())
            out, err = p.communicate(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.assertEqual((p.returncode, out), (0, BANNER), err)
        self.assertEqual(len(frame_md5s(self.path("out.mkv"))), 10)

    def test_a_terminal_is_refused(self):
        master, slave = pty.openpty()
        try:
            status, out, err = run(["--render=-"], self.dir, stdin=slave, timeout=10)
        finally:
            os.close(master)
            os.close(slave)
        self.assertEqual((status, out, err), (1, b"", "Tonscape: standard input is a terminal, not a sound file: "
                                              "give it a file or a pipe\n"))
        self.assertEqual(listing(self.dir), [])


# --------------------------------------------------------------- signals

class Signals(Folder):
    """A signal during a render: the program ends as a live run does (the
    banner), the unfinished file is removed, one line says so, the status
    is 128 + the signal; an earlier video and the terminal are as they were.
    A signal that kills removes the file too."""

    @staticmethod
    def on_terminal():
        # The pseudo-terminal on standard input is the process's own, and a
        # core dump would leave a file behind.
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

    @needs("ffmpeg")
    def test_signals_during_a_render(self):
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=330:duration=120", "-ar", "48000", self.path("long.flac"))
        for sig, status, clean in ((signal.SIGINT, 130, True), (signal.SIGTERM, 143, True),
                                   (signal.SIGHUP, 129, True), (signal.SIGQUIT, -signal.SIGQUIT, False),
                                   (signal.SIGUSR1, -signal.SIGUSR1, False)):
            with self.subTest(sig=sig.name):
                with open(self.path("long.mp4"), "wb") as f:
                    f.write(b"an earlier video\n")
                master, slave = pty.openpty()
                mode = termios.tcgetattr(slave)
                p = subprocess.Popen([BIN, "-j", "--render=long.flac", "--output=long.mp4"], cwd=self.dir, stdin=slave,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                                     preexec_fn=self.on_terminal)
                try:
                    deadline = time.monotonic() + 20
                    while not writing_in(p.pid, self.dir):
                        self.assertLess(time.monotonic(), deadline, "no temporary file")
                        time.sleep(0.02)
                    time.sleep(0.3)
                    p.send_signal(sig)
                    out, err = p.communicate(timeout=30)
                    self.assertEqual(p.returncode, status, err)
                    self.assertEqual(listing(self.dir), ["long.flac", "long.mp4"])
                    with open(self.path("long.mp4"), "rb") as f:
                        self.assertEqual(f.read(), b"an earlier video\n")
                    self.assertEqual(termios.tcgetattr(slave), mode, "the terminal was changed")
                    if clean:
                        self.assertEqual(out, BANNER)
                        self.assertEqual(err.decode(), "Tonscape: stopped by %s: no video was made; the unfinished "
                                         "file is removed and the earlier long.mp4 is as it was\n" % sig.name)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                    os.close(master)
                    os.close(slave)


    @needs("ffmpeg", "ffprobe")
    def test_ignored_hangup_and_closed_output(self):
        # Under nohup a hangup is ignored, and the render goes on to its end.
        self.wav("in.wav", constant(180, 2))
        p = subprocess.Popen([BIN, "-j", "--render=in.wav", "--output=hup.mp4"], cwd=self.dir,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        time.sleep(0.3)
        p.send_signal(signal.SIGHUP)
        out, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 0, err)
        self.assertEqual(out, BANNER)
        self.assertEqual(len(frame_md5s(self.path("hup.mp4"))), 120)
        # Standard output closed at the start: the video's file does not
        # take its place (the banner would land in it).
        p = subprocess.run([BIN, "-j", "--render=in.wav", "--output=closed.mkv"], cwd=self.dir,
                           stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(len(frame_md5s(self.path("closed.mkv"))), 120)
        with open(self.path("closed.mkv"), "rb") as f:
            self.assertNotIn(BANNER, f.read())


# -------------------------------------------------------------- progress

class Progress(Folder):
    """On a terminal one line that updates, ending at 100 % and erased
    before the banner (after Ctrl+C too); on a pipe only the summary."""

    SUMMARY = (r"Tonscape: wrote in.mp4 \(\d+\.\d MB\): 0:03\.0 of sound, 180 frames of 1440x1080 at 60 fps, "
               r"H\.264 crf \d+ \w+, AAC \d+ kb/s; 3,000 figures a second, seed 7; in \d+:\d\d\.\d "
               r"\(\d+\.\d+x real time\)\n")
    # Slower than real time the pace has two significant figures (0.87x).
    UPDATE = r"\rTonscape: +(\d+)% 0:0\d\.\d / 0:0\d\.\d, \d+\.\d+x real time, \d+:\d\d left\x1b\[K"

    @staticmethod
    def read_all(master):
        seen = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        return seen.decode().replace("\r\n", "\n")

    @needs("ffmpeg")
    def test_terminal_and_pipe(self):
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=330:duration=3", "-ar", "48000", self.path("in.wav"))
        # A pipe: the summary alone.
        status, out, err = run(["-r", "--render=in.wav", "--seed=7"], self.dir)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, BANNER)
        self.assertRegex(err, "^" + self.SUMMARY + "$")
        # A terminal for both: the line rewritten in place up to 100 %,
        # erased, then the banner on a line of its own, then the summary.
        master, slave = pty.openpty()
        p = subprocess.Popen([BIN, "-r", "--render=in.wav", "--seed=7"], cwd=self.dir, stdout=slave, stderr=slave)
        os.close(slave)
        text = self.read_all(master)
        p.wait(60)
        os.close(master)
        self.assertEqual(p.returncode, 0)
        updates = [int(u) for u in re.findall(self.UPDATE, text)]
        self.assertGreaterEqual(len(updates), 1, repr(text))
        self.assertEqual(updates, sorted(updates))
        self.assertEqual(updates[-1], 100, repr(text))
        self.assertRegex(text, r"100% 0:03\.0 / 0:03\.0, [^\r\n]*\x1b\[K\r\x1b\[K" + re.escape(BANNER.decode()) +
                         self.SUMMARY.replace("wrote", "replaced") + "$")

    @needs("ffmpeg")
    def test_ctrl_c_erases_the_line(self):
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=330:duration=60", "-ar", "48000", self.path("long.wav"))
        master, slave = pty.openpty()
        p = subprocess.Popen([BIN, "-j", "--render=long.wav", "--output=long.mp4"], cwd=self.dir, stdin=slave,
                             stdout=slave, stderr=slave, start_new_session=True, preexec_fn=Signals.on_terminal)
        os.close(slave)
        seen = b""
        deadline = time.monotonic() + 30
        while b"left\x1b[K" not in seen:
            self.assertLess(time.monotonic(), deadline, "no progress line: %r" % seen)
            seen += os.read(master, 4096)
        os.write(master, b"\x03")   # Ctrl+C, as typed
        text = seen.decode() + self.read_all(master)
        p.wait(60)
        os.close(master)
        self.assertEqual(p.returncode, 130)
        # The line and the terminal's ^C erased before the banner.
        self.assertRegex(text, r"left\x1b\[K(\^C)?\r\x1b\[K" + re.escape(BANNER.decode()) +
                         r"Tonscape: stopped by SIGINT: no video was made; the unfinished file is removed\n$")
        self.assertEqual(listing(self.dir), ["long.wav"])


class Summary(Folder):
    """The summary counts what was made in words: one frame is "1 frame"; a
    name with control characters shows them escaped."""

    @needs("ffmpeg")
    def test_one_frame_and_a_hostile_name(self):
        self.wav("in.wav", constant(180, 0.5))
        name = "a\x1b]0;owned\x07.mkv"
        status, out, err = run(["--render=in.wav", "--output=" + name, "--fps=1", "--size=320x240"], self.dir)
        self.assertEqual((status, out), (0, BANNER), err)
        self.assertRegex(err, r"^Tonscape: wrote a\\x1B\]0;owned\\x07\.mkv \(0\.\d MB\): 0:00\.5 of sound, 1 frame "
                              r"of 320x240 at 1 fps, ")
        self.assertEqual(len(frame_md5s(self.path(name))), 1)


if __name__ == "__main__":
    sys.exit(rigmod.run_named_test(sys.modules[__name__], sys.argv))
