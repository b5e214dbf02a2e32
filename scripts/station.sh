#!/usr/bin/env bash
# Runs the station locally: a scratch root with the station's configuration files, a
# private bus, a private dlt-daemon whose log goes to a file, the simulators, a strict CSMS
# and every daemon that is built, in start-up order. Everything runs in a user and network
# namespace of its own (no root needed) that holds the powerline: a bridge with the
# station's eth1, the modem simulator's plc0 and the vehicle's pev0. The bus socket and the
# root stay on the host's file system; the DLT log port is forwarded to the host's loopback.
# Ctrl-C stops everything it started; a daemon that fails is started again, as the init
# system does on the station.
#
#   scripts/station.sh                 install, build, run until Ctrl-C
#   scripts/station.sh --check         start everything, verify the bus names, stop, exit 0
#   scripts/station.sh plug-in [...]   plug the vehicle into the running station (--help)
#   scripts/station.sh enter [CMD...]  a shell (or CMD) in the running station's namespace
#   options: --no-build, --build-dir DIR, --root DIR (plug-in, enter: which running station),
#            --ocpp-version 2.0.1|1.6 (the OCPP daemon that connects; else the settings' own),
#            --message-timeout S (the CSMS link's time-out, the settings' ResponseTimeoutInterval),
#            --help (this text)
# Programs start in the order of platform/station/processes.txt, each simulator once it serves;
# a program that fails is started again after a pause, at most a few times within a window, as
# the station's init system restarts a unit within its start limit. STATION_TIMEOUT_SCALE
# (tests) stretches the waits of the run and of its plug-in command.
set -uo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)

# Ports inside the namespace.
readonly dlt_port=3490 csms_port=9000
readonly station_mac=02:00:00:00:00:5e vehicle_mac=02:00:00:00:00:e5 modem_mac=00:b0:52:00:00:01

mode=run check=0 build=1 build_dir=build root_arg="" ocpp_arg="" timeout_arg=""
case "${1:-}" in
  plug-in|enter) mode=$1; shift ;;
  --in-namespace) mode=namespace; shift ;;
esac
usage() {
  echo "usage: $0 [--check] [--no-build] [--build-dir DIR] [--ocpp-version 2.0.1|1.6] [--message-timeout S]" \
       "| plug-in [--root DIR] [...] (plug-in --help) | enter [--root DIR] [--] [CMD...]"
}
enter_usage() {
  echo "usage: $0 enter [--root DIR] [--] [CMD [ARG...]]"
  echo "  runs CMD (else an interactive shell) in the running station's network namespace, with its"
  echo "  environment; the station is the newest of yours, or the one whose root --root names."
  echo "  The exit status is CMD's; 1 when no station runs."
}
rest=()
while [ $# -gt 0 ]; do
  case "$1" in
    --) [ "$mode" = enter ] && { shift; rest+=("$@"); break; } ;;
    -h|--help)
      if [ "$mode" = run ]; then
        awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
        exit 0
      fi
      [ "$mode" = enter ] && { enter_usage; exit 0; }
      rest+=("$1") ;;
    --check) check=1 ;;
    --no-build) build=0 ;;
    --build-dir) build_dir=$2; shift ;;
    --root) root_arg=$2; shift ;;
    --ocpp-version) ocpp_arg=$2; shift ;;
    --message-timeout) timeout_arg=$2; shift ;;
    *) if [ "$mode" = run ] || [ "$mode" = namespace ]; then
         usage >&2
         exit 2
       fi
       # The command of enter begins here: its words are its own (its --help too).
       [ "$mode" = enter ] && { rest+=("$@"); break; }
       rest+=("$1") ;;
  esac
  shift
done
case "$build_dir" in /*) ;; *) build_dir="$src/$build_dir" ;; esac

# ---- commands against a running station -------------------------------------------------

# A process's state, parent, process group and start time (/proc/PID/stat; the start, in clock
# ticks since boot, tells it from a later process that gets its pid). False once it is gone.
proc_stat() {  # proc_stat PID: sets stat_state stat_parent stat_group stat_start
  local fields
  read -r fields 2>/dev/null < "/proc/$1/stat" || return 1
  # shellcheck disable=SC2086
  set -- ${fields##*) }
  stat_state=$1 stat_parent=$2 stat_group=$3 stat_start=${20}
}
# Whether the root's run still runs: the process of its pid file with the start time it noted
# (a root left by a killed run names a pid that another process may have by now).
station_runs() {  # station_runs ROOT
  local pid start
  pid=$(cat "$1/run/station.pid" 2>/dev/null) && start=$(cat "$1/run/station.start" 2>/dev/null) &&
    proc_stat "$pid" && [ "$stat_start" = "$start" ] && [ "$stat_state" != Z ]
}
# The newest running station of this user's own, or the one --root names.
find_station() {
  local candidate
  if [ -n "$root_arg" ]; then
    candidate=${root_arg%/}
    if ! station_runs "$candidate"; then
      echo "station: no running station at $root_arg" >&2
      return 1
    fi
  else
    # One that is just starting gets a few seconds to show up.
    for _ in $(seq 50); do
      candidate=$(ls -dt /tmp/station-*/ 2>/dev/null | while read -r dir; do
        [ -O "$dir" ] || continue
        station_runs "$dir" && { echo "${dir%/}"; break; }
      done)
      [ -n "$candidate" ] && break
      sleep 0.2
    done
  fi
  [ -n "$candidate" ] || { echo "station: no running station of yours found (--root DIR names another)" >&2; return 1; }
  # A station still starting writes its environment once its bus is up.
  for _ in $(seq 300); do [ -f "$candidate/run/station.env" ] && break; sleep 0.1; done
  [ -f "$candidate/run/station.env" ] || { echo "station: $candidate has no environment" >&2; return 1; }
  echo "$candidate"
}

# Runs a command in the station's namespace (as it is when already there), in this process:
# a signal to the command's caller reaches the command.
in_namespace() {
  local root=$1; shift
  local pid; pid=$(cat "$root/run/station.pid")
  if [ "$(readlink /proc/self/ns/net)" = "$(readlink "/proc/$pid/ns/net")" ]; then
    exec "$@"
  else
    exec nsenter -t "$pid" -U -n --preserve-credentials -- "$@"
  fi
}

if [ "$mode" = plug-in ] && [[ " ${rest[*]} " == *" --help "* || " ${rest[*]} " == *" -h "* ]]; then
  exec bash platform/station/plug-in.sh - --help
fi
if [ "$mode" = enter ] || [ "$mode" = plug-in ]; then
  if [ -n "$ocpp_arg" ]; then
    echo "station: --ocpp-version chooses the OCPP daemon when the station starts; $mode uses the running station's" >&2
    exit 2
  fi
  root=$(find_station) || exit 1
  # shellcheck disable=SC2046
  set -- env $(cat "$root/run/station.env")
  if [ "$mode" = enter ]; then
    [ ${#rest[@]} -gt 0 ] || rest=(bash --norc -i)
    in_namespace "$root" "$@" "PS1=[station] \\w \\$ " "${rest[@]}"
  else
    in_namespace "$root" "$@" bash platform/station/plug-in.sh "$root" "${rest[@]}"
  fi
fi

# ---- the station ------------------------------------------------------------------------

if [ "$mode" = run ]; then
  if [ $build -eq 1 ]; then
    bash scripts/deps.sh || exit 1
    # One build at a time in a build folder: a second run from the same clone waits for it.
    mkdir -p "$build_dir" && exec {build_lock}>"$build_dir/.station-build.lock" || exit 1
    if ! flock -n "$build_lock"; then
      echo "station: another run is building in $build_dir; waiting for it"
      flock "$build_lock" || exit 1
    fi
    cmake -S . -B "$build_dir" -G Ninja -Wno-dev >/dev/null && cmake --build "$build_dir" || exit 1
    exec {build_lock}>&-
  fi
  command -v unshare >/dev/null || { echo "station: unshare (util-linux) is missing" >&2; exit 1; }
  # The log port is bound on the host's loopback now and served from inside the namespace.
  args=(--in-namespace --build-dir "$build_dir")
  [ $check -eq 1 ] && args+=(--check)
  [ -n "$ocpp_arg" ] && args+=(--ocpp-version "$ocpp_arg")
  [ -n "$timeout_arg" ] && args+=(--message-timeout "$timeout_arg")
  # A mount namespace of its own too, for a lock directory of its own (below).
  exec python3 platform/station/forward.py bind "0:$dlt_port" -- unshare -rnm bash "$src/scripts/station.sh" "${args[@]}"
fi

# From here on: inside the namespace, as its root user.
# The serial ports' lock files name the holder's pid: a killed daemon's lock, its pid taken
# since by a daemon of another station on the machine, would keep the restarted one from its
# ports. Each station locks in a directory of its own.
mount -t tmpfs -o mode=1777 tmpfs /run/lock 2>/dev/null || true
# Bash names on its error output each child a signal ended ("...station.sh: line N: PID Killed
# ..."), amid whatever runs then; the run says itself which program ended and how.
exec 2> >(exec grep --line-buffered -vE '^[^ ]*station\.sh: line [0-9]+: +[0-9]+ ' >&2)
notice_filter=$!
# Tests stretch every wait of the run by their one timeout factor.
scale=${STATION_TIMEOUT_SCALE:-1}
# What it started and has not seen end yet, in start order.
pids=()
declare -A program_of args_of name_of bus_names_of checker_of starts_of
# A program in its pause before a restart: when it is due (EPOCHREALTIME in microseconds),
# its arguments and how its last run ended.
declare -A restart_due_of restart_args_of restart_status_of
root=""
stopping=0
# The status a program returns from a normal stop, where it is not 0: the persistency daemon
# returns 1 from a normal run.
declare -A normal_end_of=([VaultKeeper]=1)
# The start time of each process the run started (see proc_stat), by pid.
declare -A start_of
# True while the pid is still the run's child, the one it started under that pid (by its start
# time, where noted). Bash reaps an ended child at once and keeps its status for wait, so its pid
# may already be another process's: anything the machine runs beside (another test's daemon), or
# a later child of the run, would be signalled in its place. True in the run's subshells too.
own_child() {
  proc_stat "$1" && [ "$stat_parent" = "$$" ] && [ "$stat_start" = "${start_of[$1]:-$stat_start}" ]
}
# Notes the start time of the child just started (gone already: never taken for its pid).
note_start() {  # note_start PID
  if proc_stat "$1"; then start_of[$1]=$stat_start; else start_of[$1]=ended; fi
}
# What still runs in the process group of a program that has ended, as "NAME (pid N), ..." in
# left_text and "PID START" in left_members. Each program starts in a session of its own, whose
# group id is its pid: its children, and theirs, are in it unless they left it. Once the group
# is empty its id is free: another process (another run's program, in a session of its own) may
# have it by now, so only descendants of this run count (orphans come to the run, its subreaper).
group_left() {  # group_left PGID
  local pid name start
  left_text="" left_members=()
  take_statuses
  for pid in `pgrep -g "$1" 2>/dev/null`; do
    if proc_stat "$pid" && [ "$stat_group" = "$1" ] && [ "$stat_state" != Z ]; then
      start=$stat_start
      if ours "$pid"; then
        read -r name 2>/dev/null < "/proc/$pid/comm" || name='?'
        left_text+="${left_text:+, }$name (pid $pid)"
        left_members+=("$pid $start")
      fi
    fi
  done
}
# Whether the process descends from this run.
ours() {  # ours PID
  local p=$1 n=0
  while [ "$p" -gt 1 ] && [ $n -lt 64 ]; do
    [ "$p" = "$$" ] && return 0
    proc_stat "$p" || return 1
    p=$stat_parent n=$((n + 1))
  done
  return 1
}
# Ends with SIGKILL what an ended program left running in its group, and says so, as the init
# system ends a unit's remaining processes. True when there was something to end. Each member
# is signalled by its pid while it is still the process found (its start time), never the group
# id, which may be another's by now.
end_group() {  # end_group NAME PGID
  local member
  group_left "$2"
  [ -n "$left_text" ] || return 1
  echo "station: ending what $1 left running: $left_text"
  for member in "${left_members[@]}"; do
    proc_stat "${member% *}" && [ "$stat_start" = "${member#* }" ] && kill -KILL "${member% *}" 2>/dev/null
  done
  return 0
}
# How a program ended, for the lines of the run and of its stop, in how (no command
# substitution: see take_statuses).
ended_how() {  # ended_how NAME STATUS
  if [ "$2" = "${normal_end_of[$1]:-}" ]; then how="status $2, its normal end"; else how="status $2"; fi
}
# The run's pause between two looks at its children: a read that times out, no child of its own.
pause_fd=""
pause() {  # pause SECONDS
  if [ -n "$pause_fd" ]; then read -r -t "$1" -u "$pause_fd" _; else sleep "$1"; fi
}
# Runs the command until it succeeds, at most TRIES times, SECONDS apart: false if it never did.
retry() {  # retry TRIES SECONDS COMMAND...
  local tries=$1 seconds=$2 try
  shift 2
  for ((try = 0; try < tries; try++)); do
    "$@" && return 0
    sleep "$seconds"
  done
  return 1
}
# The exit status of each child that has ended, taken but not yet handled, by pid.
declare -A status_of
# Takes the exit status of each child that has ended since the last look, without a fork of
# its own. Bash has reaped it (its SIGCHLD handler does so at once) and keeps its status for
# wait, but only until a later child of this shell gets the same pid: bash then drops the old
# status, and wait returns the new child's, or 127. With thousands of processes beside the
# run, the kernel hands a freed pid out again within seconds, so the run takes every status
# before each fork of its own while it runs (a command substitution, a pipeline, a program
# started), and the ends are handled afterwards. The run never blocks in a wait for the next
# child to end: bash's wait -n misses a child that ended while the shell ran a command of its
# own, and the stop would run inside the trap of a signal that interrupted that wait.
take_statuses() {
  local pid
  for pid in "${pids[@]}"; do take_status "$pid"; done
  return 0
}
take_status() {  # take_status PID
  local pid=$1 signal status
  [ -z "${status_of[$pid]:-}" ] || return 0
  own_child "$pid" && return 0
  # Still there under the pid (this child not yet reaped, or a later child of this shell that
  # got the pid): a wait would block on it, and the run's stop signal would then end that wait
  # with its own number, taken for the program's status. The next look takes the end.
  if kill -0 "$pid" 2>/dev/null && ! { proc_stat "$pid" && [ "$stat_parent" != "$$" ]; }; then
    return 0
  fi
  signal=$stop_signal
  wait "$pid" 2>/dev/null
  status=$?
  # A stop signal that came during the wait ended it, not the child: its end waits too.
  [ "$stop_signal" = "$signal" ] && status_of[$pid]=$status
  return 0
}
# Handles, in start order, the end of each child that has ended.
take_ends() {
  local pid
  take_statuses
  for pid in "${pids[@]}"; do
    [ -n "${status_of[$pid]:-}" ] && on_end "$pid" "${status_of[$pid]}"
  done
}
# Stops the given processes with SIGTERM, last started first, within one deadline for all of
# them (a slow one does not add its wait to the next one's), then SIGKILL. The ends of the
# run's own programs are taken (and reported once) as they come; the others are orphans this
# shell adopted.
stop_group() {
  local i pid left deadline next seconds
  [ $# -gt 0 ] || return 0
  for (( i=$#; i>=1; i-- )); do own_child "${!i}" && kill -TERM "${!i}" 2>/dev/null; done
  for next in KILL -; do
    if [ $next = KILL ]; then seconds=10; else seconds=5; fi
    deadline=$(( ${EPOCHREALTIME//[!0-9]/} + seconds * 1000000 ))
    while :; do
      take_ends
      left=()
      for pid in "$@"; do own_child "$pid" && left+=("$pid"); done
      [ ${#left[@]} -gt 0 ] || return 0
      [ "${EPOCHREALTIME//[!0-9]/}" -lt $deadline ] || break
      pause 0.1
    done
    [ $next = KILL ] && for pid in "${left[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  done
  take_statuses
  for pid in "${left[@]}"; do
    echo "station: $(cat "/proc/$pid/comm" 2>/dev/null || echo '?') (pid $pid) still runs 5 s after SIGKILL"
  done
}
# This shell's children now: what it started and, as the subreaper of its processes
# (forward.py), the orphans of a daemon's own children. The notice filter stays to the end.
children() {
  local stat fields
  for stat in /proc/[0-9]*/stat; do
    read -r fields 2>/dev/null < "$stat" || continue
    set -- ${fields##*) }
    [ "${2:-}" = "$$" ] && [ "$1" != Z ] || continue
    stat=${stat#/proc/}
    case "${stat%/stat}" in "$notice_filter"|"$BASHPID") ;; *) echo "${stat%/stat} ${20}" ;; esac
  done
}
cleanup() {
  trap - INT TERM HUP EXIT
  stopping=1
  local pid program
  for pid in "${!checker_of[@]}"; do own_child "$pid" && kill "$pid" 2>/dev/null; done
  checker_of=()
  # A program in its pause before a restart is not started again.
  for program in "${!restart_due_of[@]}"; do
    ended_how "${program##*/}" "${restart_status_of[$program]}"
    echo "station: ${program##*/} was between restarts (its last run ended with $how): not started again"
  done
  restart_due_of=()
  # The daemons and simulators first, while the bus, the log and the CSMS still serve them.
  local first=() last=() stray=()
  for pid in "${pids[@]}"; do
    if [ -n "${program_of[$pid]:-}" ]; then first+=("$pid"); else last+=("$pid"); fi
  done
  stop_group "${first[@]}"
  stop_group "${last[@]}"
  # Whatever else still runs under this shell: a program started as the stop began, or a
  # daemon's child its daemon left behind.
  local start
  take_statuses
  while read -r pid start; do
    [ -n "$pid" ] || continue
    start_of[$pid]=$start
    echo "station: ending $(cat "/proc/$pid/comm" 2>/dev/null || echo '?') (pid $pid), still running after the stop"
    stray+=("$pid")
  done < <(children)
  [ ${#stray[@]} -gt 0 ] && stop_group "${stray[@]}"
  [ -n "$root" ] && [ -z "${STATION_KEEP_ROOT:-}" ] || return 0
  if [ $check -eq 1 ]; then
    rm -rf "$root"
    return 0
  fi
  # The run's two logs stay, the rest of the scratch root goes.
  [ -L "$root/station.log" ] && mv -f "$root/run/dlt-receive.out" "$root/station.log"
  find "$root" -mindepth 1 -maxdepth 1 ! -name station.log ! -name csms.log -exec rm -rf {} +
  echo "station: logs kept in $root (station.log, csms.log)"
}
# Once the run is up, a stop signal only marks the stop, and the loop stops at its next look:
# the stop never meets a child's end half taken (its pid gone from the list, its restart not
# yet due), which it would then not report.
stop_signal=0 in_loop=0
on_signal() {  # on_signal EXIT-STATUS
  if [ $in_loop -eq 1 ]; then
    stop_signal=$1
  else
    cleanup
    exit "$1"
  fi
}
# Bash loses a trapped signal that comes while it reads the text of a $(...) it expands: the
# trap's command then fails to parse ("unexpected EOF while looking for matching `)'") and never
# runs. While they hold, the run's own shell expands no $(...) or <(...): it takes `...`, whose text
# bash cuts out without its parser (a subshell's, with the traps reset, may). Nor does it run a
# break or continue: bash may run a trap between the jump and the loop that takes it, and skips
# every command of the trap while the jump is pending. Loop bodies that end early are functions
# that return (retry, take_status, start_line, restart_if_due).
trap 'on_signal 130' INT
trap 'on_signal 143' TERM HUP
trap cleanup EXIT

# A short root: unix socket paths are limited to 107 bytes.
root=`mktemp -d /tmp/station-XXXXXX`
mkdir -p "$root"/{tmp/dlt,run,media/persistence/config,media/statistic,etc/config/branding}
[ -d platform/station/root ] && cp -a platform/station/root/. "$root"/
echo $$ > "$root/run/station.pid"
proc_stat $$ && echo "$stat_start" > "$root/run/station.start"
# A FIFO nobody writes to: a read of it with a time-out is the run's pause (see pause).
mkfifo "$root/run/pause" && exec {pause_fd}<>"$root/run/pause" || { echo "station: cannot make $root/run/pause" >&2; exit 1; }
echo "station: root $root"

# The HEMS manager's SHIP identity: a throw-away P-256 certificate with its key identifier,
# PEM and DER, made for this run only; the keys are readable by their owner alone.
ship_identity() {
  local dir="$root/media/persistence/secrets"
  mkdir -p "$dir" && (
    umask 077 &&
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$dir/hemsmgr.key" \
      -out "$dir/hemsmgr.crt" -subj /CN=hemsmgr -days 30 -addext subjectKeyIdentifier=hash 2>/dev/null &&
    openssl pkey -in "$dir/hemsmgr.key" -outform DER -out "$dir/hemsmgr.der.key" &&
    openssl x509 -in "$dir/hemsmgr.crt" -outform DER -out "$dir/hemsmgr.der.crt"
  ) && chmod 0644 "$dir/hemsmgr.crt" "$dir/hemsmgr.der.crt"
}
ship_identity || echo "station: no SHIP certificate (openssl failed): the HEMS manager serves no SHIP" >&2

# The SECC's V2G identity for ISO 15118-2 over TLS: a throw-away root, sub-CA and SECC
# certificate (P-256) for this run, the chain in the private environment's certificate file and
# the key on the station's PKCS#11 token (SoftHSM where the platform's module lives, the user
# PIN in its file), the key file holding the reference to it. The vehicle can check the SECC
# against run/v2g-root.pem.
softhsm_module=`ls /usr/lib/softhsm/libsofthsm2.so /usr/lib/*/softhsm/libsofthsm2.so 2>/dev/null | head -n 1`
v2g_identity() {
  local dir="$root/media/persistence/secrets" work="$root/tmp/v2g" pin slot
  [ -n "$softhsm_module" ] && command -v softhsm2-util >/dev/null || return 1
  mkdir -p "$dir/V2GPE" "$dir/pkcs11/tokens" "$root/usr/lib" "$work" &&
  ln -sf "$softhsm_module" "$root/usr/lib/libckteec.so.0" &&
  printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$dir/pkcs11/tokens" \
    > "$dir/pkcs11/softhsm2.conf" && (
    umask 077 && cd "$work" &&
    export SOFTHSM2_CONF="$dir/pkcs11/softhsm2.conf" &&
    ca() {  # ca NAME SUBJECT ISSUER EXTENSIONS
      openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" -subj "$2" -out "$1.csr" 2>/dev/null &&
      if [ "$3" = - ]; then
        openssl x509 -req -in "$1.csr" -signkey "$1.key" -days 30 -extfile <(echo "$4") -out "$1.crt" 2>/dev/null
      else
        openssl x509 -req -in "$1.csr" -CA "$3.crt" -CAkey "$3.key" -CAcreateserial -days 30 -extfile <(echo "$4") -out "$1.crt" 2>/dev/null
      fi
    }
    ca root "/CN=V2G Root/O=Velmora KRO GmbH" - "basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash" &&
    ca sub "/CN=V2G Sub/O=Velmora KRO GmbH" root "basicConstraints=critical,CA:TRUE,pathlen:0
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash" &&
    ca secc "/CN=DEU-12345.67.8912345678/O=Velmora KRO GmbH/DC=CPO/OU=Stations" sub "basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyAgreement" &&
    cat secc.crt sub.crt root.crt > "$dir/V2GPE/v2g_x509.encr" &&
    pin=$(od -An -N6 -tu1 /dev/urandom | awk '{ for (i = 1; i <= NF; i++) printf "%d", $i % 10 }') &&
    echo "$pin" > "$dir/pkcs11/user.pin" &&
    slot=$(softhsm2-util --init-token --free --label keysmith --pin "$pin" \
             --so-pin "$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" | sed -n 's/.*reassigned to slot \([0-9]*\).*/\1/p') &&
    softhsm2-util --import secc.key --token keysmith --label v2g --id 5632 --pin "$pin" >/dev/null &&
    printf '{"token":"keysmith","slot":%s,"objectclass":3,"id":"5632","label":"v2g"}\n' "$slot" \
      > "$dir/V2GPE/v2g_privatekey.encr"
  ) && chmod 0644 "$dir/V2GPE/v2g_x509.encr" && cp "$work/root.crt" "$root/run/v2g-root.pem" && rm -rf "$work"
}
v2g_identity || echo "station: no V2G certificate (openssl failed): the SECC offers no TLS" >&2

# The cards the CSMS accepts, one identifier a line; edited while the station runs, it holds at
# the next authorization.
cp platform/station/csms-cards.txt "$root/csms-cards.txt"

# Each program dies with this shell, also when a SIGKILL leaves it no stop of its own (a
# test's runner, or CTest's time limit, ending the run). setpriv sets the parent-death signal a
# moment after the fork: a run killed before that would leave the program running, so it then
# checks that its parent is still the run.
# Each in a session of its own (setsid), whose process group holds what it starts: the run ends
# what a program left there once it has ended, before it starts it again, and at the stop.
with_run=()
command -v setpriv >/dev/null &&
  with_run=(setpriv --pdeathsig KILL -- bash -c '[ "$PPID" = "$1" ] || exit 1; shift; exec "$@"' dies-with-run $$)
with_run+=(setsid)
start() {  # start NAME CMD... ; records the pid
  local name=$1; shift
  take_statuses
  "${with_run[@]}" "$@" >>"$root/run/$name.out" 2>&1 {pause_fd}<&- &
  note_start "$!"
  pids+=("$!")
  # With its start time: a pid alone may be another process's once this one has ended.
  echo "$! ${start_of[$!]}" >> "$root/run/pids"
  echo "$!" > "$root/run/$name.pid"
  name_of[$!]=$name
}

# The powerline: the station's eth1, the modem's plc0 and the vehicle's pev0 on one bridge.
# Fixed link-local addresses, usable at once (no duplicate detection on a private bridge).
network() {
  # Only eth1 and pev0 get an IPv6 address: the SECC takes the one that names its interface.
  ip link set lo up &&
  ip link add br0 type bridge && ip link set br0 addrgenmode none && ip link set br0 up &&
  for port in eth1 plc0 pev0; do
    ip link add "$port" type veth peer name "$port-br" && ip link set "$port-br" addrgenmode none &&
    ip link set "$port" addrgenmode none && ip link set "$port-br" master br0 && ip link set "$port-br" up || return 1
  done &&
  ip link set eth1 address $station_mac && ip link set plc0 address $modem_mac &&
  ip link set pev0 address $vehicle_mac &&
  for port in eth1 plc0 pev0; do ip link set "$port" up || return 1; done &&
  ip -6 addr add fe80::5e/64 dev eth1 nodad && ip -6 addr add fe80::e5/64 dev pev0 nodad
}
network || { echo "station: cannot set up the powerline network" >&2; exit 1; }

host_dlt=""
if [ -n "${STATION_FORWARDS:-}" ]; then
  start forward python3 platform/station/forward.py serve
  for entry in $STATION_FORWARDS; do
    IFS=: read -r fd host_port target <<<"$entry"
    exec {fd}>&-  # the forwarder holds it now
    [ "$target" = "$dlt_port" ] && host_dlt=$host_port
  done
  unset STATION_FORWARDS
fi

# The daemon configurations are shared with the tests' private daemons.
config() {  # config NAME PLACEHOLDER VALUE TARGET
  sed "s|$2|$3|g" "platform/station/$1" > "$4"
}
config dlt.conf @DIR@ "$root/tmp/dlt" "$root/tmp/dlt/dlt.conf"
start dlt-daemon dlt-daemon -c "$root/tmp/dlt/dlt.conf" -t "$root/tmp/dlt" -p "$dlt_port"
# Its control socket comes last in its start: a client that connects before may go unserved.
dlt_serves() { [ -p "$root/tmp/dlt/dlt" ] && [ -S "$root/tmp/dlt/dlt-ctrl.sock" ]; }
retry 100 0.05 dlt_serves
# One zone for the whole run: every program keeps the local time of the zone the system
# controller's stand-in advertises, and the stand-in serves that zone's offset of today.
time_defaults=platform/sim/standin/data/defaults.json
zone=`jq -r '.properties["de.Velmora.sysCtrl.TimeSync"].timeInformation.TimeZone // empty' "$time_defaults"`
if [ -z "$zone" ] || [ ! -f "/usr/share/zoneinfo/$zone" ]; then
  echo "station: the stand-in's time zone '$zone' is not in /usr/share/zoneinfo; the run keeps UTC" >&2
  zone=UTC
fi
export TZ=$zone
zone_offset=`date +%:z`

log="$root/station.log"
# Line by line, so that the log is current for whoever follows it (the plug-in command does).
# The daemon keeps what is logged while no client is connected and hands it to the next one, so a
# reader that lost its connection is connected again (see the restart loop below).
log_reader() { start dlt-receive stdbuf -oL dlt-receive -a -p "$dlt_port" localhost; }
log_reader
ln -sf "$root/run/dlt-receive.out" "$log"
socket="$root/tmp/system_bus_socket2"
config bus.conf @SOCKET@ "$socket" "$root/tmp/bus.conf"
start dbus-daemon dbus-daemon --nofork --nopidfile --config-file="$root/tmp/bus.conf"
retry 100 0.05 test -S "$socket"
[ -S "$socket" ] || { echo "station: dbus-daemon did not start" >&2; exit 1; }

export STATION_ROOT="$root" STATION_BUS_ADDRESS="unix:path=$socket"
# The station's PKCS#11 token (see v2g_identity).
[ -f "$root/media/persistence/secrets/pkcs11/softhsm2.conf" ] &&
  export SOFTHSM2_CONF="$root/media/persistence/secrets/pkcs11/softhsm2.conf"
# The user-space CAN bus stands in for can0 (processes.txt starts it before the daemons).
export STATION_CAN_BUS="$root/run/canbus.sock"
# The modem simulator writes its host program's journal here; the SECC daemon follows it.
export STATION_PLC_JOURNAL="$root/run/plchost.journal"
: > "$STATION_PLC_JOURNAL"
export DLT_PIPE_DIR="$root/tmp/dlt" DLT_DAEMON_TCP_PORT="$dlt_port"
# Written whole under another name first: a plug-in started beside the run reads it as soon
# as it exists.
cat > "$root/run/station.env.new" <<EOF
TZ=$TZ
STATION_ROOT=$STATION_ROOT
STATION_BUS_ADDRESS=$STATION_BUS_ADDRESS
STATION_CAN_BUS=$STATION_CAN_BUS
STATION_PLC_JOURNAL=$STATION_PLC_JOURNAL
STATION_BUILD_DIR=$build_dir
STATION_CSMS=http://127.0.0.1:$csms_port
EOF
mv -f "$root/run/station.env.new" "$root/run/station.env"

# The CSMS the connection settings of processes.txt point at.
csms=""
if command -v node >/dev/null && [ -d platform/npm/node_modules/ocpp-rpc ]; then
  start csms env NODE_PATH="$src/platform/npm/node_modules" node platform/npm/csms.js --port $csms_port --log "$root/csms.log" \
    --cards "$root/csms-cards.txt"
  retry 100 0.05 grep -q '^csms: ' "$root/run/csms.out"
  csms=`grep -m1 '^csms: ' "$root/run/csms.out"`
fi

# The OCPP daemons read the stop code of their previous run here, as the init system leaves it
# on the station: 0 at power-up, the signal or exit status after a restart of the daemon alone.
declare -A status_file_of=([Tessark]=OCPP2.status [Olvedo]=OCPP.status)
for file in "${status_file_of[@]}"; do echo 0 > "$root/run/$file"; done

# The connection settings, with the OCPP version asked for, and the time information in the
# run's zone.
jq --slurpfile defaults "$time_defaults" --arg zone "$zone" --arg offset "$zone_offset" \
  '.properties["de.Velmora.sysCtrl.TimeSync"].timeInformation =
     ($defaults[0].properties["de.Velmora.sysCtrl.TimeSync"].timeInformation + {TimeZone: $zone, Offset: $offset})' \
  platform/station/csms-settings.json > "$root/run/csms-settings.json"
settings=$root/run/csms-settings.json
if [ -n "$ocpp_arg" ]; then
  sed -i "s/\"OcppVersion\": *\"[^\"]*\"/\"OcppVersion\": \"$ocpp_arg\"/g" "$settings"
fi
if [ -n "$timeout_arg" ]; then
  sed -i "s/\"ResponseTimeoutInterval\": *[0-9]*/\"ResponseTimeoutInterval\": $timeout_arg/g" "$settings"
fi
names=()
launch() {  # launch PROGRAM ARGS
  # shellcheck disable=SC2086
  start "${1##*/}" "$build_dir/$1" ${2//platform\/station\/csms-settings.json/$settings}
  program_of[$!]=$1 args_of[$!]=$2
  starts_of[$1]+=" $SECONDS"
}
# Whether the simulator serves: its bus names taken by it, and the CAN bus's socket announced
# in its output after the given line.
serves() {  # serves PROGRAM PID LINE BUSNAME...
  local program=$1 pid=$2 line=$3 bus owner
  shift 3
  if [ "$program" = platform/sim/canbus/canbus ]; then
    tail -n +"$((line + 1))" "$root/run/canbus.out" 2>/dev/null | grep -q '^\[canbus\] bus at .*, can0 up$' || return 1
  fi
  for bus in "$@"; do
    owner=`busctl --address="$STATION_BUS_ADDRESS" status "$bus" 2>/dev/null | sed -n 's/^PID=//p'`
    [ "$owner" = "$pid" ] || return 1
  done
}
# A simulator stands for hardware or an outside service, there before the daemons start: the
# next line starts once it serves, as the init system starts a unit after those it needs (the
# CAN bus before the power board and the co-processor daemon).
await_serving() {  # await_serving PROGRAM PID LINE BUSNAME...
  local name deadline=$((SECONDS + 30 * scale))
  name=${1##*/}
  until take_statuses && serves "$@"; do
    if ! own_child "$2"; then
      echo "station: $name ended before it served (see $root/run/$name.out)"
      return 1
    fi
    if [ $SECONDS -ge $deadline ]; then
      echo "station: $name does not serve within $((30 * scale)) s; the next programs start without it"
      return 1
    fi
    sleep 0.05
  done
}
# Both OCPP daemons run; only the one of the connection settings' "OcppVersion" takes its name.
ocpp_version=`grep -o '"OcppVersion": *"[^"]*"' "$settings" | head -1 | sed 's/.*"\([^"]*\)"$/\1/'`
# A fake steps back for a daemon (--without NAME) only when that daemon is built, so that a
# build of some of the daemons still runs.
declare -A built_names=()
while read -r program name _; do
  case "$program" in
    ''|'#'*) ;;
    *) [ -x "$build_dir/$program" ] && [ "$name" != "-" ] && for n in ${name//,/ }; do built_names[$n]=1; done ;;
  esac
done < platform/station/processes.txt
built_withouts() {  # built_withouts ARGS: sets args_built to ARGS without the --without of daemons not built
  local words kept=() i
  read -ra words <<<"$1"
  for ((i = 0; i < ${#words[@]}; i++)); do
    if [ "${words[i]}" = --without ] && [ -z "${built_names[${words[i + 1]:-}]:-}" ]; then
      i=$((i + 1))
    else
      kept+=("${words[i]}")
    fi
  done
  args_built="${kept[*]}"
}
start_line() {  # start_line PROGRAM BUSNAMES ARGS: one line of processes.txt
  local program=$1 name=$2 args output_lines served=() listed
  case "$program" in ''|'#'*) return 0 ;; esac
  [ -x "$build_dir/$program" ] || return 0
  built_withouts "$3"
  args=$args_built
  # The OCPP 2.0.1 daemon connects whatever the settings say: with 1.6 it is left out, as
  # the system controller leaves its service stopped on the station.
  [ "$name:$ocpp_version" = de.velmora.OCPP2:1.6 ] && return 0
  output_lines=`cat "$root/run/${program##*/}.out" 2>/dev/null | wc -l`
  launch "$program" "$args"
  [ "$name" != - ] && IFS=, read -ra served <<<"$name"
  [[ $program == platform/sim/* ]] && await_serving "$program" "$!" "$output_lines" "${served[@]}"
  case "$name:$ocpp_version" in de.velmora.OCPP:2.0.1|de.velmora.OCPP2:1.6) return 0 ;; esac
  [ "$name" != "-" ] && IFS=, read -ra listed <<<"$name" && names+=("${listed[@]}") && bus_names_of[$program]=${name//,/ }
  return 0
}
while read -r program name args; do start_line "$program" "$name" "$args"; done < platform/station/processes.txt

# The plug-in waits for an owner of each before it takes the station as ready.
echo "${names[*]}" > "$root/run/bus-names"
echo "station: bus address $STATION_BUS_ADDRESS"
if [ -x "$build_dir/platform/sim/canbus/canbus" ]; then
  retry 100 0.05 grep -q '^socketcand ' "$root/run/canbus.out"
  echo "station: CAN bus $STATION_CAN_BUS, `grep -m1 '^socketcand ' "$root/run/canbus.out"`"
fi
[ -n "$csms" ] && echo "station: CSMS ${csms#csms: }"
echo "station: powerline bridge br0: eth1 (station $station_mac), plc0 (modem), pev0 (vehicle $vehicle_mac)"
echo "station: log $log (daemon output in $root/run/*.out)${host_dlt:+, DLT port 127.0.0.1:$host_dlt on the host}"
echo "station: started ${#pids[@]} processes; their bus names: ${names[*]}"
echo "station: scripts/station.sh enter opens a shell in its network; scripts/station.sh plug-in plugs a vehicle in"

# A daemon started again has this long to take its bus names again.
readonly restart_seconds=$((45 * scale))
# Says whether the daemon of the pid took its bus names within its start time.
watch_names() {  # watch_names NAME PID BUSNAME...
  local name=$1 pid=$2 bus owner deadline=$((SECONDS + restart_seconds))
  shift 2
  for bus in "$@"; do
    until owner=$(busctl --address="$STATION_BUS_ADDRESS" status "$bus" 2>/dev/null | sed -n 's/^PID=//p') &&
          [ "$owner" = "$pid" ]; do
      # An end of its own is told by the restart loop.
      own_child "$pid" || return 1
      if [ $SECONDS -ge $deadline ]; then
        echo "station: $name has not taken $bus within $restart_seconds s of its start: it does not run as it should (see $root/run/$name.out)"
        return 1
      fi
      sleep 0.2
    done
  done
  echo "station: $name runs again, its bus names taken: $*"
}

# A program that fails is started again as the init system restarts a unit: after a pause, and
# only while it has had fewer than start_limit starts within start_window seconds.
readonly restart_pause=1 start_limit=5 start_window=10
# The one place that takes a child's end: a program's own end (started again after a pause, or
# reported when the stop ended it).
on_end() {  # on_end PID STATUS
  local ended=$1 status=$2 program name i at recent file
  unset 'status_of[$ended]'
  for i in "${!pids[@]}"; do [ "${pids[$i]}" = "$ended" ] && unset 'pids[i]'; done
  pids=("${pids[@]}")
  program=${program_of[$ended]:-}
  name=${name_of[$ended]:-?}
  if [ $stopping -eq 1 ]; then
    ended_how "$name" "$status"
    [ -n "$program" ] && echo "station: $name exited ($how)"
    end_group "$name" "$ended"
    return 0
  fi
  if [ "$name" = dlt-receive ]; then
    echo "station: dlt-receive ended (status $status), connecting it to the log daemon again"
    end_group "$name" "$ended"
    pause 0.2
    log_reader
    return 0
  fi
  if [ -z "$program" ] || [ $status -eq 0 ] || [ "$status" = "${normal_end_of[$name]:-}" ]; then
    ended_how "$name" "$status"
    echo "station: $name ended ($how)"
    end_group "$name" "$ended"
    return 0
  fi
  recent=""
  for at in ${starts_of[$program]}; do [ $((SECONDS - at)) -lt $start_window ] && recent+=" $at"; done
  starts_of[$program]=$recent
  # shellcheck disable=SC2086
  set -- $recent
  if [ $# -ge $start_limit ]; then
    echo "station: $name ended (status $status) after $# starts within $start_window s: it stays down," \
         "as the init system's start limit leaves it (see $root/run/$name.out)"
    # For the plug-in, which names a daemon left down as such: "NAME STARTS WINDOW BUSNAME...".
    echo "$name $# $start_window ${bus_names_of[$program]:-}" >> "$root/run/left-down"
    end_group "$name" "$ended"
    return 0
  fi
  echo "station: $name ended (status $status), starting it again in $restart_pause s"
  # What it left (a child holding its descriptors, its bus connection among them) ends before
  # the restart, which waits for it to be gone.
  end_group "$name" "$ended" && leftover_of[$program]=$ended
  file=${status_file_of[$name]:-}
  [ -n "$file" ] && echo $((status > 128 ? status - 128 : status)) > "$root/run/$file"
  restart_due_of[$program]=$(( ${EPOCHREALTIME//[!0-9]/} + restart_pause * 1000000 ))
  restart_args_of[$program]=${args_of[$ended]} restart_status_of[$program]=$status
}
# Starts each program whose pause is over, once what it left running has gone (at most
# leftover_seconds after its SIGKILL: one in an uninterruptible wait ends when that wait does).
declare -A leftover_of
readonly leftover_seconds=$((10 * scale))
restart_due() {
  local program
  for program in "${!restart_due_of[@]}"; do restart_if_due "$program"; done
  return 0
}
restart_if_due() {  # restart_if_due PROGRAM
  local program=$1
  [ "${EPOCHREALTIME//[!0-9]/}" -ge "${restart_due_of[$program]}" ] || return 0
  if [ -n "${leftover_of[$program]:-}" ]; then
    group_left "${leftover_of[$program]}"
    if [ -n "$left_text" ] &&
       [ "${EPOCHREALTIME//[!0-9]/}" -lt $(( ${restart_due_of[$program]} + leftover_seconds * 1000000 )) ]; then
      return 0
    fi
    [ -n "$left_text" ] &&
      echo "station: ${program##*/} starts again beside what it left running, still there $leftover_seconds s after SIGKILL: $left_text"
    unset 'leftover_of[$program]'
  fi
  unset 'restart_due_of[$program]'
  launch "$program" "${restart_args_of[$program]}"
  if [ -n "${bus_names_of[$program]:-}" ]; then
    # shellcheck disable=SC2086
    take_statuses
    watch_names "${program##*/}" "$!" ${bus_names_of[$program]} &
    checker_of[$!]=1
    note_start "$!"
  fi
  return 0
}

# The check: every bus name and the REST port, then the stop, which takes each program's end
# and ends what it left as the run's stop does (on_end above).
if [ $check -eq 1 ]; then
  failed=0
  bus_lists() { busctl --address="$STATION_BUS_ADDRESS" list --no-pager --no-legend 2>/dev/null | awk '{print $1}' | grep -qx "$1"; }
  for name in org.freedesktop.DBus "${names[@]}"; do
    if retry 100 0.1 bus_lists "$name"; then echo "station: check $name ok"; else echo "station: check $name MISSING"; failed=1; fi
  done
  # The REST daemon owns no bus name: its API answers on the namespace's loopback.
  if [ -x "$build_dir/daemons/pellworth/pellworth" ]; then
    rest_answers() { [ "`curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:5003/api/v2/api-spec-version`" = 200 ]; }
    if retry 100 0.1 rest_answers; then echo "station: check REST API 127.0.0.1:5003 ok"; else echo "station: check REST API 127.0.0.1:5003 MISSING"; failed=1; fi
  fi
  cleanup
  [ $failed -eq 0 ] && echo "station: check passed"
  exit $failed
fi

echo "station: a program that fails starts again after $restart_pause s, up to $start_limit starts within $start_window s, as the init system restarts it"
echo "station: running; Ctrl-C stops everything"
in_loop=1
while [ $stop_signal -eq 0 ]; do
  take_ends
  restart_due
  for pid in "${!checker_of[@]}"; do own_child "$pid" || unset 'checker_of[$pid]'; done
  pause 0.2
done
in_loop=0
cleanup
exit $stop_signal
