#!/bin/sh
# The vehicle's S2 switch at the power-board simulator: "C" closes it (control pilot C, the
# vehicle draws current), "B" opens it (control pilot B). The EV simulator runs it as its
# --on-state command.
case "$1" in
  C) scenario=charge ;;
  B) scenario=plug-in ;;
  *) echo "cp-state.sh: C or B" >&2; exit 2 ;;
esac
exec busctl --address="$STATION_BUS_ADDRESS" call station.sim.PowerBoard / station.sim.PowerBoard RunScenario s "$scenario" >/dev/null
