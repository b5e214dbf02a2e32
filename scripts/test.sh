#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Extra arguments go to ctest.
# Ends with the build and test seconds, the ten slowest tests and every benchmark ratio that
# missed its target (a miss is reported, it does not fail the run).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

build_dir=${STATION_BUILD_DIR:-build}
# STATION_MODULES="daemons/tessark libs/sendal ...": only the targets and tests of those folders
# (the whole road, label e2e, needs every daemon and stays out).
targets=() selection=()
for module in ${STATION_MODULES:-}; do targets+=(--target "$module/all"); done
start=$(date +%s)
cmake -S . -B "$build_dir" -G Ninja -Wno-dev -DSTATION_MOC_SCAN=ON >/dev/null
cmake --build "$build_dir" "${targets[@]}"
build_seconds=$(( $(date +%s) - start ))
echo "build seconds: $build_seconds"

if [ -n "${STATION_MODULES:-}" ]; then
  names=$(for module in $STATION_MODULES; do ctest --test-dir "$build_dir/$module" -N; done |
          sed -nE 's/^ *Test +#[0-9]+: (.*)$/\1/p' | paste -sd'|')
  selection=(-R "^($names)\$" -LE e2e)
fi
# STATION_SLOTS_PER_CORE jobs per core: tests labelled waits take one slot, the CPU-bound ones
# a core's slots (see cmake/Station.cmake), so waiting tests overlap and busy ones do not crowd
# the cores.
slots=$(sed -n 's/^STATION_SLOTS_PER_CORE:STRING=//p' "$build_dir/CMakeCache.txt")
log="$build_dir/ctest-output.log"
start=$(date +%s)
set +e
ctest --test-dir "$build_dir" -j"$(( ${slots:-4} * $(nproc) ))" --output-on-failure --timeout 600 "${selection[@]}" "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
test_seconds=$(( $(date +%s) - start ))

echo
echo "build seconds: $build_seconds"
echo "test seconds: $test_seconds"
echo "slowest tests:"
# awk reads all of sort's output: a reader that leaves early (head) can end sort by SIGPIPE,
# which pipefail would turn into the run's status.
sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$log" | sort -rn |
  awk 'NR <= 10 { printf "  %8.2f s  %s\n", $1, $2 }'
# CTest keeps every test's output, passed or not, in LastTest.log: "N/M Testing: name" opens each.
echo "missed ratios:"
if [ -f "$build_dir/Testing/Temporary/LastTest.log" ]; then
  sed 's/\x1b\[[0-9;]*m//g' "$build_dir/Testing/Temporary/LastTest.log" |
    awk '/^[0-9]+\/[0-9]+ Testing: / { test = $3 } / missed$/ { print "  " test ": " $0; n++ }
         END { if (!n) print "  none" }'
else
  echo "  (no test log)"
fi
# The first assertions of each failed test, so that a short excerpt of the run still shows why.
echo "failed assertions:"
sed 's/\x1b\[[0-9;]*m//g' "$log" |
  awk '/Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)/ { name = $0; sub(/^.*Test +#[0-9]+: /, "", name); sub(/ .*/, "", name); left = 16; after = 0; next }
       /Test +#[0-9]+: / { left = 0; next }
       left > 0 && (/: Failure$/ || /\*\*\* |Segmentation|Aborted|SIGSEGV|SIGABRT/) { after = 4 }
       left > 0 && after > 0 { print "  " name ": " $0; after--; left--; n++ }
       END { if (!n) print "  none" }'
# ctest's own summary closes the run.
grep -E '^[0-9]+% tests passed' "$log" | tail -1 || true
exit "$status"
