#!/bin/sh
# The modem management script of the local run: "reset IFACE" resets the simulated modem
# (platform/sim/plcmodem), whose journal then shows the reset and the running firmware.
case "$1" in
  reset) exec kill -USR1 "$(cat "$STATION_ROOT/run/plcmodem.pid")" ;;
  *) echo "plcmng.sh: $1: not simulated" >&2; exit 1 ;;
esac
