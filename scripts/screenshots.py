#!/usr/bin/env python3
"""Makes the README's pictures: one screenshot of each mode of the real
program, in the end-to-end rig (tests/desktop/e2e/rig.py: Xvfb, a private PulseAudio
whose null sink's monitor is the default source), hearing a generated piece
of music played into that sink.

    python3 scripts/screenshots.py [--build DIR] [--seconds S] [--signal music|voice] [NAME...]

It builds the program and the rig's probe in DIR (default: build), lets each
mode draw for S seconds (default: 3, Grafitti 1.5), takes a few screenshots
a moment apart and keeps the most colourful, crops it to the picture (the
window's 4:3 content), and writes docs/NAME.png as an 8-bit palette PNG. It
fails when a picture is nearly all background or a file exceeds 200 KB.
NAMEs: rectangle ellipse grafitti jungle ellipse-outlined jungle-unpaced (default:
all). All are taken at the default speed but jungle-unpaced (--speed=max).
Needs the test packages: scripts/install-deps.sh --test.
"""

import argparse
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The rig is imported from the tests; leave no bytecode beside it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import rig as rigmod  # noqa: E402
from rig import BANNER, RATE, Rig, voice  # noqa: E402

# name -> the program's flags, and how long it draws before the shots.
# Grafitti's background-coloured arcs rub out more of its picture the longer
# it runs.
SHOTS = {
    "rectangle": (["-r"], 3.0),
    "ellipse": (["-e"], 3.0),
    "grafitti": (["-g"], 1.5),
    "jungle": (["-j"], 3.0),
    "ellipse-outlined": (["-e", "-f0"], 3.0),
    # The others are at the default speed; this one unpaced, to compare.
    "jungle-unpaced": (["-j", "--speed=max"], 3.0),
}
# Colour index 0 after the program's background colour, and black.
BACKGROUND = {(12, 0, 0), (0, 0, 0)}
MAX_BYTES = 200 * 1024
# A picture with less than this share of figures is not worth showing.
MIN_COVER = 0.03
SHOTS_EACH = 8


def music(seconds, seed=7):
    """Something like a pop song at 120 beats a minute: a kick drum on every
    beat, a bass on the root, a melody of eighth notes wandering over a
    pentatonic scale, a few harmonics each; loud, around the rest level."""
    rnd = random.Random(seed)
    n = int(RATE * seconds)
    mix = [0.0] * n
    beat = RATE // 2
    eighth = beat // 2

    def add(start, length, fn):
        for i in range(min(length, n - start)):
            mix[start + i] += fn(i / RATE)

    scale = [220.0 * 2 ** (s / 12) for s in (0, 3, 5, 7, 10, 12, 15, 17, 19, 22)]
    roots = [110.0, 87.31, 130.81, 98.0]  # A, F, C, G: one bar each
    step = 4
    for b in range(0, n // beat + 1):
        start = b * beat
        # Kick: a sine falling from 120 to 50 Hz, gone in a fifth of a second.
        add(start, RATE // 5, lambda t: 0.9 * math.exp(-t * 18)
            * math.sin(2 * math.pi * (50 * t + 70 * (1 - math.exp(-t * 30)) / 30)))
        root = roots[(b // 4) % 4]
        add(start, beat, lambda t, f=root: 0.35 * math.exp(-t * 4)
            * math.copysign(1.0, math.sin(2 * math.pi * f * t)))
        for half in (0, 1):
            step = max(0, min(len(scale) - 1, step + rnd.choice((-2, -1, -1, 0, 1, 1, 2))))
            if rnd.random() < 0.15:
                continue  # a rest
            f = scale[step]
            loud = rnd.uniform(0.4, 0.7)
            add(start + half * eighth, eighth, lambda t, f=f, a=loud: a * math.exp(-t * 6)
                * sum(math.sin(2 * math.pi * f * k * t) / k for k in (1, 2, 3, 4)) / 1.6)
    return bytes(max(0, min(255, 128 + round(116 * math.tanh(0.8 * v)))) for v in mix)


def tool_check():
    missing = rigmod.missing_tools() + [t for t in ("convert", "cmake") if shutil.which(t) is None]
    if missing:
        sys.exit("screenshots: missing %s (install them: scripts/install-deps.sh --test)"
                 % " ".join(missing))


def build(build_dir):
    steps = [["cmake", "--build", build_dir, "-j2", "--target", "tonscape", "e2e_probe"]]
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        steps.insert(0, ["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release"])
    for step in steps:
        p = subprocess.run(step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if p.returncode != 0:
            sys.exit(p.stdout + "\nscreenshots: %s failed" % " ".join(step))
    program = os.path.join(build_dir, "src", "tonscape")
    probe = os.path.join(build_dir, "tests", "e2e", "e2e_probe")
    for f in (program, probe):
        if not os.access(f, os.X_OK):
            sys.exit("screenshots: %s was not built (are GoogleTest and python3 installed?)" % f)
    return program, probe


def crop(rows, rect):
    x, y, w, h = rect
    return [row[x:x + w] for row in rows[y:y + h]]


def cover(rows):
    """The share of the picture that is not background."""
    total = sum(len(r) for r in rows)
    return sum(1 for r in rows for p in r if p not in BACKGROUND) / total


def colours(rows):
    return len({p for r in rows for p in r})


def save_png(rows, path):
    """rows of (r, g, b) as an 8-bit palette PNG: the screen has 256 colours;
    the few blends of the window's smooth scaling go to their nearest."""
    h, w = len(rows), len(rows[0])
    with tempfile.NamedTemporaryFile(suffix=".ppm") as ppm:
        ppm.write(b"P6\n%d %d\n255\n" % (w, h))
        ppm.write(bytes(c for row in rows for p in row for c in p))
        ppm.flush()
        subprocess.run(["convert", ppm.name, "+dither", "-colors", "256", "-strip",
                        "-define", "png:compression-level=9", "PNG8:" + path], check=True)


def capture(name, args, program, probe, samples, seconds, view=lambda picture: picture, **rig_options):
    """Runs the program with args in the rig for seconds, then returns the
    most colourful of a few views of its picture a moment apart (view: the
    part of the picture that counts), with its number of colours and share
    of figures."""
    with Rig(probe=probe, **rig_options) as rig:
        rig.play(rig.wav("signal", samples))
        rig.warm_up()
        run = rig.start_program(args, program=program, hold_stdout=False)
        try:
            win = rig.find_window()
            time.sleep(seconds)
            best, best_score, best_cover = None, -1, 0.0
            # One moment may show a single big figure, or the screen just
            # wiped: of a few shots a moment apart, keep the most colourful.
            for _ in range(SHOTS_EACH):
                w, h, rows = rig.screenshot(win)
                picture = view(crop(rows, rig.picture_rect(w, h)))
                c = cover(picture)
                score = colours(picture) if c >= MIN_COVER else 0
                if score > best_score:
                    best, best_score, best_cover = picture, score, c
                time.sleep(0.25)
            rig.send_key(win)
            status = run.wait_exit()
        finally:
            run.close()
    if status != 0 or run.stdout != BANNER:
        sys.exit("screenshots: %s: status %s, output %r, errors %r"
                 % (name, status, run.stdout, run.stderr[-500:]))
    if best_cover < MIN_COVER:
        sys.exit("screenshots: %s: only %.1f %% of the picture has figures; is the sound reaching it? %r"
                 % (name, 100 * best_cover, run.stderr[-500:]))
    return best, best_score, best_cover


def shoot(name, args, program, probe, samples, seconds, out_dir):
    best, best_score, best_cover = capture(name, args, program, probe, samples, seconds)
    path = os.path.join(out_dir, name + ".png")
    save_png(best, path)
    size = os.path.getsize(path)
    # The colours of the picture saved, after the reduction to the screen's
    # 256: the window's smooth scaling adds blends that the PNG does not keep.
    saved = int(subprocess.run(["identify", "-format", "%k", path], check=True,
                               capture_output=True, text=True).stdout)
    print("%s: %dx%d, %.0f %% figures, %d colours, %d bytes"
          % (path, len(best[0]), len(best), 100 * best_cover, saved, size))
    if size > MAX_BYTES:
        sys.exit("screenshots: %s is %d bytes, more than %d" % (path, size, MAX_BYTES))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.path.join(ROOT, "build"), help="build directory (default: build)")
    p.add_argument("--seconds", type=float, help="how long each mode draws first (default: 3, Grafitti 1.5)")
    p.add_argument("--signal", choices=("music", "voice"), default="music")
    p.add_argument("--out", default=os.path.join(ROOT, "docs"))
    p.add_argument("names", nargs="*", metavar="NAME", help=" ".join(SHOTS) + " (default: all)")
    a = p.parse_args()
    for name in a.names:
        if name not in SHOTS:
            p.error("no picture named %s (names: %s)" % (name, " ".join(SHOTS)))
    tool_check()
    program, probe = build(os.path.abspath(a.build))
    length = rigmod.WARM_UP_SECONDS + max(a.seconds or 0, *(t for _, t in SHOTS.values())) + 20
    samples = music(length) if a.signal == "music" else voice(length)
    os.makedirs(a.out, exist_ok=True)
    for name in a.names or SHOTS:
        args, seconds = SHOTS[name]
        shoot(name, args, program, probe, samples, a.seconds or seconds, a.out)


if __name__ == "__main__":
    main()
