#!/usr/bin/env bash
# Plugs the vehicle into the running local station, runs one charging session and unplugs:
# the power-board simulator's scenarios set the control pilot, Debian's pev matches the
# station by SLAC on pev0, the EV simulator runs the ISO 15118-2 session (EIM) and closes and
# opens S2 through cp-state.sh. Shows one live status line: charge state, current, energy
# and the OCPP transaction. Run through scripts/station.sh plug-in, inside the station's
# network namespace with its environment (station.env).
#
#   plug-in [--card UID | --remote] [--charge-seconds N] [--tls] [--timeout-s N] [--verbose]
#     --card UID          the card shown at the NFC reader (default 04A1B2C3D4E5F6)
#     --remote            no card: the CSMS sends RequestStartTransaction instead
#     --charge-seconds N  how long the vehicle charges (default 10)
#     --tls               the vehicle asks for TLS
#     --timeout-s N       the vehicle gives up after N seconds (default 120)
#     --verbose           the vehicle's every step, and pev's output at the end
set -uo pipefail
root=$1; shift
cd "$(dirname "$0")/../.."
src=$(pwd)

card=04A1B2C3D4E5F6 remote=0 seconds=10 tls=() timeout_s=120 verbose=0
while [ $# -gt 0 ]; do
  case "$1" in
    --card) card=$2; shift ;;
    --remote) remote=1 ;;
    --charge-seconds) seconds=$2; shift ;;
    --tls) tls=(--tls) ;;
    --timeout-s) timeout_s=$2; shift ;;
    --verbose) verbose=1 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "plug-in: unknown option $1 (--help)" >&2; exit 2 ;;
  esac
  shift
done

evsim="$STATION_BUILD_DIR/platform/sim/ev/evsim"
[ -x "$evsim" ] || { echo "plug-in: the EV simulator is not built ($evsim)" >&2; exit 1; }
command -v pev >/dev/null || { echo "plug-in: pev (Debian package plc-utils) is missing" >&2; exit 1; }

bus() { busctl --address="$STATION_BUS_ADDRESS" "$@"; }
board() { bus call station.sim.PowerBoard / station.sim.PowerBoard "$@" >/dev/null; }
standin() { bus call station.sim.Standin / station.sim.Standin "$@" >/dev/null; }
fakes() { bus call station.sim.PeerFakes / station.sim.Standin "$@" >/dev/null; }
value() {  # value SERVICE PATH INTERFACE PROPERTY: the bare value
  bus get-property "$@" --json=short 2>/dev/null | jq -r '.data'
}
run="$root/run"
csms_log="$root/csms.log"
pids=()
finish() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  pids=()
}
trap 'finish; exit 130' INT TERM

# Until the charge authorization daemon runs, its peer fake answers as it would: the verdict
# of the OCPP daemon becomes the published authorization.
permira_faked() {
  local owner
  owner=$(bus status de.Velmora.permira 2>/dev/null | sed -n 's/^PID=//p')
  [ -n "$owner" ] && [ "$owner" = "$(cat "$run/peerfakes.pid" 2>/dev/null)" ]
}
publish_authorization() {  # publish_authorization AUTHORIZED CAUSE TOKEN
  permira_faked || return 0
  fakes SetProperty ssv de.Velmora.permira authInfo s "{\"Cause\":$2,\"Token\":\"$3\",\"PicUri\":\"\"}"
  fakes SetProperty ssv de.Velmora.permira isAuthorized b "$1"
}
# The OCPP daemon that connected to the CSMS: the 1.6 one or the 2.0.1 one.
ocpp_service() {
  if grep -q ' CONNECT ocpp1.6' "$csms_log" 2>/dev/null; then echo de.velmora.OCPP; else echo de.velmora.OCPP2; fi
}
charging_allowed() { local s; s=$(ocpp_service); [ "$(value "$s" / "$s" propIsChargingAllowed)" = true ]; }
wait_for() {  # wait_for SECONDS COMMAND...
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -ge $deadline ] && return 1; sleep 0.2; done
}
tag_info() {  # tag_info PRESENT ID
  printf '{"tag":{"present":%s,"id":"%s","technologyType":2,"technologyName":"ISO14443A"},"timestamp":"%s"}' \
    "$1" "$2" "$(date -u +%Y-%m-%dT%H:%M:%SZ)"
}

state_name() {
  case "$1" in
    0) echo unplugged ;; 1) echo connecting ;; 2) echo error ;; 3) echo authorized ;; 4) echo idle ;;
    5) echo charging ;; 6) echo finished ;; *) echo "state $1" ;;
  esac
}
last_transaction() {
  grep -E '"(TransactionEvent|StartTransaction|MeterValues|StopTransaction)"' "$csms_log" 2>/dev/null |
    grep -F ' in [2,' | tail -n 1 | cut -d' ' -f4- |
    jq -r 'if .[2] == "TransactionEvent"
           then .[3] | "\(.transactionInfo.transactionId) \(.eventType) seq \(.seqNo)"
           else "\(.[3].transactionId // "new") \(.[2])" end' 2>/dev/null
}
status_line() {
  local state current energy tx
  state=$(value de.tolvik.SCC / de.tolvik.SCC ChargeState)
  current=$(bus call station.sim.PowerBoard / station.sim.PowerBoard Current 2>/dev/null | cut -d' ' -f2)
  energy=$(value de.velmorakro.emm / de.velmorakro.emm energyImported | jq -r '.[0].sample' 2>/dev/null)
  tx=$(last_transaction)
  printf 'plug-in: %-10s | %5.1f A | %9.1f Wh | transaction %s' "$(state_name "${state:-?}")" "${current:-0}" \
    "${energy:-0}" "${tx:-none}"
}

echo "plug-in: station root $root"
# A station still starting is waited for: its modem keyed and its SECC waiting for a vehicle,
# registered at the CSMS.
station_ready() {
  grep -aqF '[SCC] Waiting for PEV request for start or resume charging session...' "$root/station.log" &&
    { grep -q ' CONFIGURED AuthCtrlr.Enabled=Accepted' "$csms_log" ||
      { grep -q ' CONNECT ocpp1.6' "$csms_log" && grep -qF '"StatusNotification"' "$csms_log"; }; }
}
if ! station_ready; then
  echo "plug-in: waiting for the station to be ready"
  wait_for 90 station_ready || { echo "plug-in: the station did not get ready within 90 s" >&2; exit 1; }
fi
board RunScenario s plug-in || { echo "plug-in: the power-board simulator does not answer" >&2; exit 1; }
seen_plugged() { [ "$(value de.tolvik.SCC / de.tolvik.SCC ChargeState)" != 0 ]; }
wait_for 10 seen_plugged || echo "plug-in: the SECC did not see the vehicle" >&2
echo "plug-in: vehicle plugged in (control pilot B)"

# Authorization by identification means: a card at the reader, or the CSMS's remote start.
if [ $remote -eq 1 ]; then
  reply=$(node platform/npm/csms.js call CP0001 RequestStartTransaction \
    '{"idToken":{"idToken":"REMOTE0001","type":"Central"},"remoteStartId":1,"evseId":1}' 2>&1)
  echo "plug-in: CSMS RequestStartTransaction: $reply"
  cause=3 token=""
else
  standin SetProperty ssv de.velmorakro.nfc nfcTagInfo s "$(tag_info true "$card")"
  echo "plug-in: card $card shown at the reader"
  ocpp=$(ocpp_service)
  permira_faked && bus call "$ocpp" / "$ocpp" methNewRFIDTagInfo s "$(tag_info true "$card")" >/dev/null
  cause=2 token=$card
fi
if permira_faked; then
  if wait_for 30 charging_allowed; then
    publish_authorization true $cause "$token"
    echo "plug-in: authorized"
  else
    echo "plug-in: the OCPP daemon did not allow charging" >&2
  fi
fi

# SLAC by Debian's vehicle emulator, without the ten seconds it waits after its first key.
pev -c > "$run/pev.ini" 2>/dev/null
sed -i 's/^settle time = .*/settle time = 0/' "$run/pev.ini"
: > "$run/pev.out"
pev -i pev0 -p "$run/pev.ini" -v > "$run/pev.out" 2>&1 &
pids+=($!)
if wait_for 60 grep -q 'CM_SLAC_MATCH.CNF' "$run/pev.out"; then
  echo "plug-in: SLAC matched (CM_SLAC_MATCH.CNF)"
else
  echo "plug-in: no SLAC match within 60 s; pev said:" >&2
  tail -n 20 "$run/pev.out" >&2
fi

extra=()
[ $verbose -eq 1 ] && extra+=(--verbose)
"$evsim" --iface pev0 "${tls[@]}" --charge-seconds "$seconds" --timeout-s "$timeout_s" \
  --on-state "$src/platform/station/cp-state.sh" "${extra[@]}" > "$run/evsim.out" 2>&1 &
ev=$!
pids+=($ev)
tty=0
[ -t 1 ] && tty=1
last=""
shown=0
while kill -0 $ev 2>/dev/null; do
  if [ $verbose -eq 1 ]; then
    lines=$(wc -l < "$run/evsim.out")
    [ "$lines" -gt "$shown" ] && sed -n "$((shown + 1)),${lines}p" "$run/evsim.out" && shown=$lines
  fi
  line=$(status_line)
  if [ $tty -eq 1 ]; then
    printf '\r%s\033[K' "$line"
  elif [ "$line" != "$last" ]; then
    echo "$line"
  fi
  last=$line
  sleep 0.5
done
wait $ev
result=$?
[ $tty -eq 1 ] && echo
grep -E '^evsim: ' "$run/evsim.out" | tail -n 3

# Unplug: the pilot goes to A, the card leaves the reader, the authorization ends.
finish
board RunScenario s unplug
[ $remote -eq 0 ] && standin SetProperty ssv de.velmorakro.nfc nfcTagInfo s "$(tag_info false "")"
publish_authorization false 0 ""
echo "plug-in: vehicle unplugged"
wait_for 15 grep -q '"eventType":"Ended"' "$csms_log"
status_line
echo
if [ $result -eq 0 ]; then
  echo "plug-in: session complete; the CSMS log is $csms_log"
else
  echo "plug-in: the vehicle's session failed (evsim exit $result); see $run/evsim.out"
fi
[ $verbose -eq 1 ] && { echo "--- pev"; cat "$run/pev.out"; }
exit $result
