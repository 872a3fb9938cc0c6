#!/usr/bin/env bash
# Runs a command with a temporary folder of its own and fails when the command leaves anything
# in it: every test must take away what it put there, the processes it started included.
#
#   scripts/with-own-tmp.sh DIR COMMAND [ARG...]
#
# Where a mount namespace can be made (as root), DIR (emptied first) becomes the command's
# /tmp and TMPDIR, so that what X servers, D-Bus and Wine put in /tmp whatever TMPDIR says is
# seen too, and nothing else on the machine writes there; DIR is removed afterwards. Elsewhere
# the command runs with the machine's /tmp, and what is new in it afterwards among this user's
# files is listed, as is what is new in $TMPDIR. Exit status: the command's, else 1 when it left
# something.
set -euo pipefail

dir=$1
shift
rm -rf "$dir"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# A checkout that itself lies in /tmp stays where it is: its top folder there is carried into
# the command's /tmp.
checkout=""
case "$(pwd -P)/" in
  /tmp/?*) checkout=$(pwd -P); checkout=${checkout#/tmp/}; checkout=${checkout%%/*} ;;
esac

status=0
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  # As on any machine, /tmp has the folders that X and ICE make their sockets in.
  chmod 1777 "$dir"
  mkdir -m 1777 "$dir/.X11-unix" "$dir/.ICE-unix"
  [ -z "$checkout" ] || mkdir "$dir/$checkout"
  unshare -m bash -c '
    dir=$0 checkout=$1
    shift
    if [ -n "$checkout" ]; then mount --bind "/tmp/$checkout" "$dir/$checkout" || exit 1; fi
    mount --rbind "$dir" /tmp && TMPDIR=/tmp exec "$@"' "$dir" "$checkout" "$@" || status=$?
  left=$(cd "$dir" && find . -mindepth 1 \( -path "./${checkout:-.X11-unix}" -prune \) -o \
    ! -path ./.X11-unix ! -path ./.ICE-unix -printf '%P\n' | sort)
  [ -z "$checkout" ] || rmdir "$dir/$checkout"
  rm -rf "$dir"
else
  folders=(/tmp)
  [ -n "${TMPDIR:-}" ] && [ "$TMPDIR" != /tmp ] && folders+=("$TMPDIR")
  snapshot() { find "${folders[@]}" -mindepth 1 -maxdepth 1 -user "$(id -u)" 2>/dev/null | sort; }
  before=$(snapshot)
  "$@" || status=$?
  left=$(comm -13 <(printf '%s\n' "$before") <(snapshot))
  rmdir "$dir"
fi

if [ -n "$left" ]; then
  echo "== Left in the temporary folder by: $*" >&2
  head -n 40 <<<"$left" | sed 's/^/   /' >&2
  [ "$(wc -l <<<"$left")" -le 40 ] || echo "   ... ($(wc -l <<<"$left") in all)" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
