#!/usr/bin/env bash
# The daemons under the sanitizers, outside the CI budget: a tree built with AddressSanitizer
# and UndefinedBehaviorSanitizer, then one with ThreadSanitizer, each running the local run's
# road (five vehicles per OCPP version, SIGKILL of every daemon before the fifth, SIGTERM of
# all at the end) and the daemons' process tests. Every report the sanitizers write is a
# finding: the run lists them and fails. So is a process left running once the tests have ended
# (a daemon's child its daemon left behind, which init would otherwise adopt): the tests run
# under scripts/reaper.py, which names and ends each one.
#
#   scripts/sanitize.sh [asan|tsan|both] [ctest regex of the process tests]
#   STATION_SANITIZE_JOBS   build jobs (default: half the cores)
#
# Trees: build-asan, build-tsan; reports in <tree>/sanitizer-reports.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

which=${1:-both}
tests=${2:-^(brannock_process_test|brannock_daemon_test|brannock_vas_server_test|calderan_daemon|faultwarden_daemon_tests|fieldbridge_daemon_tests|frostline_daemon_test|murrik_daemon_test|olvedo_daemon_test|permira_daemon_tests|saltmarsh_daemon_test|saltmarsh_mqtt_service|tessark_daemon_test|vaultkeeper_daemon_tests|vigilon_daemon_test)\$}
jobs=${STATION_SANITIZE_JOBS:-$(( $(nproc) / 2 ))}
status=0

# The daemons of the local run, its simulators and the road test, as build outputs. A
# launcher beside its program, as the Modbus server's, is an output of its own: without it the
# local run leaves the daemon to the fakes.
road_targets() {
  awk '!/^#/ && NF { print $1 }' platform/station/processes.txt
  echo platform/station/tests/station_road_test platform/sim/ev/evsim
}

# The tree's findings by class and by program, then each road and the tests' total; kept for
# the summary at the end.
summary=""
summarize() {  # summarize NAME REPORTS CTEST_LOG CTEST_STATUS
  local name=$1 reports=$2 log=$3 ctest_status=$4 lines
  lines=$(
    local files count
    files=$(find "$reports" -type f | sort)
    # One line starts each report: "WARNING: ThreadSanitizer: data race (pid=..)",
    # "ERROR: AddressSanitizer: heap-use-after-free on address ..", "..: runtime error: ..".
    count=$(cat $files /dev/null | grep -cE '^(==[0-9]+==)?(WARNING|ERROR): [A-Za-z]+Sanitizer: |: runtime error: ' || true)
    echo "== $name: $count sanitizer report(s) in $reports"
    cat $files /dev/null | sed -nE 's/^(==[0-9]+==)?(WARNING|ERROR): ([A-Za-z]+Sanitizer): ([^(]*[^( ]).*/\3: \4/p
                                     s/.*: runtime error: .*/UndefinedBehaviorSanitizer: runtime error/p' |
      sed -E 's/ on (address|unknown address).*//' | sort | uniq -c | sed 's/^ */   /'
    # The files are named report.<program>.<pid>; one without a report holds only the
    # runtime's own notes (a symbolizer pipe the program closed).
    for file in $files; do
      if grep -qE '^(==[0-9]+==)?(WARNING|ERROR): [A-Za-z]+Sanitizer: |: runtime error: ' "$file"; then
        basename "$file"
      else
        echo "$(basename "$file") (runtime notes only)"
      fi
    done | sed -E 's/^report\.(.*)\.[0-9]+/\1/' | sort | uniq -c |
      awk '{ n = $1; $1 = ""; printf "   %s file(s) of%s\n", n, $0 }'
    echo "== $name: ctest status $ctest_status"
    grep -E 'Test +#[0-9]+: station_road_' "$log" | sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /   /; s/ \.+ */ /'
    grep -E 'tests passed, [0-9]+ tests failed' "$log" | sed 's/^/   /'
    grep -A40 -E '^The following tests FAILED' "$log" | sed 's/^/   /'
    local strays
    strays=$(grep -c '^reaper: left behind: ' "$log" || true)
    echo "== $name: $strays process(es) left behind after the tests"
    grep '^reaper: left behind: ' "$log" | sed 's/^reaper: left behind: /   /'
    true
  )
  summary+="$lines"$'\n'
  echo "$lines"
  local report
  for report in $(find "$reports" -type f | head -20); do
    echo "-- $report"
    grep -m3 -E "ERROR: |runtime error|WARNING: ThreadSanitizer" "$report" || head -3 "$report"
  done
}

run_tree() {
  local name=$1 flags=$2 dir=build-$1
  local reports=$PWD/$dir/sanitizer-reports
  echo "== $name: $flags"
  # Every test's time limit four times its own: TSan runs the road several times slower.
  cmake -S . -B "$dir" -G Ninja -Wno-dev -DSTATION_MOC_SCAN=ON -DSTATION_FUZZ=OFF -DSTATION_PCH=OFF -DSTATION_TIMEOUT_SCALE=4 \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" >/dev/null
  # The binaries the process tests run (the last path of the build tree on their command).
  local binaries
  # (ctest names a binary not built yet on a line of its own.)
  binaries=$(ctest --test-dir "$dir" -N -V -R "$tests" 2>&1 |
             sed -nE 's/^.*Test command: //p; s/^Could not find executable //p' |
             grep -oE "$PWD/$dir/[^\" ]+" | sed "s#^$PWD/$dir/##" | grep -v '\.sh$' | grep -vE '/(Debug|Release|MinSizeRel|RelWithDebInfo|Deployment|Development)/' | sort -u)
  # shellcheck disable=SC2046
  cmake --build "$dir" -j"$jobs" --target $(road_targets) $binaries \
    daemons/faultwarden/Faultwarden daemons/vaultkeeper/VaultKeeper platform/sim/peerfakes/peerfakes -- -k 0
  rm -rf "$reports" && mkdir -p "$reports"
  # Reports go to files (the daemons' output is the local run's); a finding does not stop the
  # process, so that one run shows them all. Leaks are not findings here: Qt's and the bus
  # library's process-lifetime objects would bury them.
  local common="log_path=$reports/report:log_exe_name=1:halt_on_error=0:print_stacktrace=1"
  # Debian's Qt, libdbus and glib are not instrumented: what TSan cannot see through them.
  local tsan_suppressions=$PWD/scripts/tsan.supp
  set +e
  ASAN_OPTIONS="$common:detect_leaks=0:abort_on_error=0" \
  UBSAN_OPTIONS="$common" \
  TSAN_OPTIONS="$common:suppressions=$tsan_suppressions:second_deadlock_stack=1" \
  STATION_ROAD_KILL_ALL=1 \
    python3 scripts/reaper.py ctest --test-dir "$dir" -j4 --output-on-failure \
      -R "^(station_road_five_V201|station_road_five_V16)\$|$tests" 2>&1 | tee "$dir/sanitize-ctest.log" | tail -40
  local ctest_status=${PIPESTATUS[0]}
  set -e
  summarize "$name" "$reports" "$dir/sanitize-ctest.log" "$ctest_status"
  if [ "$ctest_status" -ne 0 ] || grep -q '^reaper: left behind: ' "$dir/sanitize-ctest.log" ||
     grep -rqE '^(==[0-9]+==)?(WARNING|ERROR): [A-Za-z]+Sanitizer: |: runtime error: ' "$reports"; then
    status=1
  fi
}

case "$which" in
  asan|both) run_tree asan "-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize=vptr -g1 -O1" ;;&
  tsan|both) run_tree tsan "-fsanitize=thread -fno-omit-frame-pointer -g1 -O1" ;;
  asan) ;;
  *) echo "usage: $0 [asan|tsan|both] [regex]" >&2; exit 2 ;;
esac
echo "== summary"
printf '%s' "$summary"
exit $status
