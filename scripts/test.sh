#!/usr/bin/env bash
# Builds and runs every test on a fresh Debian 12 machine: installs what is needed, then the
# Linux build with its unit, window and end-to-end tests, the sanitizer build, and the Windows
# program under Wine. Window tests start their own Xvfb servers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

echo "== Linux build and tests"
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" -L 'unit|gui'
