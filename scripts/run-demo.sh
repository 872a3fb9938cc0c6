#!/usr/bin/env bash
# Runs Tavrel against the bundled demo site on loopback.
#
#   bash scripts/run-demo.sh                      open the window on your display
#   bash scripts/run-demo.sh --screenshot FILE    run it on a private X server, save a picture
#
# Installs what is missing, builds the default preset (build/default), serves the demo site on
# 127.0.0.1, 127.0.0.2 and 127.0.0.3, port 18480, and opens the window. With no display at all
# (no DISPLAY and no WAYLAND_DISPLAY) it behaves as with --screenshot: the window runs under
# Xvfb, a PNG of it is written once the home page has loaded, and the program is closed.
# The site server stops when the window closes.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
caller_dir="$PWD"
cd "$repo"

# TAVREL_BUILD_DIR lets a developer keep the demo's build apart from build/default.
build="${TAVREL_BUILD_DIR:-$repo/build/default}"
case "$build" in /*) ;; *) build="$repo/$build" ;; esac

screenshot=""
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshot) screenshot="${2:?--screenshot needs a file name}"; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-demo: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done
if [ -z "$screenshot" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  screenshot="$build/demo-screenshot.png"
fi
if [ -n "$screenshot" ]; then
  case "$screenshot" in /*) ;; *) screenshot="$caller_dir/$screenshot" ;; esac
fi

bash scripts/install-deps.sh

echo "== building ($build)"
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" --target tavrel tavrel-site-server -j "$(nproc)"

program="$build/src/tavrel"
server="$build/tests/support/tavrel-site-server"
site="$build/demo-site"
bash demo-site/stage.sh "$site"

run_dir="$(mktemp -d "${TMPDIR:-/tmp}/tavrel-demo.XXXXXX")"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Polls a command until it succeeds or the deadline (in tenths of a second) passes.
wait_for() {
  local tenths="$1"; shift
  local i
  for ((i = 0; i < tenths; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

log="$run_dir/requests.jsonl"
"$server" --listen "127.0.0.1:18480=$site/main" \
          --listen "127.0.0.2:18480=$site/second" \
          --listen "127.0.0.3:18480=$site/forum" \
          --log "$log" --ready-file "$run_dir/server.ready" >/dev/null &
pids+=($!)
server_pid=$!
if ! wait_for 100 test -e "$run_dir/server.ready"; then
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "run-demo: the site server did not start; is port 18480 already in use (another demo)?" >&2
  else
    echo "run-demo: the site server does not answer on 127.0.0.1:18480" >&2
  fi
  exit 1
fi
echo "== demo site on http://127.0.0.1:18480 (requests logged to $log while it runs)"

if [ -z "$screenshot" ]; then
  echo "== opening the window; close it (or press Esc) to stop the demo"
  status=0
  "$program" || status=$?
  exit "$status"
fi

# No display of the user's: a private X server and a private session bus, both ended on exit,
# so nothing the program starts on the bus outlives the demo.
echo "== no display: running the window under Xvfb"
# A display number that nothing on this machine uses; Xvfb's lock file settles a race.
display=""
for number in $(shuf -i 400-899 -n 20); do
  [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
  Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp 2>"$run_dir/xvfb.log" &
  xvfb_pid=$!
  if wait_for 150 bash -c "[ -S /tmp/.X11-unix/X$number ] && [ \"\$(tr -d ' ' </tmp/.X$number-lock)\" = $xvfb_pid ]"; then
    pids+=("$xvfb_pid")
    display=":$number"
    break
  fi
  kill "$xvfb_pid" 2>/dev/null || true
done
if [ -z "$display" ]; then
  echo "run-demo: Xvfb did not start:" >&2
  cat "$run_dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY="$display"
unset WAYLAND_DISPLAY
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")

"$program" &
program_pid=$!
pids=("$program_pid" "${pids[@]}")

if ! wait_for 300 xdotool search --onlyvisible --pid "$program_pid"; then
  echo "run-demo: the window did not appear within 30 s" >&2
  exit 1
fi
window="$(xdotool search --onlyvisible --pid "$program_pid" | head -n1)"
# The home page reports its load with a request for /loaded.gif; then give it a moment to paint.
if ! wait_for 300 grep -q '/loaded\.gif' "$log"; then
  echo "run-demo: the home page did not finish loading within 30 s; taking the picture anyway" >&2
fi
sleep 1.5
mkdir -p "$(dirname "$screenshot")"
import -window "$window" "$screenshot"
echo "== screenshot: $screenshot"

# Closes the program as a user would, with Esc, and reports its exit status; a watchdog stops
# it if Esc does not.
xdotool windowfocus --sync "$window" key Escape || true
( sleep 10; kill -TERM "$program_pid" 2>/dev/null ) &
watchdog=$!
status=0
wait "$program_pid" || status=$?
pids=("${pids[@]:1}")
if ! kill "$watchdog" 2>/dev/null; then
  echo "run-demo: the program did not end on Esc and was stopped" >&2
  exit 1
fi
wait "$watchdog" 2>/dev/null || true
echo "== the program ended with status $status"
exit "$status"
