#!/bin/sh
# The long soak: ten minutes in each mode with a changing signal, resident
# memory printed every few seconds (goal: flat within 1 MiB after the first
# 10 s). Not part of CI, which runs a 15-seconds-a-mode version as a test.
#
#   scripts/soak.sh [soak.py options]     e.g. --seconds-per-mode 120 --modes r,j
set -eu
cd "$(dirname "$0")/.."
build=${SOAK_BUILD_DIR:-build}
scripts/install-deps.sh --test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tonscape e2e_probe -j2 >/dev/null
TONSCAPE_BIN="$PWD/$build/src/tonscape" TONSCAPE_PROBE="$PWD/$build/tests/desktop/e2e/e2e_probe" \
  exec python3 tests/desktop/faults/soak.py "$@"
