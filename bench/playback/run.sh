#!/usr/bin/env bash
# Playback benchmark: the CPU, dropped frames and memory of a 720p MP4 film and a 1080p HLS
# stream (through hls.js) in Tavrel, in the bare engine window and in chromium --app.
#   bash bench/playback/run.sh [--runs N] [--cpus 2,3] [--streams mp4-720p,hls-1080p]
#                              [--browsers tavrel,bare,chromium]
#                              [--variant NAME=BROWSER:VAR=VALUE[,VAR=VALUE]]
#                              [--earlier PROGRAM] [--dump-pipelines DIR] [--json FILE]
# Builds build/default, installs chromium if it is missing (a bench-only tool), makes the films
# with ffmpeg once (kept in the build folder), and runs inside a private network namespace when
# one can be made (otherwise on port 18480: stop a demo first). The HLS page loads the hls.js the
# program carries (third_party/hls.js, installed by scripts/install-deps.sh), so every browser
# plays the same player.
set -euo pipefail
source "$(dirname "$0")/../bench_env.sh"
work="$build/bench/playback"

if ! bench_in_private_network; then
  bench_prepare_films "$work/streams" tavrel tavrel-bare-window tavrel-site-server
  bench_enter_private_network bench "$0" "$@"
fi

exec /usr/bin/python3 bench/playback/playback_bench.py \
  --program "$build/src/tavrel" \
  --bare "$build/bench/startup/tavrel-bare-window" \
  --server "$build/tests/support/tavrel-site-server" \
  --streams-dir "$work/streams" --hls-dir "$repo/third_party/hls.js/node_modules/hls.js/dist" "$@"
