#!/usr/bin/env python3
"""Makes the program's icon from one of its own frames: Ellipse mode in the
end-to-end rig, hearing the music the README's screenshots hear (see
scripts/screenshots.py), cropped to the square around the middle of the
picture as high as the rings reach, at the sizes desktops ask for.

    python3 scripts/icons.py [--build DIR] [--seconds S] [--out DIR]

Writes OUT/NxN/tonscape.png for N = 48, 128 and 256 (default OUT:
data/icons), each an 8-bit palette PNG. The window opens on a 1920x1080
screen, so the square is larger than 256 px and every size is a reduction.
Needs the test packages: scripts/install-deps.sh --test.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screenshots as shots  # noqa: E402

SIZES = (48, 128, 256)
SCREEN = "1920x1080x24"
# A square smaller than this share of the picture's height is a quiet
# moment, not the picture to show.
MIN_SIDE = 0.4


def middle_square(picture):
    """The square centred on the picture, as high as the figures reach."""
    h, w = len(picture), len(picture[0])
    rows = [y for y, row in enumerate(picture) if any(p not in shots.BACKGROUND for p in row)]
    reach = max((abs(2 * y + 1 - h) for y in rows), default=0) // 2
    side = min(h, max(2 * reach, int(MIN_SIDE * h)))
    x, y = (w - side) // 2, (h - side) // 2
    return [row[x:x + side] for row in picture[y:y + side]]


def save_icon(square, size, path):
    side = len(square)
    with tempfile.NamedTemporaryFile(suffix=".ppm") as ppm:
        ppm.write(b"P6\n%d %d\n255\n" % (side, side))
        ppm.write(bytes(c for row in square for p in row for c in p))
        ppm.flush()
        subprocess.run(["convert", ppm.name, "-filter", "Box", "-resize", "%dx%d!" % (size, size),
                        "+dither", "-colors", "256", "-strip", "-define", "png:compression-level=9",
                        "PNG8:" + path], check=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.path.join(shots.ROOT, "build"), help="build directory (default: build)")
    p.add_argument("--seconds", type=float, default=3.0, help="how long it draws first (default: 3)")
    p.add_argument("--out", default=os.path.join(shots.ROOT, "data", "icons"))
    a = p.parse_args()
    shots.tool_check()
    program, probe = shots.build(os.path.abspath(a.build))
    samples = shots.music(shots.rigmod.WARM_UP_SECONDS + a.seconds + 20)
    square, colours, cover = shots.capture("icon", ["-e"], program, probe, samples, a.seconds,
                                           view=middle_square, screen=SCREEN)
    if len(square) < max(SIZES):
        sys.exit("icons: the square is only %d px, less than %d" % (len(square), max(SIZES)))
    for size in SIZES:
        folder = os.path.join(a.out, "%dx%d" % (size, size))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "tonscape.png")
        save_icon(square, size, path)
        print("%s: from a %d px square, %.0f %% figures, %d colours, %d bytes"
              % (path, len(square), 100 * cover, colours, os.path.getsize(path)))


if __name__ == "__main__":
    main()
