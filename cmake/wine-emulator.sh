#!/usr/bin/env bash
# Runs a Windows test program under Wine with the prefix the build's tests made. It refuses to
# run without TAVREL_WINE_PREFIX so that no test ever touches the user's own ~/.wine.
set -euo pipefail
if [ -z "${TAVREL_WINE_PREFIX:-}" ]; then
  echo "wine-emulator: TAVREL_WINE_PREFIX is not set (ctest sets it for the Windows tests)" >&2
  exit 125
fi
export WINEPREFIX="$TAVREL_WINE_PREFIX"
export HOME="$TAVREL_WINE_PREFIX/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
# TAVREL_EXTRA_DLLOVERRIDES lets a test take a DLL away (to see start-up fail, say).
export WINEDLLOVERRIDES="mscoree=;winemenubuilder.exe=d${TAVREL_EXTRA_DLLOVERRIDES:+;$TAVREL_EXTRA_DLLOVERRIDES}"
export WINEDEBUG="${WINEDEBUG:--all}"
# The display the test fixture started, when there is one.
if [ -z "${TAVREL_KEEP_DISPLAY:-}" ] && [ -s "$TAVREL_WINE_PREFIX.display" ]; then
  export DISPLAY=":$(cat "$TAVREL_WINE_PREFIX.display")"
fi
# Wine's own helper processes (services, the desktop) inherit the first program's standard
# handles and outlive it; a pipe of ctest's held by them would keep the test "running". So the
# program writes into a file of its own, shown when it ends.
output=$(mktemp "${TMPDIR:-/tmp}/wine-output.XXXXXX")
trap 'rm -f "$output"' EXIT
status=0
# Code page 936, as on the Chinese-language systems the program is made for. Given to Wine
# alone: the shell itself has no such locale installed.
env LC_ALL=zh_CN.UTF-8 wine "$@" >"$output" 2>&1 </dev/null || status=$?
cat "$output"
exit "$status"
