#!/bin/sh
# The modem management script of the local run: "reset IFACE" resets the simulated modem
# (platform/sim/plcmodem), whose journal then shows the reset and the running firmware.
case "$1" in
  reset) exec "$STATION_ROOT/usr/lib/station/signal-modem.sh" USR1 ;;
  *) echo "plcmng.sh: $1: not simulated" >&2; exit 1 ;;
esac
