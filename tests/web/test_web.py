"""The page in a real browser: headless Chromium over the DevTools protocol,
the page served by `python3 -m http.server` from build-web/, a fake
microphone playing a generated WAV file.

One runner, a table of cases; ctest runs one case a test:

    TONSCAPE_WEB_DIR=build-web TONSCAPE_WEB_REFERENCE=... TONSCAPE_PROBE=... \\
        python3 test_web.py CASE
    python3 test_web.py --bench      the loop's rates against the native loop
    python3 test_web.py --bench-video  the page's videos against real time
                                       and the browser's encoder alone

Exit status 77 (skipped) only when there is no Chromium, or no page and no
emscripten to build it.
"""

import base64
import gzip
import hashlib
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop", "e2e"))
from cdp import Browser, find_chromium  # noqa: E402
from rig import PrivateHome  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SKIP = 77
RATE = 44100            # passed through unresampled by the fake microphone
SHIFT = 8               # the modifier bit of Input.dispatchKeyEvent
CTRL = 2


# ---------------------------------------------------------------- fixtures

def level_wav(path, level, seconds=30):
    """A steady 8-bit reading `level`, as 16-bit stereo: a sample s reads as
    floor(s * 128) + 128, so the middle of that reading's span."""
    value = round((level - 128 + 0.5) / 128 * 32767)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<hh", value, value) * (RATE * seconds))


def expected_texts():
    """The desktop's texts, from the tests' one copy (expected_texts.h)."""
    with open(os.path.join(ROOT, "tests", "expected_texts.h")) as f:
        source = f.read()
    texts = {}
    for name, body in re.findall(r"inline constexpr char (\w+)\[\] =(.*?);", source, re.S):
        literals = re.findall(r'"((?:[^"\\]|\\.)*)"', body)
        texts[name] = "".join(literals).encode().decode("unicode_escape")
    return texts


def reference_picture(level, args):
    """What the desktop program draws for a steady level, as 200 rows of 320
    (r, g, b) (tests/web/reference.cpp)."""
    out = subprocess.run([os.environ["TONSCAPE_WEB_REFERENCE"], str(level)] + args.split(),
                         check=True, capture_output=True, text=True).stdout.splitlines()[-200:]
    return [[tuple(bytes.fromhex(c)) for c in row.split()] for row in out]


def palette():
    """The 256 default colours as shown (the desktop rig's probe)."""
    out = subprocess.run([os.environ["TONSCAPE_PROBE"], "palette"], check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return [tuple(int(v) for v in line.split()[:3]) for line in out]


BACKGROUND = (12, 0, 0)


class Server:
    """`python3 -m http.server` on a free port of the loopback, serving the page."""

    def __init__(self, directory):
        self.proc = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                      "--directory", directory],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        match = re.search(r"port (\d+)", line)
        if not match:
            self.stop()
            raise RuntimeError("http.server did not start: " + line)
        self.url = "http://127.0.0.1:%s/index.html" % match.group(1)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class Session:
    """The page open in a fresh browser, its microphone at `level`."""

    def __init__(self, tmp, level=200, args="", denied=False, autoplay=False, cores=None):
        self.tmp = tmp
        wav = os.path.join(tmp, "level%d.wav" % level)
        level_wav(wav, level)
        self.server = Server(os.environ["TONSCAPE_WEB_DIR"])
        # A file set through the protocol is no click of the user's, which
        # a page needs before it may play sound.
        flags = ["--autoplay-policy=no-user-gesture-required"] if autoplay else []
        self.browser = Browser(fake_audio=wav, deny=denied, extra_flags=flags, cores=cores).__enter__()
        query = "?args=" + args.replace(" ", "%20") if args else ""
        self.page = self.browser.open(self.server.url + query)

    def close(self):
        self.browser.__exit__()
        self.server.stop()

    def js(self, expression):
        return self.page.evaluate(expression)

    def start(self):
        """Enter on the start screen, as a user would; waits for the screen."""
        runs = self.js("tonscapeStats.runs")
        self.page.key("Enter")
        self.page.wait_for("tonscapeStats.runs > %d" % runs)

    def wait_screen(self):
        self.page.wait_for("!document.getElementById('screen').hidden && tonscapeStats.frames > 0")

    def running(self):
        return self.js("document.getElementById('start').hidden")

    def wait_end(self, timeout=10):
        self.page.wait_for("!document.getElementById('start').hidden", timeout)
        return {"stdout": self.js("document.getElementById('stdout').textContent"),
                "status": self.js("document.getElementById('status').textContent"),
                "stderr": self.js("document.getElementById('stderr').textContent")}

    def picture(self):
        """The canvas read back with drawImage: 200 rows of 320 (r, g, b)."""
        data = self.js("""(() => {
          const c = document.getElementById('screen');
          const t = document.createElement('canvas');
          t.width = 320; t.height = 200;
          const x = t.getContext('2d');
          x.imageSmoothingEnabled = false;
          x.drawImage(c, 0, 0, 320, 200);
          const d = x.getImageData(0, 0, 320, 200).data;
          let s = '';
          for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
          return btoa(s);
        })()""")
        raw = base64.b64decode(data)
        return [[tuple(raw[(y * 320 + x) * 3:(y * 320 + x) * 3 + 3]) for x in range(320)] for y in range(200)]

    def eventually(self, check, timeout=10.0):
        """Runs `check` on the picture until it passes (the canvas shows the
        screen as of its last frame, the sound arrives after a moment)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return check(self.picture())
            except AssertionError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def differences(picture, want):
    wrong = [(x, y, picture[y][x], want[y][x]) for y in range(200) for x in range(320)
             if picture[y][x] != want[y][x]]
    return "%d of 64000 pixels differ, first %r" % (len(wrong), wrong[:5]) if wrong else None


def end_with_key(s, key="a"):
    """A key ends the run: the banner, status 0, the start screen back."""
    s.page.key(key)
    result = s.wait_end()
    check(result["stdout"] == expected_texts()["kBanner"], "stdout %r" % result["stdout"])
    check(result["status"] == "status 0", result["status"])
    return result


def song_wav(path, seconds, rate=48000, channels=2):
    """Something like music, 16-bit: a tone gliding over a beat, loud and
    quiet halves of each second, the channels apart, and noise."""
    state = 12345
    frames = []
    for i in range(int(rate * seconds)):
        t = i / rate
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        noise = (state >> 16) / 32768.0 - 0.5
        loud = 0.9 if int(t * 2) % 2 == 0 else 0.15
        tone = math.sin(2 * math.pi * (220 + 200 * t) * t)
        left = loud * (0.7 * tone + 0.3 * noise)
        right = loud * (0.5 * math.sin(2 * math.pi * 3 * 110 * t) + 0.5 * noise)
        frames.append(struct.pack("<hh", int(left * 32767), int(right * 32767))[:2 * channels])
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(frames))


def desktop_frames(args, sound, tmp, width, height):
    """The desktop's lossless render of the sound with these flags: each
    frame's RGB bytes hashed, in order."""
    out = os.path.join(tmp, "desktop.mkv")
    subprocess.run([os.environ["TONSCAPE_BIN"]] + args.split() + ["--render=" + sound, "--output=" + out],
                   check=True, capture_output=True)
    raw = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", out, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True, capture_output=True).stdout
    n = width * height * 3
    return [hashlib.sha256(raw[i:i + n]).hexdigest() for i in range(0, len(raw), n)]


def choose_file(s, path):
    """The file chosen with the button, as a user would; the run it starts."""
    runs = s.js("tonscapeStats.runs")
    s.page.call("DOM.setFileInputFiles", {"files": [path], "nodeId": file_input_node(s)})
    s.page.wait_for("tonscapeStats.runs > %d" % runs)


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                          "stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames,duration:"
                          "format=duration", "-of", "json", path], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def wait_for_file(path, seconds=10):
    """A download the browser is writing, once it is there."""
    deadline = time.monotonic() + seconds
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.1)


def streams(path):
    """The video's video stream and its sound's length in seconds."""
    info = probe(path)
    video = [x for x in info["streams"] if x["codec_type"] == "video"][0]
    audio = [x for x in info["streams"] if x["codec_type"] == "audio"][0]
    return video, float(audio.get("duration") or info["format"]["duration"])


# ---------------------------------------------------------------- cases

def exact_picture(args, port_args="", level=200, reads=200):
    """The steady level's picture is exactly the desktop program's for the
    reading it gives (`reads`, through the page's options in `port_args`)."""
    def case(tmp):
        want = reference_picture(reads, args)
        s = Session(tmp, level, (args + " " + port_args).strip())
        try:
            s.start()
            s.wait_screen()
            geometry = s.js("(() => { const c = document.getElementById('screen');"
                            " return [c.width, c.height, c.clientWidth, c.clientHeight]; })()")
            w, h, cw, ch = geometry
            check(w % 320 == 0 and h % 200 == 0, "backing store %dx%d is not a whole multiple" % (w, h))
            check(abs(cw * 3 - ch * 4) <= 4, "picture %dx%d is not 4:3" % (cw, ch))
            s.eventually(lambda p: check(differences(p, want) is None, differences(p, want)))
            result = end_with_key(s)
            check(result["stderr"] == "", "a normal run says nothing: %r" % result["stderr"])
        finally:
            s.close()
    return case


def colours_only(args, allowed, needed, max_x=319):
    """A mode whose picture is random in its places but not in its colours:
    at the steady level only these indices (and the background) appear,
    and nothing right of max_x."""
    def case(tmp):
        shown = palette()
        allowed_rgb = {shown[i] for i in allowed} | {BACKGROUND}

        def picture_ok(p):
            counts = {}
            for y in range(200):
                for x in range(320):
                    c = p[y][x]
                    counts[c] = counts.get(c, 0) + 1
                    check(c in allowed_rgb, "colour %r at (%d, %d)" % (c, x, y))
                    check(x <= max_x or c == BACKGROUND, "drawn at (%d, %d), right of %d" % (x, y, max_x))
            for i in needed:
                check(counts.get(shown[i], 0) > 100, "colour %d hardly there: %r" % (i, counts))

        s = Session(tmp, 200, args)
        try:
            s.start()
            s.wait_screen()
            s.eventually(picture_ok)
            end_with_key(s)
        finally:
            s.close()
    return case


def text_only(args, text, status, stderr=""):
    """Help and usage errors: the desktop's text byte for byte, its status
    and its line on stderr if any, no screen, and the start screen back with
    the same command line."""
    def case(tmp):
        texts = expected_texts()
        want = "".join(texts[t] if t in texts else t for t in text)
        s = Session(tmp, 200, args)
        try:
            check(s.js("document.getElementById('args').value") == args, "command line not from ?args=")
            s.start()
            result = s.wait_end()
            check(result["stdout"] == want, "stdout %r, want %r" % (result["stdout"], want))
            check(result["status"] == "status %d" % status, result["status"])
            check(result["stderr"] == stderr, "stderr %r" % result["stderr"])
            check(s.js("tonscapeStats.frames") == 0, "the screen was shown")
            check(s.js("document.getElementById('args').value") == args, "command line changed")
        finally:
            s.close()
    return case


def silence_with_line(args, line_pattern, denied=False):
    """No sound: one line on its own below the output, the pictures go on
    in silence (level 128: the single pixel (160, 100)), a key still ends."""
    def case(tmp):
        want = reference_picture(128, "")
        s = Session(tmp, 200, args, denied=denied)
        try:
            s.start()
            s.wait_screen()
            s.page.wait_for("document.getElementById('stderr').textContent")
            s.eventually(lambda p: check(differences(p, want) is None, differences(p, want)))
            time.sleep(0.5)
            check(s.running(), "the run ended without a key")
            result = end_with_key(s)
            lines = result["stderr"].splitlines()
            check(len(lines) == 1 and re.fullmatch(line_pattern, lines[0]), "stderr %r" % result["stderr"])
            check(result["stderr"].endswith("\n"), "line not ended")
        finally:
            s.close()
    return case


def source_shown(label):
    """The microphone a part of its label picks is the one pictured (the
    bar names it), -P or not; the fake inputs' labels have no spaces in
    common but "Fake", "Audio" and "Input"."""
    def case(tmp):
        s = Session(tmp, 200, "-p1 --input=2")
        try:
            s.start()
            s.wait_screen()
            s.page.wait_for("document.getElementById('source').textContent === %r" % label, 10)
            end_with_key(s)
        finally:
            s.close()
    return case


def tab_for_music(tmp):
    """--input=music takes the tab's sound as the button does (the bar says
    so; headless, the shared tab's sound is the fake microphone's)."""
    s = Session(tmp, 200, "--input=music")
    try:
        s.start()
        s.wait_screen()
        s.page.wait_for("document.getElementById('source').textContent.startsWith('the shared sound')", 10)
        result = end_with_key(s)
        check(result["stderr"] == "", "stderr %r" % result["stderr"])
    finally:
        s.close()


def steps_wav(path, steps):
    """16-bit stereo at the fake microphone's rate: [(level, seconds), ...]
    of steady readings, as level_wav makes them."""
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        for level, seconds in steps:
            value = round((level - 128 + 0.5) / 128 * 32767)
            w.writeframes(struct.pack("<hh", value, value) * int(RATE * seconds))


def file_input_node(s):
    document = s.page.call("DOM.getDocument")["root"]["nodeId"]
    return s.page.call("DOM.querySelector", {"nodeId": document, "selector": "#file-input"})["nodeId"]


def sound_file(tmp):
    """A sound file chosen with the button, then one dropped on the page:
    each is pictured, silence first, its loud second in its moment, and its
    end ends the run as a key does; then a button makes a video of it."""
    path = os.path.join(tmp, "steps.wav")
    steps_wav(path, [(128, 1.0), (200, 1.0), (128, 0.6)])
    quiet, loud = reference_picture(128, ""), reference_picture(200, "")
    s = Session(tmp, 230, "", autoplay=True)
    try:
        for how in ("button", "drop"):
            runs = s.js("tonscapeStats.runs")
            if how == "button":
                s.page.call("DOM.setFileInputFiles", {"files": [path], "nodeId": file_input_node(s)})
            else:
                drag = {"x": 100, "y": 100, "data": {"items": [], "files": [path], "dragOperationsMask": 1}}
                for kind in ("dragEnter", "dragOver", "drop"):
                    s.page.call("Input.dispatchDragEvent", dict(drag, type=kind))
            s.page.wait_for("tonscapeStats.runs > %d" % runs)
            s.wait_screen()
            t0 = time.monotonic()
            s.page.wait_for("document.getElementById('source').textContent === 'steps.wav'", 5)
            s.eventually(lambda p: check(differences(p, quiet) is None, differences(p, quiet)), 2)
            s.eventually(lambda p: check(differences(p, loud) is None, differences(p, loud)), 4)
            seen = time.monotonic() - t0
            check(0.6 < seen < 2.5, "%s: the loud second pictured %.2f s after the start" % (how, seen))
            result = s.wait_end(6)
            check(result["stdout"] == expected_texts()["kBanner"], "stdout %r" % result["stdout"])
            check((result["status"], result["stderr"]) == ("status 0", ""), "%r" % result)
        # The file played may then be made into a video.
        button = "document.getElementById('last-video')"
        check(s.js(button + ".textContent") == "Make a video of steps.wav" and not s.js(button + ".hidden"),
              "no button to make a video of the file played")
        s.browser.call("Browser.setDownloadBehavior", {"behavior": "deny"})
        s.js("delete window.showSaveFilePicker; %s.click()" % button)
        s.page.wait_for("!document.getElementById('making').hidden", 10)
        result = s.wait_end(30)
        check(result["status"] == "status 0" and result["stderr"].startswith("Tonscape: wrote steps.mp4 ("),
              "%r" % result)
    finally:
        s.close()


def not_sound(tmp):
    """A file that is not sound: one line, status 1, no screen."""
    path = os.path.join(tmp, "notes.txt")
    with open(path, "w") as f:
        f.write("not a sound\n" * 100)
    s = Session(tmp, 200, "")
    try:
        runs = s.js("tonscapeStats.runs")
        s.page.call("DOM.setFileInputFiles", {"files": [path], "nodeId": file_input_node(s)})
        s.page.wait_for("tonscapeStats.runs > %d" % runs)
        result = s.wait_end()
        check(result == {"stdout": "", "status": "status 1",
                         "stderr": "Tonscape: notes.txt is not sound, or it is damaged\n"}, "%r" % result)
        check(s.js("tonscapeStats.frames") == 0, "the screen was shown")
    finally:
        s.close()


def video_frames(tmp):
    """The frames the page hands to the encoder are the desktop's lossless
    render's, frame for frame, in every mode (same flags, size, fps, seed),
    for a 48 kHz 16-bit stereo WAV."""
    sound = os.path.join(tmp, "song.wav")
    song_wav(sound, 3.0)
    for flags in ("-r", "-r -f0", "-e", "-e -f0", "-g", "-j"):
        args = flags + " --size=640x480 --fps=30 --seed=7 --speed=5000"
        want = desktop_frames(args, sound, tmp, 640, 480)
        s = Session(tmp, 200, "--render " + args)
        try:
            s.js("tonscapeStats.hashFrames = true; tonscapeStats.frameHashes = []; delete window.showSaveFilePicker")
            choose_file(s, sound)
            result = s.wait_end(60)
            check(result["status"] == "status 0", "%s: %r" % (flags, result))
            got = s.js("tonscapeStats.frameHashes")
            check(len(got) == len(want) == 90, "%s: %d frames, the desktop %d" % (flags, len(got), len(want)))
            wrong = [i for i in range(len(want)) if got[i] != want[i]]
            check(not wrong, "%s: %d frames differ, first %r" % (flags, len(wrong), wrong[:5]))
            print("%-6s 90 frames as the desktop's" % flags)
        finally:
            s.close()


def video_options(tmp):
    """A range and a crop on the page are the desktop's: the frames handed
    to the encoder equal the desktop's lossless render of the same range,
    fit and size (RGB hashes), and the video downloaded has as many frames
    and a sound track as long as the range (within one frame)."""
    sound = os.path.join(tmp, "song.wav")
    song_wav(sound, 4.0)
    downloads = os.path.join(tmp, "downloads")
    os.makedirs(downloads)
    cases = (("-r --start=1.25 --duration=1.5", 640, 480, 1.5),
             ("-e -f0 --start=0:00.4 --end=2.9 --fit=crop", 640, 360, 2.5),
             ("-j --end=1 --fit=crop", 360, 640, 1.0),
             ("-g --start=3.5", 480, 360, 0.5))
    for n, (flags, width, height, seconds) in enumerate(cases):
        args = flags + " --size=%dx%d --fps=30 --seed=3 --speed=5000" % (width, height)
        want = desktop_frames(args, sound, tmp, width, height)
        name = "range%d.mp4" % n
        s = Session(tmp, 200, "--render --output=%s %s" % (name, args))
        try:
            s.browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
            s.js("tonscapeStats.hashFrames = true; tonscapeStats.frameHashes = []; delete window.showSaveFilePicker")
            choose_file(s, sound)
            result = s.wait_end(60)
            check(result["status"] == "status 0", "%s: %r" % (flags, result))
            got = s.js("tonscapeStats.frameHashes")
            frames = round(seconds * 30)
            check(len(got) == len(want) == frames, "%s: %d frames, the desktop %d" % (flags, len(got), len(want)))
            wrong = [i for i in range(len(want)) if got[i] != want[i]]
            check(not wrong, "%s: %d frames differ, first %r" % (flags, len(wrong), wrong[:5]))
            path = os.path.join(downloads, name)
            wait_for_file(path)
            video, length = streams(path)
            check(int(video["nb_read_frames"]) == frames, "%s: %s frames" % (flags, video["nb_read_frames"]))
            check(abs(length - seconds) <= 1.0 / 30, "%s: sound of %.3f s" % (flags, length))
            print("%-45s %d frames as the desktop's, sound %.3f s" % (flags, frames, length))
        finally:
            s.close()


def video_quality(tmp):
    """--quality is the encoder's constant quality: a lower crf makes a
    bigger file, and the summary says it; where the browser's H.264 has no
    constant quality (Chromium's has none), --quality with .mp4 is refused
    with status 2 and the way that has it."""
    sound = os.path.join(tmp, "song.wav")
    song_wav(sound, 2.0)
    downloads = os.path.join(tmp, "downloads")
    os.makedirs(downloads)
    for kind in ("webm", "mp4"):
        sizes = {}
        for crf in (12, 45):
            name = "q%d.%s" % (crf, kind)
            s = Session(tmp, 200, "--render -j --output=%s --quality=%d --size=640x480 --fps=30" % (name, crf))
            try:
                s.browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
                s.js("delete window.showSaveFilePicker")
                constant = s.js("""VideoEncoder.isConfigSupported({ codec: %s, width: 640, height: 480, framerate: 30,
                  bitrateMode: 'quantizer' }).then((r) => r.supported)""" %
                                json.dumps("vp09.00.51.08" if kind == "webm" else "avc1.64001E"))
                choose_file(s, sound)
                result = s.wait_end(60)
                if not constant:
                    check(kind == "mp4", "%s: no constant quality in VP9" % name)
                    check(result["status"] == "status 2" and result["stderr"] ==
                          "Tonscape: --quality=%d cannot be kept: this browser's H.264 encoder has no constant "
                          "quality; give --output=NAME.webm, whose VP9 has it; no video was made\n" % crf,
                          "%s: %r" % (name, result))
                    continue
                check(result["status"] == "status 0", "%s: %r" % (name, result))
                check(" crf %d, " % crf in result["stderr"], "%s: %r" % (name, result["stderr"]))
                path = os.path.join(downloads, name)
                wait_for_file(path)
                video, _ = streams(path)
                check(int(video["nb_read_frames"]) == 60, "%s: %r" % (name, video))
                sizes[crf] = os.path.getsize(path)
            finally:
                s.close()
        print("%s: %r" % (kind, sizes or "refused"))
        check(not sizes or sizes[12] > 1.5 * sizes[45], "%s: sizes %r" % (kind, sizes))


def video_tags(tmp):
    """The song's title, artist, album and date are the video's tags and its
    cover the .mp4's attached picture, read back with ffprobe, as the
    desktop's render keeps them; a sound without them gives a video
    without them."""
    want = {"title": "Café Nocturne", "artist": "Ana Ng", "album": "Night Works", "date": "2021"}
    ff = ["ffmpeg", "-nostdin", "-v", "error", "-y"]
    cover = os.path.join(tmp, "cover.jpg")
    subprocess.run(ff + ["-f", "lavfi", "-i", "testsrc=size=96x64", "-frames:v", "1", cover], check=True)
    tags = [a for k, v in want.items() for a in ("-metadata", "%s=%s" % (k, v))]
    sound = ["-f", "lavfi", "-i", "sine=frequency=330:duration=1"]
    songs = {"song.mp3": ["-id3v2_version", "3"], "song.flac": [], "plain.wav": None}
    for name, extra in songs.items():
        pictured = [] if extra is None else ["-i", cover, "-map", "0", "-map", "1", "-c:v", "copy",
                                              "-disposition:v", "attached_pic"] + tags + extra
        subprocess.run(ff + sound + pictured + [os.path.join(tmp, name)], check=True)
    with open(cover, "rb") as f:
        cover_bytes = f.read()
    downloads = os.path.join(tmp, "downloads")
    os.makedirs(downloads)
    for name, extra in songs.items():
        for ext in ("mp4", "webm"):
            out = name.replace(".", "-") + "." + ext
            s = Session(tmp, 200, "--render --output=%s --size=320x240 --fps=10" % out)
            try:
                s.browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
                s.js("delete window.showSaveFilePicker")
                choose_file(s, os.path.join(tmp, name))
                result = s.wait_end(60)
                check(result["status"] == "status 0", "%s: %r" % (out, result))
                path = os.path.join(downloads, out)
                wait_for_file(path)
                info = json.loads(subprocess.run(
                    ["ffprobe", "-v", "error", "-show_entries", "format_tags:stream=index,codec_type:"
                     "stream_disposition=attached_pic", "-of", "json", path],
                    check=True, capture_output=True, text=True).stdout)
                # The muxer's WebM tags name their target, the whole file:
                # FFmpeg reads them as "MOVIE/TITLE".
                got = {k.lower().replace("movie/", ""): v for k, v in info["format"].get("tags", {}).items()}
                got = {k: v for k, v in got.items() if k in want}
                check(got == (want if extra is not None else {}), "%s: tags %r (%r)" % (out, got, info))
                pictures = [st["index"] for st in info["streams"] if st["disposition"]["attached_pic"]]
                if extra is not None and ext == "mp4":
                    check(len(pictures) == 1, "%s: pictures %r" % (out, pictures))
                    kept = subprocess.run(ff + ["-i", path, "-map", "0:%d" % pictures[0], "-c", "copy", "-f",
                                                "image2pipe", "-"], check=True, capture_output=True).stdout
                    check(kept == cover_bytes, "%s: the cover is not the song's" % out)
                else:
                    check(pictures == [], "%s: pictures %r" % (out, pictures))
                print("%-16s tags %r, %d cover" % (out, got, len(pictures)))
            finally:
                s.close()


def opfs_file(s, name):
    """A file the page wrote into its private storage, read back."""
    data = s.js("""(async () => {
      const f = await (await (await navigator.storage.getDirectory()).getFileHandle(%s)).getFile();
      const bytes = new Uint8Array(await f.arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(text);
    })()""" % json.dumps(name))
    return base64.b64decode(data)


def video_files(tmp):
    """The videos decode: .mp4 downloaded (H.264 where the browser encodes
    it), .webm written as it is made into the file the picker gave (here
    one in the page's private storage); the size and rate asked, frames =
    duration x fps, the sound as long as the input within one frame; the
    page's tasks short meanwhile (the longest 50 ms on a machine alone)."""
    sound = os.path.join(tmp, "take five.wav")
    song_wav(sound, 4.5, rate=44100, channels=1)
    downloads = os.path.join(tmp, "downloads")
    os.makedirs(downloads)
    cases = (("--render -g --size=720p --fps=25", "take five.mp4", "h264", 1280, 720, 25, False),
             ("--render -e --output=clip.webm --size=800x600 --fps=30", "clip.webm", "vp9", 800, 600, 30, True))
    for args, name, codec, width, height, fps, picker in cases:
        s = Session(tmp, 200, args)
        try:
            s.browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
            # The muxer loaded first, as the pointer on the button does: the
            # render's own tasks are the ones counted.
            s.js("document.getElementById('file-video').dispatchEvent(new Event('pointerenter'))")
            s.page.wait_for("performance.getEntriesByType('resource').some((e) => e.name.endsWith('mediabunny.min.mjs'))")
            s.js("new Promise((resolve) => setTimeout(resolve, 300))")
            s.js("""window.longTasks = [];
              new PerformanceObserver((l) => l.getEntries().forEach((e) => longTasks.push([e.startTime, e.duration])))
                .observe({ type: 'longtask' });""")
            if picker:
                s.js("""window.showSaveFilePicker = async (o) => {
                  window.pickedName = o.suggestedName;
                  return (await navigator.storage.getDirectory()).getFileHandle(o.suggestedName, { create: true });
                }""")
            else:
                s.js("delete window.showSaveFilePicker")
            choose_file(s, sound)
            s.page.wait_for("!document.getElementById('making').hidden", 10)
            result = s.wait_end(120)
            check(result["status"] == "status 0", "%s: %r" % (name, result))
            check(result["stdout"] == expected_texts()["kBanner"], "stdout %r" % result["stdout"])
            line = result["stderr"]
            check(re.fullmatch(r"Tonscape: wrote %s \([0-9.]+ MB\): 0:04\.5 of sound, %d frames of %dx%d at %d fps, "
                               r"(H\.264|VP9), (AAC|Opus); in 0:[0-9.]+ \([0-9.]+x real time\)\n"
                               % (re.escape(name), math.ceil(4.5 * fps), width, height, fps), line), "stderr %r" % line)
            check(s.js("document.getElementById('making').hidden"), "the progress bar stayed")
            path = os.path.join(downloads, name)
            if picker:
                check(s.js("window.pickedName") == name, "picker offered %r" % s.js("window.pickedName"))
                with open(path, "wb") as f:
                    f.write(opfs_file(s, name))
            else:
                wait_for_file(path)
            video, length = streams(path)
            check(video["codec_name"] == codec, "%s: %r" % (name, video))
            check((video["width"], video["height"], video["r_frame_rate"]) == (width, height, "%d/1" % fps),
                  "%s: %r" % (name, video))
            check(int(video["nb_read_frames"]) == math.ceil(4.5 * fps), "%s: %s frames" % (name, video["nb_read_frames"]))
            check(abs(length - 4.5) <= 1.0 / fps, "%s: sound of %.3f s" % (name, length))
            if not picker:
                # Everything the page loaded to make it, compressed: at most 300 KB.
                names = s.js("performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname)")
                files = sorted(set(["/index.html"] + [n for n in names if not n.startswith("/blob")]))
                packed = sum(len(gzip.compress(open(os.path.join(os.environ["TONSCAPE_WEB_DIR"], n[1:]), "rb").read(), 9))
                             for n in files)
                print("page and muxer: %d bytes compressed (%s)" % (packed, " ".join(files)))
                check("/mediabunny.min.mjs" in files and packed < 300_000, "%d bytes compressed: %r" % (packed, files))
            # While the frames are made, the page's tasks are slices of a few
            # ms (none passes 50 ms even on a loaded machine); starting and
            # finishing, one each may pass it there (not on a machine alone).
            tasks = s.js("longTasks")
            first, last = s.js("[tonscapeStats.firstFrameAt, tonscapeStats.lastFrameAt]")
            during = [d for t, d in tasks if first <= t <= last - d]
            print("%s: %r; long tasks %r, %r while the frames were made" % (name, video, tasks, during))
            check(not during and all(d <= 250 for t, d in tasks), "%s: tasks of %r ms" % (name, tasks))
        finally:
            s.close()


def video_refusals(tmp):
    """Each failure says why on the page's line, with the desktop's status:
    not sound (1), no encoder (1, naming it), cancelled (130), out of
    memory (1), bad options (2); and nothing is downloaded."""
    notes = os.path.join(tmp, "notes.txt")
    with open(notes, "w") as f:
        f.write("not a sound\n" * 100)
    sound = os.path.join(tmp, "long.wav")
    song_wav(sound, 30.0)
    cases = (
        ("--render", notes, "", 1, r"Tonscape: notes\.txt is not sound, or it is damaged; no video was made\n"),
        ("--render", sound, "delete window.VideoEncoder", 1,
         r"Tonscape: this browser has no WebCodecs encoders \(VideoEncoder, AudioEncoder\): no video can be made "
         r"here; the desktop program makes them \(tonscape --render=FILE\)\n"),
        ("--render --size=3840x2160 --speed=200", sound, "cancel", 130, r"Tonscape: stopped: no video was made\n"),
        # The browser's own words for memory it cannot give.
        ("--render", sound, "VideoFrame = function () { throw new RangeError('Array buffer allocation failed'); }", 1,
         r"Tonscape: cannot make the video: out of memory; no video was made\n"),
        ("--render --output=a.mkv", sound, "", 2, r"Tonscape: --output=a\.mkv is not a video the browser can make: "
         r"give a name ending in \.mp4 or \.webm \(the desktop program makes the lossless \.mkv\)\n"),
        ("--render --fps=0", sound, "", 2, r"Tonscape: --fps=0 is not a frame rate: give --fps=N with N from 1 to 240 "
         r"frames a second\n"),
        ("--render --speed=max", sound, "", 2, r"Tonscape: --speed=max has no time to render by: .*\n"),
        ("--render --input=music", sound, "", 2, r"Tonscape: --input is an option of the live run: a video is made of "
         r"the chosen sound file\n"),
        ("--render --start=0:31", sound, "", 1, r"Tonscape: --start=0:31 is at or past the end of long\.wav, which is "
         r"0:30\.0 long; no video was made\n"),
        ("--render --start=2 --end=1.5", sound, "", 2, r"Tonscape: --end=1\.5 is at or before --start=2: the end comes "
         r"after the start\n"),
        ("--render --duration=1 --end=2", sound, "", 2, r"Tonscape: --duration=1 and --end=2 say the same thing twice: "
         r"give one of them\n"),
        ("--render --fit=stretch", sound, "", 2, r"Tonscape: --fit=stretch is not a fit: .*\n"),
        ("--render --preset=fast", sound, "", 2, r"Tonscape: --preset has no use in the browser: its encoder "
         r"\(WebCodecs\) has no speed presets, only the desktop program's x264 has them\n"),
        ("--render --output=a.webm --quality=64", sound, "", 2, r"Tonscape: --quality=64 is not a quality for \.webm: "
         r"give VP9's crf from 0 to 63 \(lower is better and bigger\)\n"),
        ("--size=640x480", sound, "", 2, r'Tonscape: --size is an option of a video: use the button "Make a video"\n'),
    )
    for args, path, before, status, line in cases:
        s = Session(tmp, 200, args)
        try:
            s.browser.call("Browser.setDownloadBehavior", {"behavior": "deny"})
            s.js("delete window.showSaveFilePicker")
            if before and before != "cancel":
                s.js(before)
            choose_file(s, path)
            if before == "cancel":
                s.page.wait_for("tonscapeStats.progress > 0", 30)
                s.js("document.getElementById('cancel').click()")
            result = s.wait_end(60)
            check(result["status"] == "status %d" % status, "%s: %r" % (args, result))
            check(re.fullmatch(line, result["stderr"]), "%s: stderr %r" % (args, result["stderr"]))
            check(s.js("document.getElementById('making').hidden"), "%s: the progress bar stayed" % args)
            check(not s.js("tonscapeStats.lastVideo"), "%s: a video was offered" % args)
        finally:
            s.close()


def keys(tmp):
    """A lone modifier, a click, Escape in full screen and the speed keys are
    not keys; any other key ends the run at once; the start screen comes back
    with the same command line and runs it again."""
    s = Session(tmp, 200, "-e")
    try:
        # Chromium offers getDisplayMedia: the start screen offers its button.
        check(not s.js("document.getElementById('display-sound').hidden"), "no button for a tab's sound")
        s.start()
        s.wait_screen()
        s.page.key("Shift")
        s.page.mouse(20, 20)
        time.sleep(0.3)
        check(s.running(), "Shift or a click ended the run")
        # A double click: full screen, where Escape is the browser's.
        s.page.mouse(200, 200, clicks=2)
        s.page.wait_for("document.fullscreenElement === document.getElementById('stage')", 5)
        s.page.key("Escape")
        time.sleep(0.3)
        check(s.running(), "Escape in full screen ended the run")
        s.page.mouse(200, 200, clicks=2)
        s.page.wait_for("!document.fullscreenElement", 5)
        time.sleep(0.6)
        end_with_key(s, " ")
        took = s.js("tonscapeStats.endedAt - tonscapeStats.keyAt")
        print("key to end: %.1f ms" % took)
        check(0 <= took < 1000, "key to end took %.0f ms" % took)
        check(s.js("document.getElementById('args').value") == "-e", "command line changed")
        s.start()
        s.wait_screen()
        end_with_key(s)
        check(s.js("tonscapeStats.runs") == 2, "second run")
    finally:
        s.close()


def native_rate(args):
    out = subprocess.run([os.environ["TONSCAPE_WEB_REFERENCE"], "--rate", "200"] + args.split(),
                         check=True, capture_output=True, text=True).stdout.split()
    return float(out[-1])


def browser_rates(s, seconds=3, best=False):
    """Frames and key tests a second over the last whole seconds of a run:
    the median, or with `best` the fastest second's loop (the least
    disturbed by whatever else the machine runs)."""
    s.start()
    s.wait_screen()
    time.sleep(1.2)
    frames, loops = [], []
    for _ in range(seconds):
        time.sleep(1.0)
        frames.append(s.js("tonscapeStats.framesPerSecond"))
        loops.append(s.js("tonscapeStats.keyTestsPerSecond"))
    end_with_key(s)
    return sorted(frames)[len(frames) // 2], max(loops) if best else sorted(loops)[len(loops) // 2]


def rates(tmp):
    """Frames at the browser's rate while the loop runs flat out, and the
    loop's rate against the same loop native (goal: 55 frames a second and
    half the native rate; checked here with a wide margin, measured exactly
    by `make bench`)."""
    s = Session(tmp, 200, "--speed=max")
    try:
        for attempt in range(3):
            fps, loop = browser_rates(s)
            native = native_rate("")
            print("frames/s %.1f, loop %.0f/s, native %.0f/s (%.0f %%)" % (fps, loop, native, 100 * loop / native))
            if fps >= 40 and loop >= 0.2 * native:
                break
        check(fps >= 40, "%.1f frames a second" % fps)
        check(loop >= 0.2 * native, "loop %.0f/s against %.0f/s native" % (loop, native))
        check(s.js("document.getElementById('rates').textContent").endswith(" frames/s"), "frames a second not shown")
        # What the page cost to load: every file's bytes as they came over
        # the wire (http.server compresses nothing), and the start screen's time.
        size = s.js("performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'))"
                    ".reduce((n, e) => n + e.transferSize, 0)")
        ready = s.js("performance.getEntriesByType('navigation')[0].loadEventEnd")
        print("page: %d bytes transferred, loaded in %.0f ms" % (size, ready))
        check(0 < size < 300_000, "page of %d bytes" % size)
        check(ready < 5000, "start screen after %.0f ms" % ready)
    finally:
        s.close()


def speed(tmp):
    """The machine's speed as on the desktop: 3,000 figures a second unless
    the command line says otherwise, shown beside the canvas, doubled by
    Ctrl+F12 and halved by Ctrl+F11 (which do not end the run)."""
    s = Session(tmp, 200, "-e")
    try:
        s.start()
        s.wait_screen()

        def shown(text):
            s.page.wait_for("document.getElementById('speed').textContent === %r" % text, 5)
            check(s.js("document.title") == text, "title %r" % s.js("document.title"))

        def rate_near(want):
            # Rectangle and Ellipse modes: one figure a key test.
            s.page.wait_for("Math.abs(tonscapeStats.keyTestsPerSecond - %d) < %d" % (want, want // 4), 10)

        shown("Tonscape \u2014 3,000 figures/s")
        rate_near(3000)
        s.page.key("F12", CTRL)
        shown("Tonscape \u2014 6,000 figures/s")
        rate_near(6000)
        for _ in range(3):
            s.page.key("F11", CTRL)
        shown("Tonscape \u2014 750 figures/s")
        rate_near(750)
        check(s.running(), "a speed key ended the run")
        end_with_key(s)
    finally:
        s.close()


def layout(tmp):
    """The help screen and the status readable whole without scrolling
    sideways: beside the picture at 1280 x 900, under it on a phone's width.
    A screenshot of each is kept in the test's folder (TONSCAPE_WEB_SHOTS)."""
    shots = os.environ.get("TONSCAPE_WEB_SHOTS", tmp)
    os.makedirs(shots, exist_ok=True)
    s = Session(tmp, 200, "-?")
    try:
        s.start()
        s.wait_end()
        for name, width, height, mobile in (("wide", 1280, 900, False), ("phone", 390, 844, True)):
            s.page.call("Emulation.setDeviceMetricsOverride",
                        {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
            s.page.wait_for("window.innerWidth === %d" % width)
            time.sleep(0.3)
            box = s.js("""(() => {
              const r = (id) => document.getElementById(id).getBoundingClientRect();
              const d = document.documentElement;
              return [d.scrollWidth, d.clientWidth, r('stdout').right, r('stdout').bottom,
                      r('status').right, r('status').bottom, r('stage').height];
            })()""")
            scroll_w, client_w, out_right, out_bottom, status_right, status_bottom, stage_h = box
            check(scroll_w <= client_w, "%s: the page scrolls sideways (%d > %d)" % (name, scroll_w, client_w))
            check(out_right <= width and status_right <= width, "%s: text past the right edge %r" % (name, box))
            check(stage_h >= 200, "%s: the picture's stage is %d high" % (name, stage_h))
            if not mobile:
                # Beside the picture, whole on the screen as it opens.
                check(out_bottom <= height and status_bottom <= height,
                      "%s: help or status below the window %r" % (name, box))
            png = base64.b64decode(s.page.call("Page.captureScreenshot", {"format": "png"})["data"])
            check(png[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">I", png[16:20])[0] == width,
                  "%s: screenshot" % name)
            with open(os.path.join(shots, "page-%s.png" % name), "wb") as f:
                f.write(png)
        check(s.js("document.querySelector('link[rel=icon]').href").endswith("/favicon.png"), "no icon")
        check(s.js("(async () => (await fetch('favicon.png')).status)()") == 200, "the icon is not served")
    finally:
        s.close()


CASES = {
    "rectangle_filled": exact_picture(""),
    "rectangle_outlined": exact_picture("-f0"),
    "ellipse_filled": exact_picture("-e"),
    "ellipse_outlined": exact_picture("-e -f0"),
    "port_zero_is_the_first_input": exact_picture("", "-p0"),
    # 130 is 640 of 32768; 12 dB louder, 2547: the reading 137.
    "gain": exact_picture("", "--gain=12", level=130, reads=137),
    "grafitti": colours_only("-g", allowed={56, 200}, needed={56, 200}, max_x=260),
    "concrete_jungle": colours_only("-j", allowed={128, 200}, needed={200}),
    "help": text_only("-?", ["kHelp"], 0),
    "bad_flag": text_only("-x", ["kBadFlag", "-x", "kBadFlagEnd", "kHelp"], 2),
    "fill_error": text_only("-r -f5", ["kFillError", "kHelp"], 2),
    "permission_refused": silence_with_line(
        "", r"Tonscape: no permission to use the microphone; the pictures go on in silence", denied=True),
    "no_such_port": silence_with_line(
        "-p7", r"Tonscape: no sound source at port 7 \(sources: 0 = .+, 559 = the system default; "
               r"tonscape --list-inputs lists them by name\); the pictures go on in silence"),
    "list_inputs": text_only("--list-inputs -e", ["-p0  Fake Default Audio Input  default\n"
                                                  "-p1  Fake Audio Input 1\n-p2  Fake Audio Input 2\n"], 0),
    "input_by_name": source_shown("Fake Audio Input 2"),
    "input_matching_none_or_two": text_only(
        "--input=fake", [], 2, 'Tonscape: "fake" is in the name or description of more than one sound source: '
        "Fake Default Audio Input, Fake Audio Input 1, Fake Audio Input 2; give more of the one you mean "
        "(tonscape --list-inputs lists them)\n"),
    "input_music_is_a_tabs_sound": tab_for_music,
    "sound_file": sound_file,
    "not_sound": not_sound,
    "file_by_name": text_only("--input=music/song.flac", [], 1, 'Tonscape: in the browser a sound file comes by the '
                                                          'button "Picture a sound file", or dropped on the page\n'),
    "keys": keys,
    "speed": speed,
    "speed_option": text_only("--speed=max -?", ["kHelp"], 0),
    "bad_speed": text_only("--speed=7 -e", [], 2, "Tonscape: --speed=7 is not a speed: give --speed=N with N from "
                                                  "100 to 100000000 figures a second, or --speed=max\n"),
    "render_refused": text_only("-g --render=song.flac", [], 2, 'Tonscape: --render makes a video of a sound file: '
                                                              'choose one with the button "Make a video", or drop '
                                                              'it on the page\n'),
    "video_frames": video_frames,
    "video_files": video_files,
    "video_refusals": video_refusals,
    "video_options": video_options,
    "video_quality": video_quality,
    "video_tags": video_tags,
    "rates": rates,
    "layout": layout,
}


def bench():
    """`make bench`: each mode's loop in the page against the same loop
    native, at the steady level 200; the best of several seconds each, the
    native loop measured before and after."""
    tmp = tempfile.mkdtemp(prefix="tonscape-web-")
    try:
        for args in ("", "-f0", "-e", "-e -f0", "-g", "-j"):
            native = native_rate(args)
            s = Session(tmp, 200, (args + " --speed=max").strip())
            try:
                fps, loop = browser_rates(s, seconds=4, best=True)
            finally:
                s.close()
            native = max(native, native_rate(args), native_rate(args))
            print("page loop %-7s %9.0f key tests/s, native %9.0f: %.2f x native, %.0f frames/s"
                  % (args or "-r", loop, native, loop / native, fps))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# The browser's encoder alone on frames the page's render kept (a run of
# consecutive ones, back and forth): the same muxer and encoder settings,
# the frames already made.
ENCODE_ALONE = """(async (frames, fps, width, height) => {
  const mb = await import('./mediabunny.min.mjs');
  const kept = tonscapeStats.keptFrames;
  const output = new mb.Output({ format: new mb.Mp4OutputFormat(), target: new mb.BufferTarget() });
  const video = new mb.VideoSampleSource({ codec: 'avc', quality: mb.QUALITY_HIGH, keyFrameInterval: 2,
    fullCodecString: 'avc1.64002A' });
  output.addVideoTrack(video, { frameRate: fps });
  await output.start();
  const t0 = performance.now();
  for (let i = 0; i < frames; i++) {
    // Back and forth over the run kept: each frame next to its neighbour.
    const k = i % (2 * kept.length - 2), at = k < kept.length ? k : 2 * kept.length - 2 - k;
    const f = new VideoFrame(kept[at], { format: 'RGBX', codedWidth: width, codedHeight: height,
      timestamp: Math.round(i * 1e6 / fps), duration: Math.round(1e6 / fps) });
    const s = new mb.VideoSample(f);
    await video.add(s);
    s.close();
  }
  await output.finalize();
  return (performance.now() - t0) / 1000;
})"""


def bench_video(seconds=10.0, cores="0,1"):
    """`make bench`: the page's render of a 48 kHz song at the default size
    and rate (1440x1080, 60 fps) in each mode, in a Chromium held to two
    cores, against real time and against the browser's encoder alone on
    frames of the same render."""
    tmp = tempfile.mkdtemp(prefix="tonscape-web-")
    try:
        sound = os.path.join(tmp, "song.wav")
        song_wav(sound, seconds)
        for flags in ("-r", "-e", "-g", "-j"):
            def render(keep):
                s = Session(tmp, 200, "--render " + flags, cores=cores)
                try:
                    if keep:
                        s.js("tonscapeStats.keepEvery = 40; tonscapeStats.keptFrames = []")
                    s.js("delete window.showSaveFilePicker")
                    choose_file(s, sound)
                    result = s.wait_end(600)
                    check(result["status"] == "status 0", "%s: %r" % (flags, result))
                    frames = s.js("tonscapeStats.lastVideo.frames")
                    if keep:
                        return s.page.evaluate("%s(%d, 60, 1440, 1080)" % (ENCODE_ALONE, frames), timeout=600)
                    return s.js("tonscapeStats.lastVideo.took"), frames
                finally:
                    s.close()
            # Each on its own: the frames kept would weigh on the render.
            alone = render(True)
            took, frames = render(False)
            print("page video %-3s %4d frames 1440x1080 60 fps: %6.2f s, %.2fx real time; the encoder alone "
                  "%6.2f s: the page takes %.2fx its time" % (flags, frames, took, seconds / took, alone, took / alone))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    if not find_chromium():
        print("skipped: no chromium on PATH")
        return SKIP
    web_dir = os.environ.get("TONSCAPE_WEB_DIR", os.path.join(ROOT, "build-web"))
    os.environ["TONSCAPE_WEB_DIR"] = web_dir
    if not os.path.exists(os.path.join(web_dir, "tonscape.wasm")):
        if not shutil.which("emcc"):
            print("skipped: no page in %s and no emscripten to build it" % web_dir)
            return SKIP
        print("no page in %s: run `make web` first" % web_dir)
        return 1
    if sys.argv[1:] == ["--bench"]:
        bench()
        return 0
    if sys.argv[1:] == ["--bench-video"]:
        bench_video()
        return 0
    if len(sys.argv) != 2 or sys.argv[1] not in CASES:
        print("usage: test_web.py CASE | --bench; cases: " + " ".join(CASES))
        return 2
    # Chromium's profile and its temporary folders in a HOME and TMPDIR
    # of the test's own.
    with PrivateHome(sys.argv[1]):
        tmp = tempfile.mkdtemp(prefix="tonscape-web-")
        try:
            CASES[sys.argv[1]](tmp)
        except AssertionError as e:
            print("FAILED: %s" % e)
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
