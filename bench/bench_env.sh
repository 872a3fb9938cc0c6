# Sourced by every bench's run.sh. It works from the repository's root, keeps its build in
# TAVREL_BUILD_DIR (build/default unless a developer keeps a bench build apart; made absolute,
# since the bench changes folders), and runs the bench again inside a private network namespace
# when the machine can make one, so that no program it starts can reach beyond loopback.
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
build="${TAVREL_BUILD_DIR:-$repo/build/default}"
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
export TAVREL_BUILD_DIR="$build"

# True once the bench runs inside the namespace it started itself in.
bench_in_private_network() { [ -n "${TAVREL_BENCH_IN_NAMESPACE:-}" ]; }

# A new network namespace starts with its loopback down.
if bench_in_private_network; then
  ip link set lo up
fi

# Runs the script again, with the given arguments, inside a private network namespace and does
# not return; where none can be made (not root, or no namespaces) it says so, and the bench goes
# on on the machine's loopback (its servers then listen on port 18480: stop a demo first).
bench_enter_private_network() {
  local name=$1 script=$2
  shift 2
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    exec env TAVREL_BENCH_IN_NAMESPACE=1 unshare -n bash "$script" "$@"
  fi
  echo "$name: no private network namespace here; running on the machine's loopback" >&2
}

# Installs those of the given Debian packages whose command is missing (bench-only tools), each
# given as COMMAND or COMMAND=PACKAGE.
bench_install_missing() {
  local missing=() item
  for item in "$@"; do
    command -v "${item%%=*}" >/dev/null || missing+=("${item#*=}")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What a bench that plays films needs before it runs: the set-up, chromium and a sound server,
# the given targets of the build, and the films (made with ffmpeg once into STREAMS_DIR).
#   bench_prepare_films STREAMS_DIR TARGET...
bench_prepare_films() {
  local streams=$1
  shift
  bash scripts/install-deps.sh
  bench_install_missing chromium pulseaudio
  cmake --preset default -B "$build" >/dev/null
  cmake --build "$build" --target "$@" -j "${TAVREL_BUILD_JOBS:-6}"
  bash bench/playback/make_streams.sh "$streams"
}
