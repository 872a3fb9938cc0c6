#!/usr/bin/env bash
# A film evening: thirty films in a row from the site's list (HLS through the hls.js the program
# carries, through a page's own hls.js, and MP4), three seconds each, clicked through in the
# program and in chromium --app, with the memory of each browser's process tree after every film.
#   bash bench/film-evening/run.sh [--films 30] [--runs 1] [--cpus 2,3] [--browsers tavrel,chromium]
#                                  [--json FILE] [--report FILE]
# Builds build/default, installs chromium if it is missing (a bench-only tool), makes the
# playback bench's films with ffmpeg once (kept in the build folder), and runs inside a private
# network namespace when one can be made (otherwise on port 18480: stop a demo first).
set -euo pipefail
source "$(dirname "$0")/../bench_env.sh"
streams="$build/bench/playback/streams"

if ! bench_in_private_network; then
  bench_prepare_films "$streams" tavrel tavrel-site-server
  bench_enter_private_network film-evening "$0" "$@"
fi

exec /usr/bin/python3 bench/film-evening/evening.py \
  --program "$build/src/tavrel" \
  --server "$build/tests/support/tavrel-site-server" \
  --streams-dir "$streams" --hls-dir "$repo/third_party/hls.js/node_modules/hls.js/dist" "$@"
