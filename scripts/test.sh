#!/usr/bin/env bash
# Builds and runs every test on a fresh Debian 12 machine: installs what is needed, then the
# Linux build with its unit, window and end-to-end tests, the sanitizer build, the fuzz targets,
# and the Windows program under Wine. Window tests start their own Xvfb servers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The format check takes a second; no reason to wait for a long build to hear of it.
echo "== Format of the C++ files"
bash scripts/check-format.sh

jobs=$(nproc)
# A failed test runs once more before the run fails, so that one slip on a loaded machine does
# not cost the whole run; but it is never hidden. Every test that failed or passed only at its
# second run is listed at the end of the run with the file that keeps its failed run's output
# (build/<preset>/test-logs/), and the run fails when the same test needed a second run in two
# steps (scripts/retried-tests.py reads each step's ctest log).
retry=(--repeat until-pass:2)
ctest_logs=()
summary() {
  local status=$?
  python3 scripts/retried-tests.py "${ctest_logs[@]}" || status=1
  exit "$status"
}
trap summary EXIT

# Each step runs with a temporary folder of its own (build/<preset>/test-tmp), and fails when a
# test leaves anything in it (scripts/with-own-tmp.sh).
step() {
  local preset=$1
  shift
  bash scripts/with-own-tmp.sh "build/$preset/test-tmp" "$@"
}

# ctest for one preset, its log (and each failed test's output) in build/<preset>/test-logs/.
run_ctest() {
  local preset=$1
  shift
  rm -rf "build/$preset/test-logs"
  mkdir -p "build/$preset/test-logs"
  ctest_logs+=("build/$preset/test-logs/ctest.log")
  step "$preset" ctest --preset "$preset" -j "$jobs" "$@" --output-log "build/$preset/test-logs/ctest.log"
}

echo "== Linux build and tests"
cmake --preset default
cmake --build --preset default -j "$jobs"
run_ctest default "${retry[@]}"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
run_ctest asan -L 'unit|gui' "${retry[@]}"

echo "== Fuzzing: libFuzzer targets under AddressSanitizer + UndefinedBehaviorSanitizer, 20 s each"
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
step fuzz bash tests/fuzz/run.sh 20

echo "== Windows program (mingw-w64), tests under Wine"
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  cmake --preset mingw
  cmake --build --preset mingw -j "$jobs"
  run_ctest mingw
else
  echo "SKIPPED: the Windows tests need x86_64-w64-mingw32-g++-posix and wine (scripts/install-deps.sh installs them)"
fi
