#!/usr/bin/env bash
# How often an MP4 film never leaves its first frame. Each play is a fresh start on a page with
# a 720p H.264 + AAC film that starts by itself with its sound (into a PulseAudio server of the
# run's own with a null sink), judged from the page's own reports of its film's time:
#   1. the program as built;
#   2. the program with the engine's own first download buffer size (100 KiB), as before the
#      program set it: the film stalls now and then;
#   3. the bare engine window with the engine's own size, for reference; its film is muted,
#      since the engine's default lets only a silent film start by itself (the stall does not
#      depend on the sound).
#   bash bench/first-frame/run.sh [--plays 50] [--cores 2,3] [--program-only] [--out DIR]
# The stall is a race inside the engine that shows when few cores serve the page's process, so
# each run is pinned to two of them (--cores). Builds build/default and runs inside a private
# network namespace when one can be made (otherwise on port 18480: stop a demo first).
set -euo pipefail
source "$(dirname "$0")/../bench_env.sh"

plays=50
cores=2,3
program_only=0
out="$build/bench/first-frame/$(date -u +%Y%m%d-%H%M%S)"
while [ $# -gt 0 ]; do
  case "$1" in
    --plays) plays="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
    --program-only) program_only=1; shift ;;
    --out) out="$2"; shift 2 ;;
    *) echo "first-frame: unknown argument $1" >&2; exit 2 ;;
  esac
done

if ! bench_in_private_network; then
  bash scripts/install-deps.sh
  cmake --preset default -B "$build" >/dev/null
  cmake --build "$build" --target tavrel tavrel-site-server tavrel-bare-window -j "${TAVREL_BUILD_JOBS:-6}"
  bench_enter_private_network first-frame "$0" --plays "$plays" --cores "$cores" \
    $([ "$program_only" = 1 ] && echo --program-only) --out "$out"
fi

common=(--server "$build/tests/support/tavrel-site-server" --plays "$plays" --faststart)
engine_default=(--engine-env WPE_SHELL_MEDIA_DISK_CACHE_SIZE_BYTES=102400)
run() {
  echo "== $1"
  taskset -c "$cores" /usr/bin/python3 bench/first-frame/first_frame.py "${@:2}" "${common[@]}"
}
run "the program" --program "$build/src/tavrel" --out "$out/program"
run "the program with the engine's own buffer size" --program "$build/src/tavrel" "${engine_default[@]}" \
  --out "$out/program-engine-default"
if [ "$program_only" = 0 ]; then
  run "the bare engine window with the engine's own buffer size, its film muted" --muted \
    --bare "$build/bench/startup/tavrel-bare-window" \
    "${engine_default[@]}" --out "$out/bare-window"
fi
