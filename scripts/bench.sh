#!/usr/bin/env bash
# Full runs of the benchmarks (CTest runs them with a short minimum time per benchmark).
# Usage: scripts/bench.sh [name regex]. Each prints its ratios and verdicts as under CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

build_dir=${STATION_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -Wno-dev >/dev/null
cmake --build "$build_dir" -j"${STATION_JOBS:-$(nproc)}"

ctest --test-dir "$build_dir" -L bench -R "${1:-.}" --show-only=json-v1 > "$build_dir/bench-list.json"
python3 - "$build_dir/bench-list.json" <<'PY'
import json, os, subprocess, sys
tests = json.load(open(sys.argv[1]))["tests"]
failed = []
for test in tests:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    env = dict(os.environ)
    for item in props.get("ENVIRONMENT", []):
        key, _, value = item.partition("=")
        # CTest's shorter idle windows and minimum times are CTest's too.
        if key not in ("STATION_BENCH_IDLE_SECONDS", "STATION_BENCH_MIN_TIME"):
            env[key] = value
    # The short minimum time is CTest's; here each benchmark takes its full default.
    command = [a for a in test["command"] if not a.startswith("--benchmark_min_time")]
    print(f"=== {test['name']}", flush=True)
    code = subprocess.call(command, env=env, cwd=props.get("WORKING_DIRECTORY"))
    if code:
        failed.append(test["name"])
print(f"{len(tests) - len(failed)} passed, {len(failed)} failed")
sys.exit(1 if failed else 0)
PY
