#!/bin/sh
# Switches the modem's V2G firmware links in the local run. No argument: exit 1 while V2G is
# enabled, 0 while disabled. "1" or "0": enables or disables (exit 0); a switch resets the
# simulated modem as a new firmware link would.
state="$STATION_ROOT/run/plc-v2g"
case "$1" in
  '') [ "$(cat "$state" 2>/dev/null || echo 1)" = 1 ] && exit 1; exit 0 ;;
  0|1)
    [ "$(cat "$state" 2>/dev/null || echo 1)" = "$1" ] && exit 0
    echo "$1" > "$state"
    "$STATION_ROOT/usr/lib/station/signal-modem.sh" USR1
    exit 0 ;;
  *) echo "setV2GPLC.sh: 0 or 1" >&2; exit 2 ;;
esac
