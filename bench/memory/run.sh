#!/usr/bin/env bash
# Peak resident memory of the UI process with huge texts from the site (a 64 MiB notice; a
# 20 MiB title, caption and notice), against the demo site on loopback.
#   bash bench/memory/run.sh [--runs N] [--json FILE] [--program NAME=PATH ...]
# Without --program it measures build/default's program; give --program more than once to
# compare builds (e.g. before=/path/to/old/tavrel after=build/default/src/tavrel). Runs inside a
# private network namespace when one can be made (otherwise on port 18480: stop a demo first).
set -euo pipefail
source "$(dirname "$0")/../bench_env.sh"

if ! bench_in_private_network; then
  bash scripts/install-deps.sh
  cmake --preset default -B "$build" >/dev/null
  cmake --build "$build" --target tavrel tavrel-site-server -j "$(nproc)"
  bench_enter_private_network bench "$0" "$@"
fi

programs=()
for arg in "$@"; do [ "$arg" = "--program" ] && programs=(x); done
[ ${#programs[@]} -gt 0 ] || set -- --program "tavrel=$build/src/tavrel" "$@"
exec /usr/bin/python3 bench/memory/memory_bench.py --server "$build/tests/support/tavrel-site-server" "$@"
