#!/bin/sh
# The modem's PIB files in the local run: the one linked per interface, then the files there.
pib="$STATION_ROOT/run/plc-pib"
echo "eth1: $(cat "$pib" 2>/dev/null || echo v2g.pib)"
echo "eth2: none"
echo "v2g.pib"
echo "bc.pib"
