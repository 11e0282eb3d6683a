#!/usr/bin/env python3
"""The end of `make test`: for each pass (NAME=BUILD_DIR, in order), the
tests that failed and the tests that were skipped, each with the reason it
gave, from the logs ctest leaves in the build directory. A pass named in
--failed whose ctest never ran (its configure or build failed) says so.
Exit status 1 when any pass failed, else 0.

    scripts/test-summary.py --failed "asan" plain=build asan=build-asan tsan=build-tsan
"""

import glob
import os
import re
import sys

BLOCK = re.compile(r'^\d+/\d+ Test: (\S+)\n.*?^Output:\n-+\n(.*?)<end of output>', re.S | re.M)
UNITTEST = re.compile(r"\.\.\. skipped '(.*)'$|^\S.* skipped '(.*)'$", re.M)


def listed(build, name):
    """The test names one of ctest's lists in Testing/Temporary holds."""
    names = []
    for path in glob.glob(os.path.join(build, "Testing", "Temporary", name + "*.log")):
        with open(path, errors="replace") as f:
            names += [line.strip().split(":", 1)[-1] for line in f if line.strip()]
    return names


def outputs(build):
    """Each test's output in the last run, by name."""
    found = {}
    for path in glob.glob(os.path.join(build, "Testing", "Temporary", "LastTest*.log")):
        if os.path.basename(path).startswith(("LastTestsFailed", "LastTestsDisabled")):
            continue
        with open(path, errors="replace") as f:
            for m in BLOCK.finditer(f.read()):
                found[m.group(1)] = m.group(2)
    return found


def skip_reason(output):
    """What a skipped test said about why: unittest's "skipped '...'", a
    script's "SKIPPED: ...", GoogleTest's message after "Skipped", or else
    its last line."""
    reasons = [a or b for a, b in UNITTEST.findall(output)]
    if reasons:
        return "; ".join(dict.fromkeys(reasons))
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    for i, line in enumerate(lines):
        if line.startswith("SKIPPED: "):
            return line[len("SKIPPED: "):]
        if line.endswith(": Skipped") and i + 1 < len(lines) and not lines[i + 1].startswith("["):
            return lines[i + 1]
    return lines[-1] if lines else "(it said nothing)"


def main(argv):
    failed_passes = []
    passes = []
    args = argv[1:]
    while args:
        a = args.pop(0)
        if a == "--failed":
            failed_passes = args.pop(0).split() if args else []
        elif "=" in a:
            passes.append(tuple(a.split("=", 1)))
        else:
            sys.stderr.write(__doc__)
            return 2
    out = sys.stdout
    out.write("\nThe passes of make test:\n")
    for name, build in passes:
        ran = bool(outputs(build))
        failed = listed(build, "LastTestsFailed") if ran else []
        skipped = listed(build, "LastTestsDisabled") if ran else []
        if name in failed_passes and not ran:
            out.write("  %s: FAILED before its tests ran (configure or build: see above)\n" % name)
        elif failed:
            out.write("  %s: FAILED, %d test%s:\n" % (name, len(failed), "" if len(failed) == 1 else "s"))
            for t in failed:
                out.write("      %s\n" % t)
        elif name in failed_passes:
            out.write("  %s: FAILED after its tests (see above)\n" % name)
        elif not ran:
            out.write("  %s: did not run\n" % name)
        else:
            out.write("  %s: passed\n" % name)
        if skipped:
            texts = outputs(build)
            out.write("    skipped:\n")
            for t in skipped:
                out.write("      %s: %s\n" % (t, skip_reason(texts.get(t, ""))))
    return 1 if failed_passes else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
