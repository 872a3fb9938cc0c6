#!/usr/bin/env bash
# Fails, naming each file, when a tracked C++ file differs from what clang-format makes of it
# (the style is .clang-format at the root). Data files are not C++ and are left alone.
# To fix: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
  echo "check-format: $clang_format not found (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
# A style file it cannot read would otherwise show as every file differing.
"$clang_format" --dump-config >/dev/null

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:third_party/' ':!:tests/fuzz/corpus/')

# Several files at a time, one clang-format each, so that each file that differs is named.
mapfile -t differing < <(printf '%s\0' "${files[@]}" | xargs -0 -n 8 -P "$(nproc)" sh -c '
  for f; do
    [ -f "$f" ] || continue  # removed, not yet committed
    "$0" --dry-run --Werror "$f" >/dev/null 2>&1 || printf "%s\n" "$f"
  done' "$clang_format" | sort)

if [ "${#differing[@]}" -gt 0 ]; then
  echo "check-format: ${#differing[@]} file(s) differ from $("$clang_format" --version | head -n 1):" >&2
  printf '  %s\n' "${differing[@]}" >&2
  echo "check-format: run   $clang_format -i <file>...   and commit the result" >&2
  exit 1
fi
echo "check-format: ${#files[@]} C++ files formatted"
