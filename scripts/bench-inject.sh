#!/usr/bin/env bash
# Shows that the benchmark rows of a library or a daemon catch a slowdown of its hot path: for
# each name, a scratch worktree of HEAD with scripts/bench-inject/<name>.patch applied (one
# central hot path made about 1.5 times slower) and one without, both under a temporary folder removed at
# the end; the library's benchmarks built in both and run pinned, the same way, one after the
# other; per row the verdict without and with the patch, then
# "<name>: N of M rows caught (met -> missed)".
#
# Usage: scripts/bench-inject.sh [name...]   (all when none is named)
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
    # The daemons' own paths: the OCPP 1.6 frame parse, the OCPP 2.0.1 one (libs/sendal's, which
    # Tessark reads its frames with) and the V2G state machine's message step.
    [olvedo]="olvedo_link_bench olvedo_protocol_bench"
    [tessark]="tessark_csms_bench"
    [vscc]="halvard_session_bench brannock_v2g_messages_bench"
)
libraries=("$@")
[ ${#libraries[@]} -gt 0 ] || libraries=(buslink canbus eebus halvard keysmith libcommon logwell norrow quorra sendal vantor
                                         olvedo tessark vscc)
for library in "${libraries[@]}"; do
    if [ -z "${benches[$library]:-}" ] || [ ! -f "scripts/bench-inject/$library.patch" ]; then
        echo "unknown name: $library (known: ${!benches[*]})" >&2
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
    python3 - "$repo/scripts" "$library" "$scratch/$library-before.log" "$scratch/$library-after.log" <<'PY' || failed=1
import sys

sys.path.insert(0, sys.argv[1])
import benchrows


def rows(log):
    return {row.key: (row.verdict, f"{row.figure:g}" if row.figure is not None else "") for row in benchrows.rows(log)}


library, before, after = sys.argv[2], rows(sys.argv[3]), rows(sys.argv[4])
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
