#!/usr/bin/env bash
# Bounded fuzz run: run-fuzz.sh FUZZER WORKDIR RUNS [libFuzzer options] -- [seed file|dir ...]
# Seeds are copied into a fresh corpus in WORKDIR; the sources stay untouched. The run ends
# after RUNS inputs or STATION_FUZZ_SECONDS (default 1), whichever comes first; scripts/fuzz.sh
# sets STATION_FUZZ_RUNS=-1 and a longer time for long runs. The seed is fixed (STATION_FUZZ_SEED)
# so that a CI run repeats the last one; long runs draw a fresh seed each (STATION_FUZZ_SEED=0).
set -euo pipefail
fuzzer=$1 work=$2 runs=${STATION_FUZZ_RUNS:-$3}
shift 3
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
[ $# -gt 0 ] && shift
rm -rf "$work" && mkdir -p "$work/corpus"
for seed in "$@"; do
  [ -e "$seed" ] || { echo "fuzz seed missing: $seed" >&2; exit 1; }
  if [ -d "$seed" ]; then
    find "$seed" -type f -exec cp -t "$work/corpus" {} + 2>/dev/null || true
  else
    cp "$seed" "$work/corpus/"
  fi
done
cd "$work"
exec "$fuzzer" -runs="$runs" -max_total_time="${STATION_FUZZ_SECONDS:-1}" -timeout=10 -seed="${STATION_FUZZ_SEED:-1}" -print_final_stats=1 \
  "${options[@]}" corpus
