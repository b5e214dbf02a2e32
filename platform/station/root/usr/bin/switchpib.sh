#!/bin/sh
# Links another PIB file for an interface in the local run; the simulated modem resets.
case "$2" in v2g.pib|bc.pib) ;; *) echo "switchpib.sh: no PIB file $2" >&2; exit 1 ;; esac
[ "$1" = eth1 ] || { echo "switchpib.sh: no modem on $1" >&2; exit 1; }
echo "$2" > "$STATION_ROOT/run/plc-pib"
exec "$STATION_ROOT/usr/lib/station/signal-modem.sh" USR1
