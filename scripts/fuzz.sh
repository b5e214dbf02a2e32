#!/usr/bin/env bash
# Long fuzz runs (CTest gives each fuzz target one second).
# Usage: scripts/fuzz.sh [name regex] [seconds per target, default 600, at most 840: CTest ends
# a fuzz test after 900 s]. One target per core.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

# A tree of its own: the fuzz targets compile with -O1 here (CTest's run them unoptimised).
build_dir=${STATION_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${2:-600}
if [ "$seconds" -gt 840 ]; then
  echo "at most 840 seconds per target" >&2
  exit 2
fi
cmake -S . -B "$build_dir" -G Ninja -Wno-dev -DSTATION_MOC_SCAN=ON -DSTATION_FUZZ_OPTIMIZE=-O1 >/dev/null
cmake --build "$build_dir" -j"${STATION_JOBS:-$(nproc)}"
# A fuzz test takes a core's CTest slots: so many jobs per core runs one target per core.
slots=$(sed -n 's/^STATION_SLOTS_PER_CORE:STRING=//p' "$build_dir/CMakeCache.txt")
STATION_FUZZ_RUNS=-1 STATION_FUZZ_SECONDS="$seconds" STATION_FUZZ_SEED="${STATION_FUZZ_SEED:-0}" \
  ctest --test-dir "$build_dir" -L fuzz -R "${1:-.}" -j"$(( ${slots:-4} * $(nproc) ))" --output-on-failure
