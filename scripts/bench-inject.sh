#!/usr/bin/env bash
# Shows that the benchmark rows of a library catch a slowdown of its hot path: for each library,
# a scratch worktree of HEAD with scripts/bench-inject/<library>.patch applied (one central hot
# path made about 1.5 times slower) and one without, both under a temporary folder removed at
# the end; the library's benchmarks built in both and run pinned, the same way, one after the
# other; per row the verdict without and with the patch, then
# "<library>: N of M rows caught (met -> missed)".
#
# Usage: scripts/bench-inject.sh [library...]   (all libraries when none is named)
# STATION_BENCH_CPUS (0-2) are the cores the benchmarks run on, STATION_JOBS (4) the build jobs;
# STATION_INJECT_LOGS names a folder to keep CTest's logs of both runs in.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

declare -A benches=(
    [buslink]="buslink_bench"
    [canbus]="canbus_bench"
    [eebus]="eebus_bench eebus_ship_bench"
    [halvard]="halvard_bench halvard_session_bench halvard_slac_bench"
    [keysmith]="keysmith_bench_sign keysmith_bench_castore"
    [libcommon]="libcommon_jsonrpc_bench libcommon_upload_bench"
    [logwell]="logwell_bench"
    [norrow]="norrow_bench"
    [quorra]="quorra_clients_bench quorra_clients_outside_bench quorra_smartcharge_bench quorra_types_ican_bench"
    [sendal]="sendal_bench sendal_gateway_bench"
    [vantor]="vantor_models_bench vantor_dispatch_bench"
)
libraries=("$@")
[ ${#libraries[@]} -gt 0 ] || libraries=(buslink canbus eebus halvard keysmith libcommon logwell norrow quorra sendal vantor)
for library in "${libraries[@]}"; do
    if [ -z "${benches[$library]:-}" ] || [ ! -f "scripts/bench-inject/$library.patch" ]; then
        echo "unknown library: $library (known: ${!benches[*]})" >&2
        exit 2
    fi
done

cpus=${STATION_BENCH_CPUS:-0-2}
jobs=${STATION_JOBS:-4}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench-inject.XXXXXX")
cleanup() {
    for tree in base inject; do
        git -C "$repo" worktree remove --force "$scratch/$tree/tree" >/dev/null 2>&1 || true
    done
    git -C "$repo" worktree prune
    rm -rf "$scratch"
}
trap cleanup EXIT
# The reference vectors are read in place, next to this repository.
export STATION_VECTORS_DIR=${STATION_VECTORS_DIR:-$repo/../shared/vectors}
# Both trees lie at the same depth below the scratch folder: ccache finds one's objects for the
# other.
export CCACHE_BASEDIR=$scratch

# A worktree of HEAD at $scratch/$1/tree, configured in $scratch/$1/build. The patched one is
# made once and patched anew for each library, so that each build is incremental.
for tree in base inject; do
    mkdir -p "$scratch/$tree"
    git -C "$repo" worktree add --detach "$scratch/$tree/tree" HEAD >/dev/null 2>&1
    cmake -S "$scratch/$tree/tree" -B "$scratch/$tree/build" -G Ninja -Wno-dev -DSTATION_MOC_SCAN=ON \
        >"$scratch/$tree/configure.log" 2>&1
done

# Runs the benchmarks named in $2 in the build $1 pinned, one at a time; CTest's log goes to $3.
run_benches() {
    local regex
    regex="^($(echo "$2" | tr ' ' '|'))\$"
    taskset -c "$cpus" ctest --test-dir "$1" -R "$regex" -j1 >"$3.out" 2>&1 || true
    cp "$1/Testing/Temporary/LastTest.log" "$3"
}

failed=0
for library in "${libraries[@]}"; do
    targets=${benches[$library]}
    echo "=== $library: $targets"
    git -C "$scratch/inject/tree" checkout -q -f HEAD -- .
    if ! git -C "$scratch/inject/tree" apply "$repo/scripts/bench-inject/$library.patch"; then
        echo "$library: the patch does not apply"
        failed=1
        continue
    fi
    # shellcheck disable=SC2086
    if ! cmake --build "$scratch/base/build" --target $targets -j"$jobs" >"$scratch/base/build.log" 2>&1 \
        || ! cmake --build "$scratch/inject/build" --target $targets -j"$jobs" >"$scratch/inject/build.log" 2>&1; then
        echo "$library: build failed"
        tail -20 "$scratch/base/build.log" "$scratch/inject/build.log"
        failed=1
        continue
    fi
    run_benches "$scratch/base/build" "$targets" "$scratch/$library-before.log"
    run_benches "$scratch/inject/build" "$targets" "$scratch/$library-after.log"
    if [ -n "${STATION_INJECT_LOGS:-}" ]; then
        mkdir -p "$STATION_INJECT_LOGS"
        cp "$scratch/$library-before.log" "$scratch/$library-after.log" "$STATION_INJECT_LOGS/"
    fi
    python3 - "$library" "$scratch/$library-before.log" "$scratch/$library-after.log" <<'PY' || failed=1
import re
import sys

ANSI = re.compile(r"\x1b\[[0-9;]*m")
TEST = re.compile(r"^\d+/\d+ Testing: (\S+)\s*$")
VERDICT = re.compile(r"^(?P<text>.*\S)\s+(?P<verdict>met|missed)\s*$")
FIGURE = re.compile(r"\s=\s(?P<figure>[0-9][0-9.]*)")


def rows(log):
    """Verdict lines by test and row: the text before " = ", or the line with its numbers out."""
    test, found = "?", {}
    for raw in open(log, errors="replace"):
        line = ANSI.sub("", raw.rstrip("\n")).strip()
        started = TEST.match(line)
        if started:
            test = started.group(1)
            continue
        row = VERDICT.match(line)
        if not row:
            continue
        text = row.group("text")
        if " = " in text:
            key = text.split(" = ")[0]
        else:
            key = re.sub(r"(?<![\w#-])[0-9][0-9.,]*", "#", re.split(r": (?:not measured|no time for)", text)[0])
        figure = FIGURE.search(text)
        found[(test, key)] = (row.group("verdict"), figure.group("figure") if figure else "")
    return found


library, before, after = sys.argv[1], rows(sys.argv[2]), rows(sys.argv[3])
caught = 0
for key in sorted(set(before) | set(after)):
    was, now = before.get(key, ("absent", "")), after.get(key, ("absent", ""))
    hit = was[0] == "met" and now[0] == "missed"
    caught += hit
    print(f"{'CAUGHT' if hit else '      '} {was[0]:>6} {was[1]:>7} -> {now[0]:<6} {now[1]:>7}  {key[0]}: {key[1]}")
print(f"{library}: {caught} of {len(set(before) | set(after))} rows caught (met -> missed)")
PY
done
exit $failed
