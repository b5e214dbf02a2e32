#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

build_dir=${STATION_BUILD_DIR:-build}
start=$(date +%s)
cmake -S . -B "$build_dir" -G Ninja -Wno-dev >/dev/null
cmake --build "$build_dir"
echo "build seconds: $(( $(date +%s) - start ))"

ctest --test-dir "$build_dir" -j"$(nproc)" --output-on-failure --timeout 600 "$@"
