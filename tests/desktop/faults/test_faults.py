"""Faults while drawing, end to end: the sound server killed, the capture
source removed and added back, the window closed by the window manager,
SIGINT, SIGTERM and SIGHUP; and the process's edges (Edges): every signal
whose default action ends a process, the standard descriptors closed, full
or a pipe without a reader, job control, a display or a standard error that
stops answering. Each run ends (or goes on) the program's way, and
afterwards its terminal is set exactly as it was before it started.

The tests reuse the end-to-end rig (tests/desktop/e2e/rig.py) and its base test.
Every run is on a pseudo-terminal whose settings a shell first makes
unusual (the program must put back these, not some default), records with
`stty -g`, and then execs the program in its place; after the run `stty -g`
on the same terminal must print the same line.

    TONSCAPE_BIN=... TONSCAPE_PROBE=... python3 test_faults.py Signals.test_sigint

Exit status 77 when the test was skipped (a tool of the rig is missing).
"""

import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

# The rig is imported from its own folder; leave no bytecode there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import rig as rigmod  # noqa: E402
import test_e2e  # noqa: E402
from rig import BANNER, SINK, RATE, constant, tone  # noqa: E402
from test_e2e import COLOUR_56, COLOUR_128, needs_rig  # noqa: E402

# Settings no terminal starts with: flow control and extended input off,
# other erase and kill characters, and a read that waits for 3 bytes or
# 0.7 s. A program that only turns canonical mode and echo back on leaves
# MIN and TIME as it set them.
UNUSUAL = "-ixon -iexten erase ^H kill ^K min 3 time 7"
CENTRE = (160, 100)
JOBSHELL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "jobshell.py")


def cpu_seconds(pid):
    """User plus system time the process has used."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Fault(test_e2e.Base):
    """A run on a pseudo-terminal with recorded settings, and the checks
    every fault shares."""

    def start_on_terminal(self, args=(), redirect="", job=None, window=True, **run):
        """The program on the rig's terminal, its settings made unusual and
        recorded first. `redirect`: the shell's redirections for the
        program (`>&-`, `>/dev/full`, ...); `job`: "foreground" or
        "background", a job of a shell's job control (jobshell.py) instead
        of the terminal's own process (or "fg": one that comes back to the
        foreground after Ctrl+Z); `window`: wait for its window."""
        self.before_file = os.path.join(self.rig.dir, "stty-before")
        self.events_file = os.path.join(self.rig.dir, "job-events")
        self.job = job
        self.before = None
        shell = ""
        if job:
            option = {"foreground": "", "background": "--background ", "fg": "--fg "}[job]
            shell = '"$PYTHON" "$JOBSHELL" %s"$EVENTS" ' % option
        script = 'stty %s && stty -g >"$STTY_BEFORE" && exec %s"$TONSCAPE_BIN" "$@" %s' % (UNUSUAL, shell, redirect)
        # Unpaced, so that a running loop shows as a busy processor.
        started = self.start(["-c", script, "tonscape", "--speed=max", *args], program="/bin/sh", terminal=True,
                             env={"STTY_BEFORE": self.before_file, "EVENTS": self.events_file,
                                  "PYTHON": sys.executable, "JOBSHELL": JOBSHELL}, **run)
        if window:
            self.win = self.rig.find_window()
        self.recorded_settings()
        return started

    def recorded_settings(self):
        """The terminal's settings the shell recorded before the program."""
        deadline = time.monotonic() + 10
        while not self.before:
            if os.path.exists(self.before_file):
                with open(self.before_file) as f:
                    self.before = f.read().strip()
            if not self.before and time.monotonic() > deadline:
                self.fail("no settings recorded " + self.diagnostics())
            time.sleep(0.02)
        return self.before

    def job_events(self):
        if not os.path.exists(self.events_file):
            return []
        with open(self.events_file) as f:
            return f.read().split("\n")

    def program_pid(self):
        """The program's process: the terminal's own, or the job's."""
        if not self.job:
            return self.run_.proc.pid
        deadline = time.monotonic() + 10
        while True:
            for line in self.job_events():
                if line.startswith("job "):
                    return int(line.split()[1])
            if time.monotonic() > deadline:
                self.fail("the job did not start " + self.diagnostics())
            time.sleep(0.02)

    def stty_now(self):
        return subprocess.run(["stty", "-g"], stdin=self.run_.slave, capture_output=True,
                              text=True, check=True).stdout.strip()

    def assert_drawing(self, seconds=1.0):
        """The loop is running: the program keeps using the processor (it
        draws unpaced), not blocked. Alone it takes a core or more; on two
        cores shared with two busy processes and another test's unpaced
        program it got 22 % of one; blocked, next to nothing. So 5 %."""
        pid = self.program_pid()
        t0 = cpu_seconds(pid)
        time.sleep(seconds)
        used = cpu_seconds(pid) - t0
        self.assertTrue(self.run_.alive(), "the program ended " + self.diagnostics())
        self.assertGreater(used, seconds * 0.05, "hardly any processor time: not drawing? "
                           + self.diagnostics())

    def assert_terminal_is_the_programs(self):
        canonical, echo = self.run_.terminal_mode()
        self.assertEqual((canonical, echo), (False, False), "the program has not set its terminal")
        self.assertNotEqual(self.stty_now(), self.before)

    def assert_normal_end(self):
        """Display given back before the banner, the banner, status 0, and
        the terminal as it was."""
        self.assert_window_gone_before_banner()
        self.assertEqual(self.stty_now(), self.before, "terminal settings not restored")

    def centre_colour(self):
        return self.rig.picture(self.win)[CENTRE[1]][CENTRE[0]]

    def wait_centre(self, colour, timeout=8.0):
        deadline = time.monotonic() + timeout
        while True:
            got = self.centre_colour()
            if got == colour or time.monotonic() > deadline:
                return got
            time.sleep(0.2)

    def warnings(self):
        return [line for line in self.run_.stderr.decode(errors="replace").splitlines() if line]

    def wait_warning(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while not self.warnings() and time.monotonic() < deadline:
            time.sleep(0.1)
        return self.warnings()

    def sound_server(self):
        return self.rig.sound_servers()[0]

    def needs_window_manager(self):
        """Before the rig starts: an X server's rig needs openbox for what a
        window manager does; a compositor is its own."""
        if rigmod.KINDS[rigmod.KIND]["display"] == "xvfb" and shutil.which("openbox") is None:
            self.skipTest("openbox missing")


class Signals(Fault):
    """SIGINT, SIGTERM and SIGHUP while figures are being drawn each end the
    run the normal way."""

    signal_samples = staticmethod(lambda: tone(40))

    def end_by(self, sig):
        self.start_on_terminal(["-e"])
        self.assert_drawing()
        self.assert_terminal_is_the_programs()
        self.run_.signal(sig)
        self.assert_normal_end()
        self.assertEqual(self.run_.stderr, b"", "a signal is a normal end: nothing to say")

    @needs_rig
    def test_sigint(self):
        self.end_by(signal.SIGINT)

    @needs_rig
    def test_sigterm(self):
        self.end_by(signal.SIGTERM)

    @needs_rig
    def test_sighup(self):
        self.end_by(signal.SIGHUP)


class SoundServerKilled(Fault):
    """The sound server dies mid-run: one warning, then silence (a steady
    reading of 128), and the pictures go on until a key."""

    signal_samples = staticmethod(lambda: constant(200, 40))

    @needs_rig
    def test_warns_once_draws_on_in_silence_ends_on_key(self):
        self.start_on_terminal()
        # Level 200: the rectangle of colour 56 covers the centre.
        self.assertEqual(self.wait_centre(COLOUR_56), COLOUR_56, self.diagnostics())
        self.assertEqual(self.warnings(), [])
        server = self.sound_server()
        server.kill()
        server.wait(5)
        lines = self.wait_warning()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^Tonscape: .*silence")
        # Silence, 128: the rectangle shrinks to the single centre pixel in
        # colour 128, drawn over the old picture.
        self.assertEqual(self.wait_centre(COLOUR_128), COLOUR_128, self.diagnostics())
        self.assert_drawing(1.0)
        self.rig.send_key(self.win)
        self.assert_normal_end()
        self.assertEqual(len(self.warnings()), 1, "warned more than once: %r" % self.warnings())


class SourceRemovedAndBack(Fault):
    """The capture source goes away (its module unloaded) and comes back:
    one warning, the pictures go on, and a key still ends the run."""

    signal_samples = staticmethod(lambda: constant(200, 40))

    @needs_rig
    def test_warns_once_goes_on_and_ends_on_key(self):
        self.start_on_terminal()
        self.assertEqual(self.wait_centre(COLOUR_56), COLOUR_56, self.diagnostics())
        self.rig.pactl("unload-module", "module-null-sink")
        lines = self.wait_warning()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^Tonscape: .*(removed|stopped).*silence")
        self.assertEqual(self.wait_centre(COLOUR_128), COLOUR_128, self.diagnostics())

        # The same source again, with the signal playing into it.
        self.rig.pactl("load-module", "module-null-sink",
                       "sink_name=%s" % SINK, "rate=%d" % RATE, "channels=1")
        self.rig.pactl("set-default-source", SINK + ".monitor")
        self.rig.pactl("set-default-sink", SINK)
        self.rig.play(self.rig.wav("again", constant(200, 20)))
        time.sleep(rigmod.WARM_UP_SECONDS)
        self.assert_drawing(1.0)
        # Whether or not the program takes the source up again, the centre
        # shows one of the two levels and nothing else.
        self.assertIn(self.centre_colour(), (COLOUR_56, COLOUR_128))
        self.rig.send_key(self.win)
        self.assert_normal_end()
        self.assertEqual(len(self.warnings()), 1, "warned more than once: %r" % self.warnings())


class SoundServerStopped(Fault):
    """The sound server stopped (SIGSTOP): it takes connections and never
    answers. The window shows and draws in silence, and every way to end a
    run ends it at once, whether the server stopped before the start or
    mid-run. When the server goes on, the readings follow it."""

    signal_samples = staticmethod(lambda: constant(200, 90))
    window_manager = True    # the close button is the window manager's
    NO_ANSWER = "Tonscape: the sound server does not answer; the pictures go on in silence"
    # Each way to end a run, given the test.
    ENDINGS = {
        "key in the window": lambda t: t.rig.send_key(t.win),
        "key on the terminal": lambda t: t.run_.type_on_terminal(b"q"),
        "close button": lambda t: t.rig.close(t.win),
        "SIGTERM": lambda t: t.run_.signal(signal.SIGTERM),
    }

    def setUp(self):
        self.needs_window_manager()
        super().setUp()
        # A stopped server ignores the rig's SIGTERM: let it go on first.
        self.addCleanup(self.resume_server)

    # PipeWire's every process: the server, its session manager, pipewire-pulse.
    def stop_server(self):
        for p in self.rig.sound_servers():
            p.send_signal(signal.SIGSTOP)

    def resume_server(self):
        for p in self.rig.sound_servers():
            p.send_signal(signal.SIGCONT)

    def end_each_way(self, start_run):
        """For each way to end: a run started by `start_run` (which returns
        its warning), ended that way within 2 s, the normal way."""
        for how, end in self.ENDINGS.items():
            with self.subTest(how):
                warning = start_run()
                self.assert_drawing()
                t0 = time.monotonic()
                end(self)
                self.assert_normal_end()
                took = time.monotonic() - t0
                sys.stderr.write("server stopped: ended by %s in %.3f s\n" % (how, took))
                self.assertLess(took, 2.0, how)
                self.assertEqual(self.warnings(), [warning])

    @needs_rig
    def test_stopped_before_the_start(self):
        self.stop_server()

        def start_run():
            t0 = time.monotonic()
            self.start_on_terminal()
            lines = self.wait_warning(6.0)
            sys.stderr.write("server stopped: warned after %.3f s\n" % (time.monotonic() - t0))
            self.assertEqual(lines, [self.NO_ANSWER])
            self.assertEqual(self.wait_centre(COLOUR_128), COLOUR_128, self.diagnostics())
            return self.NO_ANSWER

        self.end_each_way(start_run)

    @needs_rig
    def test_stopped_mid_run(self):
        def start_run():
            self.resume_server()
            self.start_on_terminal()
            self.assertEqual(self.wait_centre(COLOUR_56), COLOUR_56, self.diagnostics())
            self.stop_server()
            lines = self.wait_warning()
            self.assertEqual(len(lines), 1, lines)
            self.assertRegex(lines[0], r"^Tonscape: the default sound source has stopped; .*silence")
            return lines[0]

        self.end_each_way(start_run)

    @needs_rig
    def test_readings_follow_a_server_that_answers_late(self):
        self.stop_server()
        self.start_on_terminal()
        self.assertEqual(self.wait_warning(6.0), [self.NO_ANSWER])
        self.resume_server()
        # The level playing all along: its rectangle covers the centre.
        self.assertEqual(self.wait_centre(COLOUR_56, timeout=10), COLOUR_56, self.diagnostics())
        self.rig.send_key(self.win)
        self.assert_normal_end()
        self.assertEqual(self.warnings(), [self.NO_ANSWER])


class WindowClosed(Fault):
    """The window manager closes the window: a normal end."""

    signal_samples = staticmethod(lambda: tone(40))
    window_manager = True

    def setUp(self):
        self.needs_window_manager()
        super().setUp()

    @needs_rig
    def test_close_ends_the_run_normally(self):
        self.start_on_terminal()
        self.assert_drawing()
        self.assert_terminal_is_the_programs()
        self.rig.close(self.win)
        self.assert_normal_end()
        self.assertEqual(self.run_.stderr, b"")


class DisplayLost(Fault):
    """The connection to the X server is cut (what xkill does). There is no
    display to give back; the program must still end at once, not hang or
    spin, not crash, and leave its terminal as it found it."""

    signal_samples = staticmethod(lambda: tone(40))

    @needs_rig
    def test_ends_promptly_with_the_terminal_restored(self):
        self.start_on_terminal()
        self.assert_drawing()
        self.assert_terminal_is_the_programs()
        self.rig.xdotool("windowkill", self.win)
        status = self.run_.wait_exit(10)
        self.assertGreaterEqual(status, 0, "ended by a signal " + self.diagnostics())
        # Its exit status says nothing more (a lost display may end it with
        # 1, as a sanitizer's report would), so look for reports.
        for report in (b"Sanitizer", b"runtime error:"):
            self.assertNotIn(report, self.run_.stderr, self.diagnostics())
        self.assertEqual(self.stty_now(), self.before, "terminal settings not restored")


# ------------------------------------------------------------ the edges

def key_in_window(t):
    t.rig.send_key(t.win)


def key_on_terminal(t):
    t.run_.type_on_terminal(b"q")


def send(sig):
    return lambda t: os.kill(t.program_pid(), sig)


def sigpipe_goes_unheeded(t):
    os.kill(t.program_pid(), signal.SIGPIPE)
    t.assert_drawing()


def warned_meanwhile(t):
    # -p999 names no source: the sound worker warns as soon as it looks.
    time.sleep(1.5)
    t.assert_drawing()


def ctrl_z_then(command):
    """Ctrl+Z, then the shell's `bg` or `fg`: the shell has its terminal back
    as it was while the job is stopped, and the job draws on after."""
    def check(t):
        t.run_.type_on_terminal(b"\x1a")
        deadline = time.monotonic() + 10
        while command not in t.job_events():
            t.assertLess(time.monotonic(), deadline, "no stop on Ctrl+Z: %r %s" % (t.job_events(), t.diagnostics()))
            time.sleep(0.05)
        if command == "bg":
            t.assertEqual(t.stty_now(), t.before, "terminal settings not restored on Ctrl+Z")
        else:
            # In front again: the drawing mode is back.
            t.eventually(t.assert_terminal_is_the_programs, 5.0)
        t.assert_drawing()
    return check


def devnull_in_place_of(fd):
    def check(t):
        # Not a library's descriptor (the display's connection, say).
        t.assertEqual(os.readlink("/proc/%d/fd/%d" % (t.program_pid(), fd)), "/dev/null")
    return check


def stop_sound_server(t):
    server = t.sound_server()
    server.send_signal(signal.SIGSTOP)
    t.addCleanup(server.send_signal, signal.SIGCONT)


def warning_held_up(t):
    # The machine thread says that the server does not answer 2 s after the
    # worker's call began, into a pipe that takes nothing: it draws on all
    # the same, and the line comes out once the pipe is read.
    time.sleep(3.0)
    t.assert_drawing(1.0)
    t.run_.release_stderr()
    deadline = time.monotonic() + 5
    while not t.warnings() and time.monotonic() < deadline:
        time.sleep(0.05)


def stop_x_server(t):
    xvfb = [p for p in t.rig.procs if p.args[0] == "Xvfb"][0]
    xvfb.send_signal(signal.SIGSTOP)
    t.addCleanup(xvfb.send_signal, signal.SIGCONT)
    # Long enough for the window's thread to block in Xlib, waiting for an
    # answer that does not come.
    time.sleep(0.5)


def closed_pipe(t):
    r, w = os.pipe()
    os.close(r)
    t.addCleanup(os.close, w)
    return w


CANNOT_WRITE = r"^Tonscape: cannot write to standard output \(%s\)$"
FULL = CANNOT_WRITE % "No space left on device"
BROKEN = CANNOT_WRITE % "Broken pipe"
NO_SOURCE = r"^Tonscape: no sound source at port 999 "
NO_ANSWER = r"^Tonscape: the sound server does not answer; the pictures go on in silence$"

# Each case: how the run starts (`args`, the shell's `redirect`, a `job` of
# a shell's job control, `stdout`/`stderr` made by a function of the test,
# or "held": a pipe nobody reads yet), what happens before (`setup`) and
# while it draws (`meanwhile`), and what should end it (`end`); then how it
# must end: `status`, the `banner` or not, the lines on standard error
# (`warnings`, patterns; None: not readable), the terminal the program's
# while drawing (`raw`) or untouched. Every run ends within 2 s of `end`
# with the terminal's settings as they were.
EDGE_DEFAULTS = dict(args=(), redirect="", job=None, stdout=None, stderr=None, setup=None, meanwhile=None,
                     end=key_in_window, status=0, banner=True, warnings=[], raw=True, window=True)
EDGE_CASES = {
    # Signals that ask for the end: the end of a normal run.
    "sigusr1": dict(end=send(signal.SIGUSR1)),
    "sigusr2": dict(end=send(signal.SIGUSR2)),
    "sigalrm": dict(end=send(signal.SIGALRM)),
    "sigprof": dict(end=send(signal.SIGPROF)),
    "sigrtmin": dict(end=send(signal.SIGRTMIN)),
    # A failed write is handled where it happens; the signal changes nothing.
    "sigpipe": dict(meanwhile=sigpipe_goes_unheeded),
    # Faults and limits: the terminal put right, then the signal's own end.
    "sigxfsz": dict(end=send(signal.SIGXFSZ), status=-signal.SIGXFSZ, banner=False),
    "sigxcpu": dict(end=send(signal.SIGXCPU), status=-signal.SIGXCPU, banner=False),
    "sigsys": dict(end=send(signal.SIGSYS), status=-signal.SIGSYS, banner=False),
    # Standard error a pipe whose reader has gone: the warning is lost, the
    # run goes on.
    "stderr_closed_pipe_with_a_warning": dict(args=["-p999"], stderr=closed_pipe, meanwhile=warned_meanwhile,
                                              warnings=None),
    # Job control: stopped, continued in the background, ended from there.
    "ctrl_z_bg_then_a_key_in_the_window": dict(job="foreground", meanwhile=ctrl_z_then("bg")),
    "ctrl_z_fg_then_a_key_on_the_terminal": dict(job="fg", meanwhile=ctrl_z_then("fg"), end=key_on_terminal),
    "started_in_the_background": dict(job="background", raw=False),
    # Standard descriptors closed at the start: /dev/null in their place.
    "stdin_closed": dict(redirect="<&-", meanwhile=devnull_in_place_of(0), raw=False),
    "stdout_closed": dict(redirect=">&-", meanwhile=devnull_in_place_of(1), banner=False),
    "stderr_closed": dict(redirect="2>&-", meanwhile=devnull_in_place_of(2), warnings=None),
    # A failed write on standard output: status 1 (a usage error keeps 2).
    "stdout_full": dict(redirect=">/dev/full", status=1, banner=False, warnings=[FULL]),
    "stdout_closed_pipe": dict(stdout=closed_pipe, status=1, banner=False, warnings=[BROKEN]),
    "stdout_and_stderr_closed_pipe_with_a_warning": dict(args=["-p999"], stdout=closed_pipe, stderr=closed_pipe,
                                                         status=1, banner=False, warnings=None),
    "help_to_a_full_stdout": dict(args=["-?"], redirect=">/dev/full", window=False, status=1, banner=False,
                                  warnings=[FULL]),
    "usage_error_to_a_full_stdout": dict(args=["-x"], redirect=">/dev/full", window=False, status=2,
                                         banner=False, warnings=[FULL]),
    # Whatever hangs, the terminal's keys and the signals still end the run.
    "x_server_stopped_then_a_terminal_key": dict(meanwhile=stop_x_server, end=key_on_terminal),
    "x_server_stopped_then_sigterm": dict(meanwhile=stop_x_server, end=send(signal.SIGTERM)),
    "stderr_undrained_with_warnings": dict(setup=stop_sound_server, stderr="held", meanwhile=warning_held_up,
                                           warnings=[NO_ANSWER]),
}


class Edges(Fault):
    """The process's edges, a case each (EDGE_CASES): every signal whose
    default action ends a process, the standard descriptors closed, full or
    a pipe without a reader, job control, and a display or a standard error
    that stops answering."""

    # Silence will do: an unpaced run is as busy drawing its dot, and no
    # case needs to see the sound.
    signal_samples = None

    def check(self, name):
        c = dict(EDGE_DEFAULTS, **EDGE_CASES[name])
        if c["setup"]:
            c["setup"](self)
        streams = {}
        for stream in ("stdout", "stderr"):
            if c[stream] == "held":
                streams["hold_" + stream] = True
            elif c[stream]:
                streams[stream] = c[stream](self)
        # The window must be seen gone before the banner, where it can be.
        look = c["banner"] and c["meanwhile"] is not stop_x_server
        t0 = time.monotonic()
        self.start_on_terminal(c["args"], c["redirect"], c["job"], c["window"], hold_stdout=look, **streams)
        if c["window"]:
            self.assert_drawing()
            if c["raw"]:
                self.assert_terminal_is_the_programs()
            else:
                self.assertEqual(self.stty_now(), self.before, "the program has set a terminal not its own")
            if c["meanwhile"]:
                c["meanwhile"](self)
            t0 = time.monotonic()
            c["end"](self)
        if look:
            self.assert_window_gone_before_banner()
            status = 0
        else:
            status = self.run_.wait_exit(10)
            if self.job and status > 128:
                status = 128 - status   # as a shell gives it: 128 + N
        took = time.monotonic() - t0
        sys.stderr.write("%s: status %d in %.3f s\n" % (name, status, took))
        self.assertEqual(status, c["status"], self.diagnostics())
        self.assertEqual(self.run_.stdout, BANNER if c["banner"] else b"", self.diagnostics())
        self.assertEqual(self.stty_now(), self.before, "terminal settings not restored")
        self.assertLess(took, 2.0, "time to end")
        if c["warnings"] is not None:
            lines = self.warnings()
            self.assertEqual(len(lines), len(c["warnings"]), lines)
            for line, pattern in zip(lines, c["warnings"]):
                self.assertRegex(line, pattern)


for _name in EDGE_CASES:
    setattr(Edges, "test_" + _name, needs_rig(lambda self, name=_name: self.check(name)))


if __name__ == "__main__":
    sys.exit(rigmod.run_named_test(sys.modules[__name__], sys.argv))
