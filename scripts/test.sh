#!/usr/bin/env bash
# Builds and runs every test on a fresh Debian 12 machine: installs what is needed, then the
# Linux build with its unit, window and end-to-end tests, the sanitizer build, the fuzz targets,
# and the Windows program under Wine. Window tests start their own Xvfb servers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
# A failed test runs once more before the run fails. The window tests start the engine's page
# and network processes afresh in every test process, and one case (a second certificate
# failure after the error page's reload link, on a machine loaded far beyond its cores) has been
# seen to miss its 30 s wait about once in twenty runs; a real fault fails both times.
retry=(--repeat until-pass:2)

echo "== Linux build and tests"
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs" "${retry[@]}"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" -L 'unit|gui' "${retry[@]}"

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
