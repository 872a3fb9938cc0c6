#!/usr/bin/env bash
# A soak of the real program on the demo site: a film looping on every page, a site button
# clicked every 5 s, a pop-up opened and closed every 30 s, the page process killed every
# 3 minutes, a download every 5 minutes; the figures every minute to a CSV and a plot.
#   bash bench/soak/run.sh [--minutes 30] [--out DIR]
# Pin it to two cores to keep it off the rest of the machine: taskset -c 2,3 bash bench/soak/run.sh
# Builds build/default, installs gnuplot (the plot's only tool) if it is missing, and runs inside
# a private network namespace when one can be made (otherwise on port 18480: stop a demo first).
# Exit status 0 when every target is met, 1 when one is missed.
set -euo pipefail
source "$(dirname "$0")/../bench_env.sh"

if ! bench_in_private_network; then
  bash scripts/install-deps.sh
  bench_install_missing gnuplot=gnuplot-nox
  cmake --preset default -B "$build" >/dev/null
  cmake --build "$build" --target tavrel tavrel-site-server -j "${TAVREL_BUILD_JOBS:-6}"
  bench_enter_private_network soak "$0" "$@"
fi

out="$build/bench/soak/$(date -u +%Y%m%d-%H%M%S)"
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  [ "${args[$i]}" = "--out" ] && out=""
done
[ -z "$out" ] || args+=(--out "$out")
exec /usr/bin/python3 bench/soak/soak.py --program "$build/src/tavrel" \
  --server "$build/tests/support/tavrel-site-server" "${args[@]}"
