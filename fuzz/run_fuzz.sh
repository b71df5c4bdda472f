#!/bin/sh
# Runs every fuzz target at once for the given seconds, each on its own
# corpus (<corpora>/<target>, seeded from fuzz/seeds/), and prints each
# target's figures.  Fails when a target fails: a finding is left in
# <build>/findings/.
#   usage: fuzz/run_fuzz.sh <build dir> <seconds> <corpora> <target>...
set -u
build=$1
seconds=$2
corpora=$3
shift 3
mkdir -p "$build/findings" "$build/logs"
pids=""
for target in "$@"; do
  seeds=fuzz/seeds/${target%_fuzz}
  mkdir -p "$corpora/$target"
  "$build/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -dict=fuzz/format.dict -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target-" \
      "$corpora/$target" "$seeds" >"$build/logs/$target.log" 2>&1 &
  pids="$pids $!"
done
status=0
for pid in $pids; do
  target=$1
  shift
  if wait "$pid"; then
    result=ok
  else
    result="FAILED (see $build/logs/$target.log and $build/findings/)"
    status=1
  fi
  figures=$(grep -E '^#[0-9]+' "$build/logs/$target.log" | tail -n 1)
  runs=$(grep -E '^stat::number_of_executed_units' "$build/logs/$target.log" | awk '{print $2}')
  echo "$target: $result; ${runs:-?} executions; last: $figures"
done
exit $status
