"""The end of `make test` (scripts/test-summary.py) over ctest's own logs,
as ctest 3.25 writes them: each pass's failed tests named, each skipped
test with the reason it gave (unittest, a script's SKIPPED line,
GoogleTest's message), a pass whose build failed said so, and status 1
when any pass failed."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "test-summary.py")


def block(number, name, output):
    return ('%d/9 Testing: %s\n%d/9 Test: %s\nCommand: "x"\nDirectory: /d\n"%s" start time: Jan 02 16:54 UTC\n'
            "Output:\n----------------------------------------------------------\n%s<end of output>\n"
            "Test time =   1.00 sec\n----------------------------------------------------------\nTest Passed.\n"
            % (number, name, number, name, name, output))


def write_pass(build, tests, failed=(), skipped=()):
    logs = os.path.join(build, "Testing", "Temporary")
    os.makedirs(logs)
    with open(os.path.join(logs, "LastTest.log"), "w") as f:
        f.write("".join(block(i + 1, name, out) for i, (name, out) in enumerate(tests)))
    for name, listed in (("LastTestsFailed.log", failed), ("LastTestsDisabled.log", skipped)):
        if listed:
            with open(os.path.join(logs, name), "w") as f:
                f.write("".join("%d:%s\n" % (i + 1, t) for i, t in enumerate(listed)))


class Summary(unittest.TestCase):
    def test_failures_and_skips_of_each_pass(self):
        with tempfile.TemporaryDirectory(dir=os.getcwd()) as tmp:
            plain, asan, tsan = (os.path.join(tmp, d) for d in ("b", "b-asan", "b-tsan"))
            write_pass(plain, [
                ("e2e.A.test_one", "test_one (__main__.A.test_one) ... ok\n"),
                ("e2e.wayland.B.test_two", "test_two (__main__.B.test_two) ... skipped 'no pointer to click with'\n"
                                           "\nOK (skipped=1)\n"),
                ("package.debian12_install", "SKIPPED: the Debian 12 install test needs root\n"),
                ("Sound.ReadsAFile", "[ RUN      ] Sound.ReadsAFile\nx.cpp:66: Skipped\nno ffmpeg command\n\n"
                                     "[  SKIPPED ] Sound.ReadsAFile (0 ms)\n"),
            ], skipped=["e2e.wayland.B.test_two", "package.debian12_install", "Sound.ReadsAFile"])
            write_pass(asan, [("e2e.A.test_one", "FAIL\n"), ("e2e.C.test_three", "FAIL\n")],
                       failed=["e2e.A.test_one", "e2e.C.test_three"])
            p = subprocess.run([sys.executable, SCRIPT, "--failed", " asan tsan", "plain=" + plain,
                                "asan=" + asan, "tsan=" + tsan], capture_output=True, text=True)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertEqual(p.stdout, "\n".join([
            "",
            "The passes of make test:",
            "  plain: passed",
            "    skipped:",
            "      e2e.wayland.B.test_two: no pointer to click with",
            "      package.debian12_install: the Debian 12 install test needs root",
            "      Sound.ReadsAFile: no ffmpeg command",
            "  asan: FAILED, 2 tests:",
            "      e2e.A.test_one",
            "      e2e.C.test_three",
            "  tsan: FAILED before its tests ran (configure or build: see above)",
            ""]))

    def test_all_passed_is_status_0(self):
        with tempfile.TemporaryDirectory(dir=os.getcwd()) as tmp:
            write_pass(os.path.join(tmp, "b"), [("e2e.A.test_one", "ok\n")])
            p = subprocess.run([sys.executable, SCRIPT, "--failed", "", "plain=" + os.path.join(tmp, "b")],
                               capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stdout), (0, "\nThe passes of make test:\n  plain: passed\n"))


if __name__ == "__main__":
    unittest.main()
