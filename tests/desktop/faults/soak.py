"""A soak: the program drawing for a long time in each mode while a changing,
voice-like signal plays, its resident memory (VmRSS) read every few seconds.
After the first seconds (libraries load, the window and the sound stream
settle) memory must stay flat: its highest and lowest readings within the
limit. Also printed, as signs of a steady drawing rate: the processor time
the program takes in each interval (it draws unpaced, so a steady loop uses
one processor), and how much of the picture changed between screenshots.

    python3 soak.py [--seconds-per-mode S] [--modes r,e,g,j] [--interval S]
                    [--settle S] [--limit-kib K] [--screenshot-every S]

Runs in the end-to-end rig (tests/desktop/e2e/rig.py). Exit status 0 when every mode
stayed within the limit, 1 when one did not, 77 when a rig tool is missing.
"""

import argparse
import os
import sys
import time

# The rig is imported from its own folder; leave no bytecode there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import rig as rigmod  # noqa: E402
from rig import BANNER, Rig, voice  # noqa: E402

# Unpaced (--speed=max): the most figures, and a steady loop uses one
# processor.
MODE_ARGS = {"r": ["--speed=max", "-r"], "e": ["--speed=max", "-e", "-f0"], "g": ["--speed=max", "-g"],
             "j": ["--speed=max", "-j"]}
MODE_NAMES = {"r": "rectangle", "e": "ellipse", "g": "grafitti", "j": "jungle"}


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for %d" % pid)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def changed_fraction(a, b):
    if a is None or b is None:
        return None
    n = sum(1 for ra, rb in zip(a, b) for pa, pb in zip(ra, rb) if pa != pb)
    return n / 64000.0


class Player:
    """Keeps the signal playing into the sink for as long as the soak runs."""

    def __init__(self, rig, path):
        self.rig, self.path = rig, path
        self.proc = rig.play(path)

    def keep_going(self):
        if self.proc.poll() is not None:
            self.proc = self.rig.play(self.path)


def soak_mode(rig, player, mode, opts, out):
    run = rig.start_program(MODE_ARGS[mode], hold_stdout=False)
    try:
        win = rig.find_window()
        pid = run.proc.pid
        start = time.monotonic()
        samples = []  # (seconds, rss KiB)
        last_cpu, last_t = cpu_seconds(pid), start
        last_shot, last_picture = start, None
        out.write("%s:\n" % MODE_NAMES[mode])
        while True:
            player.keep_going()
            now = time.monotonic()
            t = now - start
            if not run.alive():
                out.write("  the program ended by itself after %.0f s: %r\n" % (t, run.stderr[-500:]))
                return False, None
            rss = rss_kib(pid)
            samples.append((t, rss))
            cpu = cpu_seconds(pid)
            load = (cpu - last_cpu) / max(now - last_t, 1e-6)
            last_cpu, last_t = cpu, now
            note = ""
            if opts.screenshot_every and now - last_shot >= opts.screenshot_every:
                picture = rig.picture(win)
                frac = changed_fraction(last_picture, picture)
                if frac is not None:
                    note = ", %5.1f %% of the picture changed" % (100 * frac)
                last_picture, last_shot = picture, now
            out.write("  %6.1f s  VmRSS %7d KiB  processor %3.0f %%%s\n" % (t, rss, 100 * load, note))
            out.flush()
            if t >= opts.seconds_per_mode:
                break
            time.sleep(opts.interval)
        rig.send_key(win)
        status = run.wait_exit(30)
        settled = [r for (t, r) in samples if t >= opts.settle]
        if len(settled) < 2:
            out.write("  too short to judge: no readings after %.0f s\n" % opts.settle)
            return False, None
        spread = max(settled) - min(settled)
        growth = settled[-1] - settled[0]
        ok = spread <= opts.limit_kib and status == 0 and run.stdout == BANNER
        out.write("  after %.0f s: VmRSS %d..%d KiB, spread %d KiB, growth %+d KiB (limit %d): %s\n"
                  % (opts.settle, min(settled), max(settled), spread, growth, opts.limit_kib,
                     "ok" if ok else "FAIL"))
        if status != 0 or run.stdout != BANNER:
            out.write("  ended with status %d, output %r, errors %r\n" % (status, run.stdout, run.stderr[-500:]))
        return ok, spread
    finally:
        run.close()


def main(argv):
    p = argparse.ArgumentParser(description="Tonscape soak")
    p.add_argument("--seconds-per-mode", type=float, default=600)
    p.add_argument("--modes", default="r,e,g,j")
    p.add_argument("--interval", type=float, default=5)
    p.add_argument("--settle", type=float, default=10)
    p.add_argument("--limit-kib", type=int, default=1024)
    p.add_argument("--screenshot-every", type=float, default=30)
    p.add_argument("--signal-seconds", type=float, default=60)
    opts = p.parse_args(argv[1:])
    if rigmod.missing_tools():
        sys.stderr.write("soak: missing %s\n" % " ".join(rigmod.missing_tools()))
        return 77
    modes = [m for m in opts.modes.split(",") if m]
    for m in modes:
        if m not in MODE_ARGS:
            p.error("unknown mode %r" % m)
    results = {}
    with Rig() as rig:
        player = Player(rig, rig.wav("voice", voice(opts.signal_seconds)))
        rig.warm_up()
        for m in modes:
            results[m] = soak_mode(rig, player, m, opts, sys.stdout)
    print("summary:")
    for m in modes:
        ok, spread = results[m]
        print("  %-10s %s%s" % (MODE_NAMES[m], "ok" if ok else "FAIL",
                                "" if spread is None else ", VmRSS spread %d KiB after %.0f s" % (spread, opts.settle)))
    return 0 if all(ok for ok, _ in results.values()) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
