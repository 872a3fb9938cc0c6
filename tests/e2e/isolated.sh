#!/usr/bin/env bash
# Runs a command in a network namespace of its own when the system allows one (as root), so the
# site server's fixed ports never meet another server on this machine (a running demo, another
# test run) and no program under test can reach beyond loopback. Elsewhere runs it as it is.
#   isolated.sh COMMAND [ARG...]
set -euo pipefail
if [ -z "${TAVREL_ISOLATED:-}" ] && [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null && unshare -n true 2>/dev/null; then
  export TAVREL_ISOLATED=1
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' isolated "$@"
fi
exec "$@"
