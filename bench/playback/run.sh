#!/usr/bin/env bash
# Playback benchmark: the CPU, dropped frames and memory of a 720p MP4 film and a 1080p HLS
# stream (through hls.js) in Tavrel, in the bare engine window and in chromium --app.
#   bash bench/playback/run.sh [--runs N] [--cpus 2,3] [--streams mp4-720p,hls-1080p]
#                              [--browsers tavrel,bare,chromium]
#                              [--variant NAME=BROWSER:VAR=VALUE[,VAR=VALUE]]
#                              [--dump-pipelines DIR] [--json FILE]
# Builds build/default, installs chromium if it is missing (a bench-only tool), makes the films
# with ffmpeg once (kept in the build folder), installs hls.js from the lock file, and runs
# inside a private network namespace when one can be made (otherwise on port 18480: stop a
# demo first).
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$repo"
build="${TAVREL_BUILD_DIR:-$repo/build/default}"
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
export TAVREL_BUILD_DIR="$build"
work="$build/bench/playback"

if [ -z "${TAVREL_BENCH_IN_NAMESPACE:-}" ]; then
  bash scripts/install-deps.sh
  missing=()
  command -v chromium >/dev/null || missing+=(chromium)
  command -v npm >/dev/null || missing+=(npm)
  command -v pulseaudio >/dev/null || missing+=(pulseaudio)
  if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  cmake --preset default -B "$build" >/dev/null
  cmake --build "$build" --target tavrel tavrel-bare-window tavrel-site-server -j "${TAVREL_BUILD_JOBS:-6}"
  mkdir -p "$work/npm"
  cp bench/playback/package.json bench/playback/package-lock.json "$work/npm/"
  if ! cmp -s bench/playback/package-lock.json "$work/npm/node_modules/.package-lock.json.installed" 2>/dev/null; then
    (cd "$work/npm" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
    cp bench/playback/package-lock.json "$work/npm/node_modules/.package-lock.json.installed"
  fi
  bash bench/playback/make_streams.sh "$work/streams"
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    exec env TAVREL_BENCH_IN_NAMESPACE=1 unshare -n bash "$0" "$@"
  fi
  echo "bench: no private network namespace here; running on the machine's loopback" >&2
else
  ip link set lo up
fi

exec /usr/bin/python3 bench/playback/playback_bench.py \
  --program "$build/src/tavrel" \
  --bare "$build/bench/startup/tavrel-bare-window" \
  --server "$build/tests/support/tavrel-site-server" \
  --streams-dir "$work/streams" --hls-dir "$work/npm/node_modules/hls.js/dist" "$@"
