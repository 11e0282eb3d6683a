#!/bin/sh
# Runs every benchmark executable under BUILD_DIR/bench (default: build) and
# prints each workload's rate as ratios against the other contenders of the
# same run: "ellipse filled: 0.63 x memset, 95 x cairo". Benchmarks are named
# workload/contender; the contender "tonscape" is the one the ratios are of.
# Extra arguments go to every benchmark executable.
set -eu

build=${1:-build}
[ $# -gt 0 ] && shift
if [ ! -d "$build/bench" ]; then
  echo "bench.sh: no $build/bench; build first (make bench)" >&2
  exit 1
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

found=0
for exe in $(find "$build/bench" -path '*/CMakeFiles' -prune -o -type f -perm -u+x -print | sort); do
  found=1
  name=$(basename "$exe")
  echo "== $name"
  # Short runs, three repetitions interleaved at random; the median counts.
  "$exe" --benchmark_min_time=0.1 --benchmark_repetitions=3 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@"
done
[ "$found" -eq 1 ] || { echo "bench.sh: no benchmark executables under $build/bench" >&2; exit 1; }

# ---- bench/desktop: the real platform's benchmark needs a display. Without
# one (CI, a console) it is run once more inside a rig: Xvfb, and PulseAudio
# playing a steady tone into a null sink (tests/desktop/e2e/rig.py).
desktop_bench="$build/bench/desktop/bench_desktop"
if [ -x "$desktop_bench" ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "== bench_desktop, in a rig (Xvfb, PulseAudio)"
  python3 "$(dirname "$0")/../tests/desktop/e2e/rig.py" run --tone -- "$desktop_bench" \
    --benchmark_min_time=0.1 --benchmark_repetitions=3 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/bench_desktop.json" --benchmark_out_format=json "$@" ||
    echo "bench.sh: bench_desktop in a rig failed" >&2
fi
# The terminal display: each way and mode's share of a core, bytes and
# frames a second on a pseudo-terminal, and over a link paced to 1 Mbit/s.
echo "== the terminal display, on a pseudo-terminal"
TONSCAPE_BIN="$build/src/tonscape" TONSCAPE_TEST_DIR="$out" \
  python3 "$(dirname "$0")/../tests/tty/test_tty.py" --bench ||
  echo "bench.sh: the terminal display's figures failed" >&2
# The display as a person sees it, through the real binary in rigs: frames
# a second, sound to picture over eight fresh runs, threads, resident memory
# and the share of a core, side by side for Xvfb and PulseAudio, and for
# sway and PipeWire through Xwayland (the default without a GPU), natively,
# and natively through the renderer on Mesa's software GL; and, on Xvfb,
# what every mode costs at the default speed over 20 s of music (the
# process's share of a core, each thread's, the machine thread's wakes).
watch="$build/tests/desktop/e2e/e2e_frame_watch"
if [ -x "$watch" ]; then
  echo "== display, in rigs (Xvfb and PulseAudio; sway and PipeWire)"
  TONSCAPE_BIN="$build/src/tonscape" TONSCAPE_FRAME_WATCH="$watch" \
    TONSCAPE_WL_WATCH="$build/tests/desktop/e2e/e2e_wl_watch" TONSCAPE_PROBE="$build/tests/desktop/e2e/e2e_probe" \
    python3 "$(dirname "$0")/../tests/desktop/e2e/test_display.py" --report x11 xwayland wayland wayland-renderer ||
    echo "bench.sh: the display's figures failed" >&2
  # A sound file's picture against what leaves the output (its monitor),
  # median and worst of eight runs.
  echo "== a sound file in sync, in a rig (Xvfb, PulseAudio)"
  TONSCAPE_BIN="$build/src/tonscape" TONSCAPE_FRAME_WATCH="$watch" TONSCAPE_PROBE="$build/tests/desktop/e2e/e2e_probe" \
    python3 "$(dirname "$0")/../tests/desktop/e2e/test_inputs.py" --report ||
    echo "bench.sh: the file's sync failed" >&2
fi
# ---- end of bench/desktop

# ---- the page (build-web, `make web`): each mode's loop in headless
# Chromium against the same loop native, and its videos against real time
# and the browser's encoder alone (tests/web).
web_reference="$build/tests/web/web_reference"
if [ -x "$web_reference" ] && [ -f "$(dirname "$0")/../build-web/tonscape.wasm" ]; then
  echo "== the page's loop, in headless Chromium"
  TONSCAPE_WEB_REFERENCE="$web_reference" TONSCAPE_PROBE="$build/tests/desktop/e2e/e2e_probe" \
    python3 "$(dirname "$0")/../tests/web/test_web.py" --bench || echo "bench.sh: the page's loop failed" >&2
  echo "== the page's video, in headless Chromium on two cores"
  python3 "$(dirname "$0")/../tests/web/test_web.py" --bench-video || echo "bench.sh: the page's video failed" >&2
fi
# ---- end of the page

# ---- the render (bench/render): its cost against the ffmpeg command on its
# own frames, its pace, quality and memory, on real music.
if [ -x "$build/src/tonscape" ]; then
  echo "== the render, against the ffmpeg command"
  python3 "$(dirname "$0")/../bench/render/bench_render.py" "$build/src/tonscape" ||
    echo "bench.sh: the render's figures failed" >&2
fi
# ---- end of the render

python3 - "$out"/*.json <<'EOF'
import json, sys

# Goals, as ratios of tonscape's rate to a peer's (best: the fastest peer
# other than memset).
goals = {
    "rect_filled": ("memset", 0.60),
    "rect_outlined": ("best", 8),
    "ellipse_filled": ("memset", 0.50),
    "ellipse_outlined": ("best", 50),
    "jungle": ("best", 20),
    "arcs": ("best", 15),
    "clear": ("memset", 0.80),
}
names = {"sdl2_gfx": "SDL2_gfx", "clear": "full clear"}

def fmt(r):
    return f"{r:.2f}" if r < 10 else f"{r:.0f}"

rates = {}  # workload -> contender -> figures/s
order = []
for path in sys.argv[1:]:
    with open(path) as f:
        data = json.load(f)
    for b in data.get("benchmarks", []):
        if b.get("error_occurred") or "items_per_second" not in b:
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        # Real-time runs carry a "/real_time" suffix: not a contender.
        workload, _, contender = b.get("run_name", b["name"]).removesuffix("/real_time").partition("/")
        if not contender:
            continue
        if workload not in rates:
            rates[workload] = {}
            order.append(workload)
        rates[workload][contender] = b["items_per_second"]

known = list(goals)
first_seen = list(order)
order.sort(key=lambda w: (known.index(w) if w in known else len(known), first_seen.index(w)))
print()
print("Ratios (tonscape's figures/s over each contender's, same run):")
for workload in order:
    r = rates[workload]
    ours = r.get("tonscape")
    peers = {k: v for k, v in r.items() if k != "tonscape"}
    label = names.get(workload, workload.replace("_", " "))
    if ours is None:
        # Another benchmark's own argument names, or a failed run of ours.
        if workload in goals:
            print(f"{label}: no tonscape figures")
        continue
    parts = [f"{fmt(ours / v)} × {names.get(k, k)}"
             for k, v in sorted(peers.items(), key=lambda kv: (kv[0] != "memset", kv[0]))]
    line = f"{label}: " + (", ".join(parts) if parts else "no peers") + f"  ({ours / 1e6:.3g} M figures/s)"
    goal = goals.get(workload)
    if goal:
        against, want = goal
        others = {k: v for k, v in peers.items() if k != "memset"}
        base = r.get("memset") if against == "memset" else (max(others.values()) if others else None)
        if base:
            got = ours / base
            who = "memset" if against == "memset" else "best peer"
            line += f"  goal ≥ {want:g} × {who}: {'met' if got >= want else 'NOT met'}"
    print(line)
EOF
