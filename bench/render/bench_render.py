"""The render's goals, measured (make bench runs this through scripts/bench.sh):

- cost: a render at the defaults (1440x1080, 60 fps, .mp4) against the
  ffmpeg command encoding the render's own frames, given raw and read from
  a file prepared before the clock starts, with the same encoder settings;
  side by side in one run, medians of alternated repetitions, per mode, on
  2 cores (taskset) and on all;
- pace: multiples of real time per mode on a piece of real music, on 2 cores
  and on all;
- quality: the .mp4 against the lossless render of the same sound, luma PSNR
  averaged over the piece and its worst frame, and the video's bit rate;
- memory: the peak of a 60-minute file against a 1-minute one (a generated
  tone, at a small size, 60 frames a second: the packets of the default),
  and the peaks of the default render
  and of the ffmpeg command on 2 cores and on all;
- cores: Rectangle and Ellipse at the default size on 4 cores against 2
  (the scaling and colour conversion spread over the cores), and at
  --size=4k on 4 cores, its pace and its cost against the ffmpeg command on
  the same frames;
- passes: every mode's pace on 2 cores on full-scale white noise and on a
  loud master (clipped at full scale), where some passes of the program
  draw nothing, beside the ffmpeg command's on the same frames.

    python3 bench_render.py BUILD/src/tonscape [--seconds 20] [--modes rgej]
                            [--parts cost,pace,memory,cores,passes]
"""

import argparse
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "desktop", "e2e"))
from rig import loud_master, tone, white_noise  # noqa: E402

# Scott Joplin's The Entertainer, a minute of piano, as Debian's emscripten
# package ships it (the test packages install it).
MUSIC = "/usr/share/emscripten/tests/sounds/the_entertainer.ogg"
W, H, FPS = 1440, 1080, 60
TWO_CORES = "0,1"
FOUR_CORES = "0-3"
ALL_CORES = "0-%d" % (os.cpu_count() - 1)
NAMES = {"r": "Rectangle", "e": "Ellipse", "g": "Grafitti", "j": "Concrete Jungle"}


def timed(argv, cores=None):
    """Runs argv (pinned to `cores`): (wall seconds, its standard error)."""
    seconds, _, err = peak_mb(argv, cores)
    return seconds, err


def peak_mb(argv, cores=None):
    """Runs argv alone: (seconds, its peak resident set in MB, its standard
    error). The peak is GNU time's: a child forked straight from this
    process would count this process's own pages too."""
    if cores:
        argv = ["taskset", "-c", cores, *argv]
    start = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-f", "peak %M", *argv], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.monotonic() - start
    err = p.stderr.decode(errors="replace")
    if p.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(argv), err[-500:]))
    body, _, peak = err.rstrip("\n").rpartition("\n")
    return seconds, int(peak.split()[1]) / 1024, body


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args], check=True)


def encoder_settings(summary):
    """The render's own settings, from its summary line: preset and crf."""
    m = re.search(r"H\.264 crf (\d+) (\w+)", summary)
    if not m:
        raise RuntimeError("no encoder settings in the summary: " + summary)
    return m.group(2), m.group(1)


def cli_encode(raw, out, preset, crf, frames, size=(W, H), pix_fmt="bgr0"):
    """The ffmpeg command with the render's settings (media/video_file.cpp:
    libx264, 8 threads, 16 above 1080 lines, BT.709 limited range, yuv420p)
    on raw frames: bgr0 it converts as the render does; yuv420p it only
    encodes (libx264 alone)."""
    threads = "16" if size[0] * size[1] > 1920 * 1080 else "8"
    convert = ["-vf", "scale=out_color_matrix=bt709:out_range=tv:flags=bilinear,format=yuv420p"]
    return ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", "%dx%d" % size,
            "-r", str(FPS), "-i", raw, "-frames:v", str(frames), *(convert if pix_fmt == "bgr0" else []),
            "-c:v", "libx264", "-preset", preset, "-crf", crf, "-threads", threads,
            "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-an", out]


def exact_frames(program, flags, sound, work, pix_fmt):
    """The frames the render with `flags` makes of `sound`, raw in `pix_fmt`
    (from its lossless render, made before any clock starts), and its .mp4
    settings: (path, preset, crf)."""
    exact = os.path.join(work, "exact.mkv")
    subprocess.run([program, *flags, "--render=" + sound, "--output=" + exact], check=True, capture_output=True)
    raw = os.path.join(work, "frames.raw")
    ffmpeg("-i", exact, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", pix_fmt, raw)
    os.remove(exact)
    settings = os.path.join(work, "settings.mp4")
    _, summary = timed([program, *flags, "--render=" + sound, "--output=" + settings])
    os.remove(settings)
    preset, crf = encoder_settings(summary)
    return raw, preset, crf


def psnr(encoded, exact, work):
    """Luma PSNR of `encoded` against `exact`, frame n against frame n:
    (average, worst frame). Both are put on a time base of one frame, or
    the two files' own (1/1000 s in Matroska) would pair a frame now and
    then with its neighbour."""
    log = os.path.join(work, "psnr.log")
    ffmpeg("-i", encoded, "-i", exact, "-lavfi",
           "[0:v]settb=1/%d,setpts=N[a];[1:v]settb=1/%d,setpts=N,"
           "scale=out_color_matrix=bt709:out_range=tv:flags=bilinear,format=yuv420p[b];"
           "[a][b]psnr=stats_file=%s" % (FPS, FPS, log), "-f", "null", "-")
    with open(log) as f:
        mse = [float(re.search(r"mse_y:([0-9.]+)", line).group(1)) for line in f]
    # Identical frames count as 99 dB, not infinity; the average is the
    # frames' mean, as the filter's own summary takes it.
    per_frame = [99.0 if m == 0 else 10 * math.log10(255 * 255 / m) for m in mse]
    return statistics.mean(per_frame), min(per_frame)


def video_bitrate(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                          "stream=bit_rate,duration", "-of", "json", path], capture_output=True, text=True,
                         check=True).stdout
    s = json.loads(out)["streams"][0]
    return int(s["bit_rate"]) / 1e6


def core_scaling(program, work, piece, args):
    """The render on 4 cores against 2 at the default size, and at 4K on 4
    cores: its pace, and its time against the ffmpeg command encoding the
    same frames (raw, read from a file made before the clock starts)."""
    n = len(os.sched_getaffinity(0))
    if n < 4:
        print("cores   only %d cores here: skipped" % n)
        return
    mp4 = os.path.join(work, "cores.mp4")
    for mode in "re":
        name = NAMES[mode]
        render = [program, "-" + mode, "--render=" + piece, "--output=" + mp4]
        two = statistics.median(timed(render, TWO_CORES)[0] for _ in range(args.repeat))
        four = statistics.median(timed(render, FOUR_CORES)[0] for _ in range(args.repeat))
        print("cores   %-15s default size: 2 cores (%s) %.2f x real time, 4 cores (%s) %.2f x: %.2f times as fast"
              "  (goal >= 1.5: %s)" % (name, TWO_CORES, args.seconds / two, FOUR_CORES, args.seconds / four,
                                       two / four, "met" if two / four >= 1.5 else "NOT met"))
        # The encoder's own share of that: libx264 alone on the same frames,
        # already yuv420p, 4 cores against 2.
        yuv, preset, crf = exact_frames(program, ["-" + mode], os.path.join(work, "short.wav"), work, "yuv420p")
        alone = cli_encode(yuv, os.path.join(work, "alone.mp4"), preset, crf, int(args.raw_seconds * FPS),
                           pix_fmt="yuv420p")
        x2 = statistics.median(timed(alone, TWO_CORES)[0] for _ in range(args.repeat))
        x4 = statistics.median(timed(alone, FOUR_CORES)[0] for _ in range(args.repeat))
        print("cores   %-15s default size: libx264 alone (the ffmpeg command on the frames as yuv420p) 4 cores"
              " against 2: %.2f times as fast" % (name, x2 / x4))
        os.remove(yuv)
        k4 = statistics.median(timed(render + ["--size=4k"], FOUR_CORES)[0] for _ in range(args.repeat))
        print("cores   %-15s --size=4k (the picture 2880x2160 between bars), 4 cores (%s): %.2f x real time"
              "  (goal >= 1.5 x: %s)" % (name, FOUR_CORES, args.seconds / k4,
                                          "met" if args.seconds / k4 >= 1.5 else "NOT met"))
        # The same frames through the ffmpeg command: a second of them at
        # 4K is 2 GB raw.
        short = os.path.join(work, "short4k.wav")
        ffmpeg("-i", piece, "-t", str(args.raw_4k_seconds), short)
        raw, preset, crf = exact_frames(program, ["-" + mode, "--size=4k"], short, work, "bgr0")
        frames = int(args.raw_4k_seconds * FPS)
        ours, theirs = [], []
        for _ in range(args.repeat):
            ours.append(timed([program, "-" + mode, "--render=" + short, "--output=" + mp4, "--size=4k"],
                              FOUR_CORES)[0])
            theirs.append(timed(cli_encode(raw, os.path.join(work, "cli4k.mp4"), preset, crf, frames, (3840, 2160)),
                                FOUR_CORES)[0])
        o, t = statistics.median(ours), statistics.median(theirs)
        print("cores   %-15s --size=4k, 4 cores: render %.2f s, ffmpeg %.2f s = %.2f x  (goal <= 1.0: %s)"
              % (name, o, t, o / t, "met" if o / t <= 1.0 else "NOT met"))
        for f in (raw, short):
            os.remove(f)


def empty_passes(program, work, args):
    """Every mode's pace on 2 cores on sounds where some passes draw nothing
    (Concrete Jungle's, on the three lowest readings), beside the ffmpeg
    command's on the render's frames of the first seconds: these pictures
    change everywhere in every frame, and the encoder sets the pace."""
    frames = int(args.raw_seconds * FPS)
    for label, sound in (("full-scale noise", white_noise), ("loud master", loud_master)):
        samples = sound(args.seconds)
        wav, head = os.path.join(work, "hard.wav"), os.path.join(work, "hard-head.wav")
        for path, part in ((wav, samples), (head, samples[:int(48000 * args.raw_seconds)])):
            with wave.open(path, "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(1)
                w.setframerate(48000)
                w.writeframes(part)
        for flags in (["-r"], ["-e"], ["-e", "-f0"], ["-g"], ["-j"]):
            mp4 = os.path.join(work, "hard.mp4")
            seconds, _ = timed([program, *flags, "--render=" + wav, "--output=" + mp4], TWO_CORES)
            raw, preset, crf = exact_frames(program, flags, head, work, "bgr0")
            alone = timed(cli_encode(raw, os.path.join(work, "cli.mp4"), preset, crf, frames), TWO_CORES)[0]
            for f in (raw, mp4):
                os.remove(f)
            goal = 2.0 if flags[0] in ("-r", "-e") else 1.0
            print("passes  %-16s %-6s 2 cores %.2f x real time, the ffmpeg command on its frames %.2f x"
                  "  (goal >= %g x: %s)" % (label, " ".join(flags), args.seconds / seconds, args.raw_seconds / alone,
                                             goal, "met" if args.seconds / seconds >= goal else "NOT met"))
        os.remove(wav)
        os.remove(head)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--seconds", type=float, default=20, help="of the music, for pace and quality")
    ap.add_argument("--raw-seconds", type=float, default=3, help="of frames for the cost against ffmpeg")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--modes", default="regj")
    ap.add_argument("--raw-4k-seconds", type=float, default=1, help="of 4K frames for the cost against ffmpeg")
    ap.add_argument("--parts", default="cost,memory,cores,passes",
                    help="cost (with pace and quality), memory, cores, passes")
    args = ap.parse_args()
    parts = set(args.parts.split(","))
    for tool in ("ffmpeg", "ffprobe", "taskset", "/usr/bin/time"):
        if not shutil.which(tool):
            print("render bench: no %s; skipped" % tool)
            return 0
    if not os.path.exists(MUSIC):
        print("render bench: no %s (Debian's emscripten package); skipped" % MUSIC)
        return 0
    program = os.path.abspath(args.program)
    work = tempfile.mkdtemp(prefix="tonscape-render-bench-")
    try:
        print("render bench: %d cores; %g s of %s at %dx%d %d fps, 3,000 figures a second"
              % (os.cpu_count(), args.seconds, os.path.basename(MUSIC), W, H, FPS))
        piece = os.path.join(work, "piece.wav")
        short = os.path.join(work, "short.wav")
        ffmpeg("-i", MUSIC, "-t", str(args.seconds), piece)
        ffmpeg("-i", MUSIC, "-t", str(args.raw_seconds), short)
        frames = int(args.raw_seconds * FPS)
        if "cores" in parts:
            core_scaling(program, work, piece, args)
        if "passes" in parts:
            empty_passes(program, work, args)
        worst_ratio, results = 0, []
        preset = crf = None
        for mode in args.modes if "cost" in parts else "":
            name = NAMES[mode]
            mp4 = os.path.join(work, "out.mp4")
            # Cost: the render against the ffmpeg command on its own frames.
            raw, preset, crf = exact_frames(program, ["-" + mode], short, work, "bgr0")
            line = ["%-15s" % name]
            for label, cores in (("2 cores", TWO_CORES), ("all cores", ALL_CORES)):
                ours, theirs = [], []
                for _ in range(args.repeat):
                    ours.append(timed([program, "-" + mode, "--render=" + short, "--output=" + mp4], cores)[0])
                    theirs.append(timed(cli_encode(raw, os.path.join(work, "cli.mp4"), preset, crf, frames),
                                        cores)[0])
                o, t = statistics.median(ours), statistics.median(theirs)
                worst_ratio = max(worst_ratio, o / t)
                line.append("%s: render %.2f s, ffmpeg %.2f s = %.2f x" % (label, o, t, o / t))
            print("cost    " + "; ".join(line) + "  (goal <= 1.15 x)")
            os.remove(raw)
            # Pace, memory and quality on the whole piece.
            pace = []
            peaks = []
            for label, cores in (("2 cores", TWO_CORES), ("all cores", ALL_CORES)):
                seconds, peak, _ = peak_mb([program, "-" + mode, "--render=" + piece, "--output=" + mp4], cores)
                pace.append("%s %.2f x real time (%.0f MB)" % (label, args.seconds / seconds, peak))
                peaks.append(args.seconds / seconds)
            goal = 2.0 if mode in "re" else 1.0
            print("pace    %-15s %s  (goal >= %g x on 2 cores: %s)"
                  % (name, "; ".join(pace), goal, "met" if peaks[0] >= goal else "NOT met"))
            exact = os.path.join(work, "exact.mkv")
            subprocess.run([program, "-" + mode, "--render=" + piece, "--output=" + exact], check=True,
                           capture_output=True)
            average, worst = psnr(mp4, exact, work)
            print("quality %-15s luma PSNR %.2f dB average, %.2f dB worst frame; %.2f Mbit/s (H.264 crf %s %s)"
                  "  (goal >= 38 dB: %s)" % (name, average, worst, video_bitrate(mp4), crf, preset,
                                             "met" if average >= 38 else "NOT met"))
            results.append((mode, average))
            for f in (mp4, exact, exact_short):
                os.remove(f)
        if "cost" in parts:
            print("cost    worst ratio %.2f x: %s" % (worst_ratio, "met" if worst_ratio <= 1.15 else "NOT met"))
        if "memory" not in parts:
            return 0
        # The ffmpeg command's own peak, for the encoder's share of ours.
        raw = os.path.join(work, "frames.raw")
        exact_short = os.path.join(work, "short.mkv")
        subprocess.run([program, "-j", "--render=" + short, "--output=" + exact_short], check=True,
                       capture_output=True)
        ffmpeg("-i", exact_short, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "bgr0", raw)
        if preset is None:
            preset, crf = encoder_settings(timed([program, "-j", "--render=" + short, "--output=" +
                                                  os.path.join(work, "out.mp4")])[1])
        cli = []
        for label, cores in (("2 cores", TWO_CORES), ("all cores", ALL_CORES)):
            _, peak, _ = peak_mb(cli_encode(raw, os.path.join(work, "cli.mp4"), preset, crf, frames), cores)
            cli.append("%s %.0f MB" % (label, peak))
        print("memory  the ffmpeg command alone (libx264, 8 threads, 1440x1080): " + "; ".join(cli))
        os.remove(raw)
        # Memory against the length: 1 and 60 minutes of a tone, written a
        # second at a time.
        peaks = {}
        for minutes in (1, 60):
            wav = os.path.join(work, "tone%d.wav" % minutes)
            with wave.open(wav, "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(1)
                w.setframerate(48000)
                second = tone(1, freq=220, amplitude=90)
                for _ in range(60 * minutes):
                    w.writeframes(second)
            for ext in ("mkv", "mp4"):
                seconds, peak, _ = peak_mb([program, "-e", "-f0", "--render=" + wav, "--output=" +
                                            os.path.join(work, "long." + ext), "--size=320x240", "--speed=100"])
                peaks[minutes, ext] = peak
                print("memory  %2d-minute file to .%s at 320x240, 60 fps, 100 figures a second: peak %.1f MB (%.0f s)"
                      % (minutes, ext, peak, seconds))
            os.remove(wav)
        for ext in ("mkv", "mp4"):
            growth = peaks[60, ext] / peaks[1, ext] - 1
            print("memory  .%s, 60 minutes against 1: %+.1f MB, %+.1f %%  (goal within 10 %%: %s)%s"
                  % (ext, peaks[60, ext] - peaks[1, ext], growth * 100, "met" if growth <= 0.10 else "NOT met",
                     "; the MP4 muxer holds the file's index (an entry a packet) until the end"
                     if ext == "mp4" else ""))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
