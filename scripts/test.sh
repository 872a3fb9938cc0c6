#!/usr/bin/env bash
# Builds and runs every test on a fresh Debian 12 machine: installs what is needed, then the
# Linux build with its unit, window and end-to-end tests, the sanitizer build, the fuzz targets,
# and the Windows program under Wine. Window tests start their own Xvfb servers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
# A failed test runs once more before the run fails, so that one slip on a loaded machine does
# not cost the whole run; but it is never hidden. Every test that passed only at its second run
# is listed at the end of the run, and the run fails when the same test needed it in two steps
# (scripts/retried-tests.py reads each step's ctest log).
ctest_logs=$(mktemp -d)
retry=(--repeat until-pass:2)
retried_report() {
  local status=$?
  python3 scripts/retried-tests.py "$ctest_logs"/*.log || status=1
  rm -rf "$ctest_logs"
  exit "$status"
}
trap retried_report EXIT

echo "== Linux build and tests"
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs" "${retry[@]}" --output-log "$ctest_logs/default.log"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" -L 'unit|gui' "${retry[@]}" --output-log "$ctest_logs/asan.log"

echo "== Fuzzing: libFuzzer targets under AddressSanitizer + UndefinedBehaviorSanitizer, 20 s each"
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
bash tests/fuzz/run.sh 20

echo "== Windows program (mingw-w64), tests under Wine"
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  cmake --preset mingw
  cmake --build --preset mingw -j "$jobs"
  ctest --preset mingw -j "$jobs"
else
  echo "SKIPPED: the Windows tests need x86_64-w64-mingw32-g++-posix and wine (scripts/install-deps.sh installs them)"
fi
