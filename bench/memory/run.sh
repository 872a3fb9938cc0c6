#!/usr/bin/env bash
# Peak resident memory of the UI process with huge texts from the site (a 64 MiB notice; a
# 20 MiB title, caption and notice), against the demo site on loopback.
#   bash bench/memory/run.sh [--runs N] [--json FILE] [--program NAME=PATH ...]
# Without --program it measures build/default's program; give --program more than once to
# compare builds (e.g. before=/path/to/old/tavrel after=build/default/src/tavrel). Runs inside a
# private network namespace when one can be made (otherwise on port 18480: stop a demo first).
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$repo"
build="${TAVREL_BUILD_DIR:-$repo/build/default}"
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
export TAVREL_BUILD_DIR="$build"

if [ -z "${TAVREL_BENCH_IN_NAMESPACE:-}" ]; then
  bash scripts/install-deps.sh
  cmake --preset default -B "$build" >/dev/null
  cmake --build "$build" --target tavrel tavrel-site-server -j "$(nproc)"
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    exec env TAVREL_BENCH_IN_NAMESPACE=1 unshare -n bash "$0" "$@"
  fi
  echo "bench: no private network namespace here; running on the machine's loopback" >&2
else
  ip link set lo up
fi

programs=()
for arg in "$@"; do [ "$arg" = "--program" ] && programs=(x); done
[ ${#programs[@]} -gt 0 ] || set -- --program "tavrel=$build/src/tavrel" "$@"
exec /usr/bin/python3 bench/memory/memory_bench.py --server "$build/tests/support/tavrel-site-server" "$@"
