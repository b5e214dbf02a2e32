#!/bin/sh
# signal-modem.sh USR1|HUP: signals the local run's modem simulator (platform/sim/plcmodem: USR1
# resets the modem, HUP restarts its host program): the process of run/plcmodem.pid, and only
# while it is the run's own plcmodem. A pid file outlives its process (between restarts, after
# the run), and its pid may be another process's by then.
case "$1" in USR1|HUP) ;; *) echo "signal-modem.sh: USR1 or HUP" >&2; exit 2 ;; esac
run="$STATION_ROOT/run"
pid=$(cat "$run/plcmodem.pid" 2>/dev/null) && [ -n "$pid" ] && [ -r "/proc/$pid/stat" ] || exit 1
read -r fields < "/proc/$pid/stat" || exit 1
name=${fields#*\(}
name=${name%)*}
# shellcheck disable=SC2086
set -- ${fields##*) }
[ "$name" = plcmodem ] && [ "$2" = "$(cat "$run/station.pid" 2>/dev/null)" ] || exit 1
exec kill -"$1" "$pid"
