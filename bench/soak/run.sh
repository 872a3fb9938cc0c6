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
repo="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$repo"
build="${TAVREL_BUILD_DIR:-$repo/build/default}"
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
export TAVREL_BUILD_DIR="$build"

if [ -z "${TAVREL_BENCH_IN_NAMESPACE:-}" ]; then
  bash scripts/install-deps.sh
  if ! command -v gnuplot >/dev/null; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends gnuplot-nox
  fi
  cmake --preset default -B "$build" >/dev/null
  cmake --build "$build" --target tavrel tavrel-site-server -j "${TAVREL_BUILD_JOBS:-6}"
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    exec env TAVREL_BENCH_IN_NAMESPACE=1 unshare -n bash "$0" "$@"
  fi
  echo "soak: no private network namespace here; running on the machine's loopback" >&2
else
  ip link set lo up
fi

out="$build/bench/soak/$(date -u +%Y%m%d-%H%M%S)"
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  [ "${args[$i]}" = "--out" ] && out=""
done
[ -z "$out" ] || args+=(--out "$out")
exec /usr/bin/python3 bench/soak/soak.py --program "$build/src/tavrel" \
  --server "$build/tests/support/tavrel-site-server" "${args[@]}"
