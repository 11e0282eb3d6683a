#!/bin/sh
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers on) and runs each for a fixed budget, printing the executions
# reached. Not part of CI: it takes a while.
#
#   scripts/fuzz.sh [args] [draw]        both when none is named
#
# FUZZ_RUNS (default 10000000) is the budget in executions, FUZZ_TIME (off
# by default) one in seconds. New inputs go to BUILD/corpus/TARGET; a fault
# leaves its input in BUILD/artifacts and makes the script fail.
set -eu
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}
runs=${FUZZ_RUNS:-10000000}
time_limit=${FUZZ_TIME:-0}
targets=${*:-args draw}
cxx=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}

# The parser compares bytes with constants, and libFuzzer's tracing of
# comparisons finds its flags; the drawing code compares coordinates, which
# plain coverage reaches, and tracing every comparison in its row loops
# would halve its speed. So each target has its own build.
cover_flags() {
  case $1 in
    draw) echo "-fsanitize=fuzzer-no-link -fno-sanitize-coverage=trace-cmp" ;;
    *) echo "-fsanitize=fuzzer-no-link" ;;
  esac
}

scripts/install-deps.sh --test
for t in $targets; do
  cmake -S . -B "$build/$t" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$(cover_flags "$t")" -DTONSCAPE_SANITIZE=ON -DTONSCAPE_FUZZ=ON \
    -DTONSCAPE_BENCH=OFF >/dev/null
  cmake --build "$build/$t" --target "fuzz_$t" -j2 >/dev/null
done

# Inputs longer than these add nothing: an argument vector makes long
# arguments from a few bytes, and a drawing input holds at most 16
# operations.
max_len() { case $1 in args) echo 512 ;; draw) echo 300 ;; esac; }

status=0
for t in $targets; do
  work="$build/corpus/$t"
  mkdir -p "$work" "$build/artifacts"
  log="$build/fuzz_$t.log"
  set +e
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    "$build/$t/tests/fuzz/fuzz_$t" -runs="$runs" -max_total_time="$time_limit" -max_len="$(max_len "$t")" \
      -timeout=10 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
      "$work" "tests/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  if [ "$rc" -eq 0 ]; then
    echo "fuzz_$t: ${execs:-?} executions in ${secs:-?} s, $cov, nothing found"
  else
    echo "fuzz_$t: FAULT after ${execs:-?} executions (status $rc); see $log and $build/artifacts/" >&2
    status=1
  fi
done
exit $status
