#!/usr/bin/env bash
# Runs every fuzz target of the fuzz preset's build for a bounded time, each over a copy of its
# seed corpus (tests/fuzz/corpus/<name>/, which is never written), and fails when any of them
# finds a crash, a sanitizer report, a leak, a broken property or an input that takes longer
# than the per-input limit. A finding's input is kept in build/fuzz/findings/.
#
#   bash tests/fuzz/run.sh [seconds per target, default 20]
#
# TAVREL_FUZZ_JOBS (default 2) targets run at a time.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-20}
jobs=${TAVREL_FUZZ_JOBS:-2}
build=build/fuzz
findings="$build/findings"
list="$build/fuzzers.txt"
[ -f "$list" ] || { echo "fuzz: $list is missing; build the fuzz preset first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local fuzzer=$1 name=${1%_fuzzer}
  local corpus="$work/$name" options=()
  mkdir -p "$corpus" "$work/artifacts-$name"
  cp -r "tests/fuzz/corpus/$name/." "$corpus/"
  [ -f "tests/fuzz/$name.dict" ] && options+=("-dict=tests/fuzz/$name.dict")
  # -timeout: no single input may take 10 s; the client's own time-outs are 1 s.
  "$build/tests/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts-$name/" "${options[@]}" "$corpus" \
    >"$work/$name.log" 2>&1
}

mapfile -t fuzzers <"$list"
pids=()
names=()
status=0
for fuzzer in "${fuzzers[@]}"; do
  [ -n "$fuzzer" ] || continue
  run_one "$fuzzer" &
  pids+=($!)
  names+=("$fuzzer")
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || echo "${names[0]}" >>"$work/failed"
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || echo "${names[$i]}" >>"$work/failed"
done

printf '%-24s %10s %6s %6s %6s %8s %8s\n' target executions secs cov ft corpus peak_rss
for fuzzer in "${fuzzers[@]}"; do
  [ -n "$fuzzer" ] || continue
  name=${fuzzer%_fuzzer}
  log="$work/$name.log"
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' <<<"$last")
  printf '%-24s %10s %6s %6s %6s %8s %8s\n' "$fuzzer" "${execs:--}" "${secs:--}" "${cov:--}" "${ft:--}" \
    "${corp:--}" "${rss:+${rss}MB}"
done

if [ -s "$work/failed" ]; then
  mkdir -p "$findings"
  while read -r fuzzer; do
    name=${fuzzer%_fuzzer}
    echo
    echo "== FINDING in $fuzzer"
    grep -vE '^#[0-9]+ +(NEW|REDUCE|pulse)' "$work/$name.log" | tail -40
    for artifact in "$work/artifacts-$name"/*; do
      [ -e "$artifact" ] || continue
      cp "$artifact" "$findings/$name-$(basename "$artifact")"
      echo "input kept: $findings/$name-$(basename "$artifact")"
    done
  done <"$work/failed"
  status=1
fi
exit $status
