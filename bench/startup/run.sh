#!/usr/bin/env bash
# Start-up and memory benchmark: Tavrel against the bare engine window, surf and chromium --app
# on the demo home page, on a loopback site and on a slow one.
#   bash bench/startup/run.sh [--runs N] [--clicks N] [--profiles loopback,slow] [--earlier PROGRAM]
#                               [--baseline FILE] [--json FILE] [--without-peers]
# Builds build/default, installs the two peers if they are missing (bench-only tools; not with
# --without-peers, which runs only the program, the bare window and an earlier build), and runs
# everything inside a private network namespace when one can be made, so no program can reach
# beyond loopback (without one it serves on port 18480, so stop a running demo first).
set -euo pipefail
source "$(dirname "$0")/../bench_env.sh"

if ! bench_in_private_network; then
  bash scripts/install-deps.sh
  case " $* " in
    *" --without-peers "*) ;;
    *) bench_install_missing surf chromium ;;
  esac
  cmake --preset default -B "$build" >/dev/null
  cmake --build "$build" --target tavrel tavrel-bare-window tavrel-site-server tavrel-map-watcher \
    -j "${TAVREL_BUILD_JOBS:-$(nproc)}"
  bench_enter_private_network bench "$0" "$@"
fi

exec /usr/bin/python3 bench/startup/startup_bench.py \
  --program "$build/src/tavrel" \
  --bare "$build/bench/startup/tavrel-bare-window" \
  --server "$build/tests/support/tavrel-site-server" \
  --watcher "$build/bench/startup/tavrel-map-watcher" "$@"
