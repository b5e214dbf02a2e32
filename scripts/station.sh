#!/usr/bin/env bash
# Runs the station locally: a scratch root with the station's configuration files, a
# private bus, a private dlt-daemon whose log goes to a file, the simulators and every
# daemon built so far in start-up order. Ctrl-C stops everything it started.
#
#   scripts/station.sh            install, build, run until Ctrl-C
#   scripts/station.sh --check    start everything, verify the bus names, stop, exit 0
#   options: --no-build, --build-dir DIR
set -uo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)

check=0 build=1 build_dir=build
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1 ;;
    --no-build) build=0 ;;
    --build-dir) build_dir=$2; shift ;;
    *) echo "usage: $0 [--check] [--no-build] [--build-dir DIR]" >&2; exit 2 ;;
  esac
  shift
done
case "$build_dir" in /*) ;; *) build_dir="$src/$build_dir" ;; esac

pids=()
root=""
cleanup() {
  trap - INT TERM HUP EXIT
  local i pid alive
  for (( i=${#pids[@]}-1; i>=0; i-- )); do kill -TERM "${pids[$i]}" 2>/dev/null; done
  # One deadline for all of them: a slow process does not add its wait to the next one's.
  for _ in $(seq 50); do
    alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && { alive=1; break; }; done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [ -n "$root" ] && [ -z "${STATION_KEEP_ROOT:-}" ] && rm -rf "$root"
}
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM HUP
trap cleanup EXIT

if [ $build -eq 1 ]; then
  bash scripts/deps.sh || exit 1
  cmake -S . -B "$build_dir" -G Ninja -Wno-dev >/dev/null && cmake --build "$build_dir" || exit 1
fi

# A short root: unix socket paths are limited to 107 bytes.
root=$(mktemp -d /tmp/station-XXXXXX)
mkdir -p "$root"/{tmp/dlt,run,media/persistence/config,media/statistic,etc/config/branding}
[ -d platform/station/root ] && cp -a platform/station/root/. "$root"/
echo "station: root $root"

start() {  # start NAME CMD... ; records the pid
  local name=$1; shift
  "$@" >>"$root/run/$name.out" 2>&1 &
  pids+=("$!")
  echo "$!" >> "$root/run/pids"
}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# The daemon configurations are shared with the tests' private daemons.
config() {  # config NAME PLACEHOLDER VALUE TARGET
  sed "s|$2|$3|g" "platform/station/$1" > "$4"
}
config dlt.conf @DIR@ "$root/tmp/dlt" "$root/tmp/dlt/dlt.conf"
start dlt-daemon dlt-daemon -c "$root/tmp/dlt/dlt.conf" -t "$root/tmp/dlt" -p "$port"
for _ in $(seq 100); do [ -p "$root/tmp/dlt/dlt" ] && break; sleep 0.05; done
log="$root/station.log"
start dlt-receive dlt-receive -a -p "$port" localhost
ln -sf "$root/run/dlt-receive.out" "$log"

socket="$root/tmp/system_bus_socket2"
config bus.conf @SOCKET@ "$socket" "$root/tmp/bus.conf"
start dbus-daemon dbus-daemon --nofork --nopidfile --config-file="$root/tmp/bus.conf"
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.05; done
[ -S "$socket" ] || { echo "station: dbus-daemon did not start" >&2; exit 1; }

export STATION_ROOT="$root" STATION_BUS_ADDRESS="unix:path=$socket"
# The user-space CAN bus stands in for can0 (processes.txt starts it before the daemons).
export STATION_CAN_BUS="$root/run/canbus.sock"
export DLT_PIPE_DIR="$root/tmp/dlt" DLT_DAEMON_TCP_PORT="$port"

names=()
while read -r program name args; do
  case "$program" in ''|'#'*) continue ;; esac
  [ -x "$build_dir/$program" ] || continue
  # shellcheck disable=SC2086
  start "$(basename "$program")" "$build_dir/$program" $args
  [ "$name" != "-" ] && IFS=, read -ra listed <<<"$name" && names+=("${listed[@]}")
done < platform/station/processes.txt

echo "station: bus address $STATION_BUS_ADDRESS"
if [ -x "$build_dir/platform/sim/canbus/canbus" ]; then
  for _ in $(seq 100); do grep -q '^socketcand ' "$root/run/canbus.out" && break; sleep 0.05; done
  echo "station: CAN bus $STATION_CAN_BUS, $(grep -m1 '^socketcand ' "$root/run/canbus.out")"
fi
echo "station: log $log (daemon output in $root/run/*.out)"
echo "station: started ${#pids[@]} processes: dlt-daemon dlt-receive dbus-daemon ${names[*]}"

if [ $check -eq 1 ]; then
  failed=0
  for name in org.freedesktop.DBus "${names[@]}"; do
    ok=0
    for _ in $(seq 100); do
      if busctl --address="$STATION_BUS_ADDRESS" list --no-pager --no-legend 2>/dev/null | awk '{print $1}' | grep -qx "$name"; then
        ok=1; break
      fi
      sleep 0.1
    done
    if [ $ok -eq 1 ]; then echo "station: check $name ok"; else echo "station: check $name MISSING"; failed=1; fi
  done
  cleanup
  [ $failed -eq 0 ] && echo "station: check passed"
  exit $failed
fi

echo "station: running; Ctrl-C stops everything"
wait
