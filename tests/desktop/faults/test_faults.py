"""Faults while drawing, end to end: the sound server killed, the capture
source removed and added back, the window closed by the window manager,
SIGINT, SIGTERM and SIGHUP. Each run ends (or goes on) the program's way,
and afterwards its terminal is set exactly as it was before it started.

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
from rig import SINK, RATE, constant, tone  # noqa: E402
from test_e2e import COLOUR_56, COLOUR_128, needs_rig  # noqa: E402

# Settings no terminal starts with: flow control and extended input off,
# other erase and kill characters, and a read that waits for 3 bytes or
# 0.7 s. A program that only turns canonical mode and echo back on leaves
# MIN and TIME as it set them.
UNUSUAL = "-ixon -iexten erase ^H kill ^K min 3 time 7"
CENTRE = (160, 100)


def cpu_seconds(pid):
    """User plus system time the process has used."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Fault(test_e2e.Base):
    """A run on a pseudo-terminal with recorded settings, and the checks
    every fault shares."""

    def start_on_terminal(self, args=()):
        self.before_file = os.path.join(self.rig.dir, "stty-before")
        script = 'stty %s && stty -g >"$STTY_BEFORE" && exec "$TONSCAPE_BIN" "$@"' % UNUSUAL
        # Unpaced, so that a running loop shows as a busy processor.
        run = self.start(["-c", script, "tonscape", "--speed=max", *args], program="/bin/sh", terminal=True,
                         env={"STTY_BEFORE": self.before_file})
        self.win = self.rig.find_window()
        with open(self.before_file) as f:
            self.before = f.read().strip()
        self.assertNotEqual(self.before, "")
        return run

    def stty_now(self):
        return subprocess.run(["stty", "-g"], stdin=self.run_.slave, capture_output=True,
                              text=True, check=True).stdout.strip()

    def assert_drawing(self, seconds=0.6):
        """The loop is running: the program keeps using the processor (it
        draws unpaced) and is not blocked or spinning elsewhere."""
        pid = self.run_.proc.pid
        t0 = cpu_seconds(pid)
        time.sleep(seconds)
        used = cpu_seconds(pid) - t0
        self.assertTrue(self.run_.alive(), "the program ended " + self.diagnostics())
        self.assertGreater(used, seconds * 0.25, "hardly any processor time: not drawing? "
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


if __name__ == "__main__":
    sys.exit(rigmod.run_named_test(sys.modules[__name__], sys.argv))
