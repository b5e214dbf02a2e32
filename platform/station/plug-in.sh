#!/usr/bin/env bash
# Plugs the vehicle into the running local station, runs one charging session and unplugs:
# the power-board simulator's scenarios set the control pilot, Debian's pev matches the
# station by SLAC on pev0, the EV simulator runs the ISO 15118-2 session (EIM) and closes and
# opens S2 through cp-state.sh. Shows one live status line: charge state, current, the meter's
# register with this session's energy beside it, and the OCPP transaction. Run through
# scripts/station.sh plug-in, inside the station's network namespace with its environment
# (station.env).
#
#   plug-in [--root DIR] [--card UID | --remote] [--basic] [--charge-seconds N] [--tls] [--no-wait]
#           [--timeout-s N] [--verbose] [--hostile-hex HEX]
#     --root DIR          the running station to plug into (default: the newest of this user's)
#     --card UID          the card shown at the NFC reader (default 04A1B2C3D4E5F6; the CSMS
#                         accepts the cards of csms-cards.txt in the station root)
#     --remote            no card: the CSMS starts the transaction (RequestStartTransaction
#                         in OCPP 2.0.1, RemoteStartTransaction in 1.6)
#     --basic             a vehicle without ISO 15118: control pilot only (no SLAC, no session);
#                         it closes S2 once the station offers current
#     --charge-seconds N  how long the vehicle charges (default 10)
#     --tls               the vehicle asks for TLS and checks the SECC's certificate
#     --no-wait           plug in at once, as a driver does, without waiting for the station to
#                         be ready for a vehicle (it is waited for otherwise, up to 90 s: the
#                         OCPP daemon registered at the CSMS since its latest start, every daemon
#                         on the bus, the SECC with the co-processor daemon's data and waiting
#                         for a vehicle, the board's leave for high-level communication)
#     --timeout-s N       the vehicle gives up after N seconds (default 120)
#     --verbose           the vehicle's every step, and pev's output at the end
#     --hostile-hex HEX   the vehicle sends these bytes once connected instead of its session
#                         and waits for the station to end the connection (a test's bad frame)
# Before the vehicle comes, plug-in asks the CSMS (csms.js status, 5 s): one that cannot be
# reached or does not answer ends a remote start at once, and a card's vehicle goes on without
# it (a station without its link decides offline, and a charge without the CSMS ends "charged
# offline"; one whose link is up goes on as online). Where a card's session did not simply
# charge online, "plug-in: the card: ..." says what the station did with the card.
# Exit status:
#   0  the session completed (also when charged offline)
#   1  the vehicle's session failed, or the station did not get ready in time (or cannot: a
#      daemon the run left down after its start limit)
#   2  a bad option
#   3  the CSMS refused the card
#   4  the CSMS's remote start did not reach the station (not connected, or no answer in 10 s)
#   5  the station did not accept the remote start (Rejected, or an error)
#   6  the CSMS cannot be reached or did not answer (5 s; 15 s for the remote start): no remote
#      start can come
#   130 stopped (Ctrl-C, SIGTERM or SIGHUP): the vehicle's programs end with it
# STATION_TIMEOUT_SCALE (tests) stretches every wait.
set -uo pipefail
# Bash loses a trapped signal that comes while it reads the text of a $(...) it expands (the
# trap's command then fails to parse and never runs), and the session expands many. So the
# session runs as a process group of its own under this shell, which expands none once its
# trap holds, and a signal ends the whole group: the session's shell, the vehicle's programs and
# whatever they run.
if [ -z "${STATION_PLUG_IN_SESSION:-}" ]; then
  session=""
  end_session() {
    local group=${session:-${!:-}} try
    if [ -n "$group" ]; then
      # (before the session has made its group, the process alone)
      kill -TERM -- "-$group" 2>/dev/null || kill -TERM "$group" 2>/dev/null
      wait "$group" 2>/dev/null
      # (its members that still run: an orphan's zombie waits for whoever reaps it)
      for ((try = 0; try < 100; try++)); do pgrep -g "$group" -r R,S,D,T,t,W,P,I >/dev/null || break; sleep 0.05; done
      kill -KILL -- "-$group" 2>/dev/null
    fi
    exit 130
  }
  trap end_session INT TERM HUP
  STATION_PLUG_IN_SESSION=1 setsid bash "$0" "$@" &
  session=$!
  wait "$session"
  exit
fi
unset STATION_PLUG_IN_SESSION
root=$1; shift
cd "$(dirname "$0")/../.."
src=$(pwd)

card=04A1B2C3D4E5F6 remote=0 basic=0 seconds=10 tls=() timeout_s=120 verbose=0 no_wait=0 hostile=()
while [ $# -gt 0 ]; do
  case "$1" in
    --card) card=$2; shift ;;
    --remote) remote=1 ;;
    --basic) basic=1 ;;
    --no-wait) no_wait=1 ;;
    --charge-seconds) seconds=$2; shift ;;
    --tls) tls=(--tls --ca "$root/run/v2g-root.pem") ;;
    --timeout-s) timeout_s=$2; shift ;;
    --verbose) verbose=1 ;;
    --hostile-hex) hostile=(--hostile-hex "$2"); shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "plug-in: unknown option $1 (--help)" >&2; exit 2 ;;
  esac
  shift
done

evsim="$STATION_BUILD_DIR/platform/sim/ev/evsim"
if [ $basic -eq 0 ]; then
  [ -x "$evsim" ] || { echo "plug-in: the EV simulator is not built ($evsim)" >&2; exit 1; }
  command -v pev >/dev/null || { echo "plug-in: pev (Debian package plc-utils) is missing" >&2; exit 1; }
fi

bus() { busctl --address="$STATION_BUS_ADDRESS" "$@"; }
board() { bus call station.sim.PowerBoard / station.sim.PowerBoard "$@" >/dev/null; }
standin() { bus call station.sim.Standin / station.sim.Standin "$@" >/dev/null; }
fakes() { bus call station.sim.PeerFakes / station.sim.Standin "$@" >/dev/null; }
# The bare value, read from busctl's own notation ("TYPE VALUE", a string in quotes with its
# quotes and backslashes escaped): a status line looks at several values twice a second, and
# jq's start alone costs some 30 ms of CPU each time.
value() {  # value SERVICE PATH INTERFACE PROPERTY
  local out
  out=$(bus get-property "$@" 2>/dev/null) || return 0
  case "$out" in
    's "'*) out=${out#s \"}; out=${out%\"}; out=${out//\\\"/\"}; out=${out//\\\\/\\} ;;
    *) out=${out#* } ;;
  esac
  printf '%s\n' "$out"
}
# The bytes of a call's answer of type ay ("ay COUNT BYTE..."), one word each.
bytes() {  # bytes SERVICE PATH INTERFACE METHOD [SIGNATURE ARGS...]
  local out
  out=$(bus call "$@" 2>/dev/null) || return 1
  set -- $out
  [ "$1" = ay ] || return 1
  shift 2
  echo "$*"
}
run="$root/run"
csms_log="$root/csms.log"
pids=()
# A child of this script that has not ended: once bash has reaped one, its pid may be another
# process's, so a pid alone is never signalled.
running_child() {  # running_child PID
  local pid
  for pid in $(jobs -pr); do [ "$pid" = "$1" ] && return 0; done
  return 1
}
finish() {
  local pid
  for pid in "${pids[@]}"; do running_child "$pid" && kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  pids=()
}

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
# The OCPP daemon that connected to the CSMS last: the 1.6 one or the 2.0.1 one.
ocpp16() { grep ' CONNECT ocpp' "$csms_log" 2>/dev/null | tail -n 1 | grep ' CONNECT ocpp1.6' >/dev/null; }
ocpp_service() {
  if ocpp16; then echo de.velmora.OCPP; else echo de.velmora.OCPP2; fi
}
# The CSMS log from this plug-in on.
csms_from=$(($(wc -l < "$csms_log" 2>/dev/null || echo 0) + 1))
session_log() { tail -n +"$csms_from" "$csms_log" 2>/dev/null; }
# Whether this session's CSMS log has a line of the pattern (grep reads it all: an early end
# would fail the pipeline).
in_session() { session_log | grep -E "$1" >/dev/null; }
# The station log from this plug-in on, and what the OCPP daemon did with this session's card
# there, in words (empty when it logged nothing of it): whom it asked or what it decided on its
# own, with the answer or end that came of it. The card comes first: what the daemon did with
# the vehicle's MAC address afterwards (its own Authorize, answered Invalid) is not the card's.
station_log_from=$(stat -L -c %s "$root/station.log" 2>/dev/null || echo 0)
card_decision() {
  tail -c +"$((station_log_from + 1))" "$root/station.log" 2>/dev/null | tr -d '\0' | LC_ALL=C awk -v card="$card" '
    function decided(text) { if (what == "") what = text }
    /\[AuthSM\] Try to CSMS-Authorize to StartTransaction/ {
      if (what == "") { decided("the station asked the CSMS about the card (Authorize)"); asked = 1 }
      next }
    # (the 2.0.1 daemon names the token it has an answer for, the 1.6 one does not)
    /\[ChargePointImpl\] Received Authorization response .* for token "/ {
      other = index($0, "for token \"" card "\"") == 0
      if (!other && asked && outcome == "")
        outcome = ", and the CSMS answered only after the station had given the Authorize up (no verdict came of it)"
      next }
    /\[AuthSM\] [Ss]uccessful CSMS authorization attempt to start/ {
      if (asked && !other) outcome = ", and the CSMS accepted it"
      other = 0; next }
    /\[AuthSM\] [Uu]nsuccessful CSMS authorization attempt to start/ {
      if (asked && !other) outcome = ", and the CSMS did not accept it"
      other = 0; next }
    /\[ChargePointImpl\] Authroize from (Local|Cache) List/ { offline = 1; next }
    /\[AuthSM\] Authorize to StartTransaction via (Cache|LocalAuthList)/ {
      source = ($0 ~ /via Cache/) ? "its authorization cache" : "its local authorization list"
      decided(offline ? "the station decided on the card offline, from " source \
                      : "the station authorized the card from " source ", without asking the CSMS")
      offline = 0; next }
    /\[AuthSM\] Authorize to StartTransaction via UnknowTag|\[AuthSM\] Authorize Start in Offline mode/ {
      decided("the station decided on the card offline: it lets an unknown card charge"); next }
    /\[AuthSM\] Authorize Start in Free-Charging mode/ { decided("the station let the card charge freely"); next }
    /\[ChargePointImpl\] Rejected (Offline )?Authorization attempt/ {
      line = $0; sub(/.*\[ChargePointImpl\] /, "", line); sub(/\]$/, "", line)
      decided("the station refused the card offline (\"" line "\")"); next }
    /\[Connector[0-9]+\] (Timed out waiting for server response to StartTransaction|Timeout waiting for StartTransaction.Conf)/ {
      late = "; its StartTransaction had no answer from the CSMS in time"; next }
    END {
      if (what == "") exit
      if (asked && outcome == "") outcome = ", and had no answer from it"
      print what outcome late }'
}
# The CSMS refused this session's card.
refused() { [ $remote -eq 0 ] && in_session " REFUSED $card\$"; }
charging_allowed() { local s; s=$(ocpp_service); [ "$(value "$s" / "$s" propIsChargingAllowed)" = true ]; }
scale=${STATION_TIMEOUT_SCALE:-1}
wait_for() {  # wait_for SECONDS COMMAND... (the seconds scaled)
  local deadline=$((SECONDS + $1 * scale)); shift
  until "$@"; do [ $SECONDS -ge $deadline ] && return 1; sleep 0.2; done
}
tag_info() {  # tag_info PRESENT ID
  printf '{"tag":{"present":%s,"id":"%s","technologyType":2,"technologyName":"ISO14443A"},"timestamp":"%s"}' \
    "$1" "$2" "$(date -u +%Y-%m-%dT%H:%M:%SZ)"
}

state_name() {
  case "$1" in
    0) echo unplugged ;; 1) echo connecting ;; 2) echo error ;; 3) echo established ;; 4) echo idle ;;
    5) echo charging ;; 6) echo finished ;; *) echo "state $1" ;;
  esac
}
# This session's latest transaction message, with the transaction's id, in transaction: in
# OCPP 1.6 the CSMS's answer to StartTransaction gives it ("new" until it has answered). Read
# again only once the CSMS log has grown.
transaction="" transaction_of_size=""
last_transaction() {
  local size
  size=$(stat -c %s "$csms_log" 2>/dev/null)
  [ "$size" = "$transaction_of_size" ] && return 0
  transaction_of_size=$size
  transaction=$(session_log | jq -nrR '
    [inputs | capture("^\\S+ \\S+ (?<dir>in|out) (?<frame>.*)$") | .frame = (.frame | try fromjson catch null)
     | select(.frame | type == "array")] as $frames
    | ([$frames[] | select(.dir == "out" and .frame[0] == 3) | {key: .frame[1], value: .frame[2]}] | from_entries) as $answers
    | [$frames[] | select(.dir == "in" and .frame[0] == 2
                          and (.frame[2] | IN("TransactionEvent", "StartTransaction", "MeterValues", "StopTransaction")))]
    | last // empty
    | if .frame[2] == "TransactionEvent"
      then .frame[3] | "\(.transactionInfo.transactionId) \(.eventType) seq \(.seqNo)"
      elif .frame[2] == "StartTransaction" then "\($answers[.frame[1]].transactionId // "new") StartTransaction"
      else "\(.frame[3].transactionId // "none") \(.frame[2])" end' 2>/dev/null)
}
# The meter's register: the sample of its latest value.
register() {
  local json
  json=$(value de.velmorakro.emm / de.velmorakro.emm energyImported)
  [[ $json =~ \"sample\":[[:space:]]*(-?[0-9][0-9.eE+-]*) ]] && echo "${BASH_REMATCH[1]}"
}
register_from=$(register)
# The status line: the SECC's charge state in a word, but for what the board and the CSMS show
# beside it: a refused card while plugged in ("refused", where the SECC stays at established),
# and an active charge while the vehicle draws nothing ("starting" before its first current,
# "stopped" after).
# (in status_text: a command substitution would lose what last_transaction keeps)
status_line() {  # status_line [NOTE]
  local state current energy session tx word
  state=$(value de.tolvik.SCC / de.tolvik.SCC ChargeState)
  current=$(bus call station.sim.PowerBoard / station.sim.PowerBoard Current 2>/dev/null | cut -d' ' -f2)
  energy=$(register)
  session=$(echo "${energy:-0} ${register_from:-0}" | awk '{ print $1 - $2 }')
  last_transaction
  tx=$transaction
  word=$(state_name "${state:-?}")
  if [ "$word" != unplugged ] && refused; then
    word=refused
  elif [ "$word" = charging ] && awk -v a="${current:-0}" 'BEGIN { exit !(a == 0) }'; then
    if awk -v wh="$session" 'BEGIN { exit !(wh > 0) }'; then word=stopped; else word=starting; fi
  fi
  printf -v status_text 'plug-in: %-10s | %5.1f A | %9.1f Wh (session %7.1f Wh) | transaction %s%s' "$word" \
    "${current:-0}" "${energy:-0}" "$session" "${tx:-none}" "${1:+ | $1}"
}

echo "plug-in: station root $root"
# Ready for a vehicle: the OCPP daemon registered at the CSMS since its latest start and
# connected now; every bus name the run watches owned (no daemon between restarts); the SECC
# has read the co-processor daemon's data since the later of their two starts (the
# co-processor daemon initialises a few seconds after it started, and the SECC reads again when
# it does); the SECC's latest session attempt since its own start (the first, or the one after
# the last vehicle) waits for a vehicle with its modem keyed; and the board allows high-level
# communication, which the SECC asks it for.
# The run's OCPP daemon is the one of its connection settings' version; the run rewrites the
# daemon's pid file at each start, so the file's time is that of its latest start. Registered
# since then, in the CSMS log from that time on: its latest BootNotification accepted, and then
# the CSMS has configured the station (2.0.1) or the station has sent a connector's status (1.6).
# A registration holds over a new connection without a boot (a link that dropped and came back
# while the daemon ran: a 1.6 station sends only its heartbeats then, and a 2.0.1 one speaks
# again when it has something to say), and ends with the next BootNotification; one from
# before a restart counts no more. Prints "ready", "down" (registered, no connection now) or
# "unregistered". The settings are read at each look: a plug-in run while the station starts
# may come before the run has written them.
# The run's OCPP version, from its connection settings (the one "OcppVersion" they hold).
ocpp_version() {
  local settings
  [ -r "$run/csms-settings.json" ] || return 1
  settings=$(<"$run/csms-settings.json")
  [[ $settings =~ \"OcppVersion\":[[:space:]]*\"([^\"]*)\" ]] && echo "${BASH_REMATCH[1]}"
}
registration() {
  local started version ocpp_daemon mark
  version=$(ocpp_version) && [ -n "$version" ] || { echo unregistered; return; }
  if [ "$version" = 1.6 ]; then
    ocpp_daemon=Olvedo mark=' in \\[2,"[^"]*","StatusNotification"'
  else
    ocpp_daemon=Tessark mark=' CONFIGURED AuthCtrlr.Enabled=Accepted'
  fi
  started=$(date -u -r "$run/$ocpp_daemon.pid" +%Y-%m-%dT%H:%M:%S.%3NZ 2>/dev/null) || { echo unregistered; return; }
  # (ISO times in UTC of one length sort as text; a frame has no space before its payload)
  awk -v started="$started" -v mark="$mark" '
    $1 < started { next }
    $3 == "CONNECT" { connected = 1; next }
    $3 == "DISCONNECT" { connected = 0; next }
    $3 == "in" && $4 ~ /^\[2,"[^"]*","BootNotification"/ { split($4, f, "\""); boot = f[2]; accepted = 0; registered = 0; next }
    $3 == "out" && boot != "" && index($4, "[3,\"" boot "\",") == 1 { accepted = $4 ~ /"status":"Accepted"/; boot = ""; next }
    connected && accepted && $0 ~ mark { registered = 1 }
    END { print registered ? (connected ? "ready" : "down") : "unregistered" }' "$csms_log" 2>/dev/null || echo unregistered
}
# Whether the CSMS answers (its status command, within 5 s): csms_away is empty when it does,
# else what the command said ("the CSMS cannot be reached at URL (why)", "the CSMS at URL did
# not answer within N s"); station_connected whether the CSMS has the station's link now.
csms_away="" station_connected=0 csms_looked=""
csms_answers() {
  local said status
  csms_looked=$SECONDS
  said=$(node platform/npm/csms.js status CP0001 --timeout-s "$((5 * scale))" 2>&1 >/dev/null)
  status=$?
  station_connected=0
  [ $status -eq 0 ] && station_connected=1
  if [ $status -eq 4 ]; then csms_away=${said#csms: }; return 1; fi
  csms_away=""
}
# The same, unless asked within the last 2 s.
csms_answered() {
  if [ -z "$csms_looked" ] || [ $((SECONDS - csms_looked)) -ge 2 ]; then csms_answers; else [ -z "$csms_away" ]; fi
}
# A bus name the run watches that has no owner now.
unowned_name() {
  local owned name
  # The run lists them once it has started every program.
  [ -f "$run/bus-names" ] || { echo "every bus name of the run"; return 0; }
  owned=$(bus list --no-pager --no-legend 2>/dev/null | awk '$2 ~ /^[0-9]+$/ { print $1 }')
  for name in $(cat "$run/bus-names" 2>/dev/null); do
    grep -qxF "$name" <<<"$owned" || { echo "$name"; return 0; }
  done
  return 1
}
# A daemon the run left down (its record "NAME STARTS WINDOW BUSNAME...") whose bus name has no
# owner, as "NAME STARTS WINDOW BUSNAME".
left_down() {
  local owned line name
  [ -s "$run/left-down" ] || return 1
  owned=$(bus list --no-pager --no-legend 2>/dev/null | awk '$2 ~ /^[0-9]+$/ { print $1 }')
  while read -r line; do
    set -- $line
    for name in "${@:4}"; do
      grep -qxF "$name" <<<"$owned" || { echo "$1 $2 $3 $name"; return 0; }
    done
  done < "$run/left-down"
  return 1
}
# What the station log says, read from its new complete lines only: the SECC's latest attempt
# line since its start, and whether the SECC has read the co-processor daemon's data since the
# later of their starts (the log daemon's registration of each program marks its start).
log_read=0 attempt_line="" secc_has_ican=0
read_log() {
  local LC_ALL=C size chunk rest line
  size=$(stat -L -c %s "$root/station.log" 2>/dev/null) || return 1
  [ "$size" -gt "$log_read" ] || return 0
  # (the "." keeps the last newline from the command substitution)
  chunk=$(tail -c +"$((log_read + 1))" "$root/station.log" | head -c "$((size - log_read))" | tr -d '\0'; echo .)
  chunk=${chunk%.}
  rest=${chunk##*$'\n'}
  while IFS= read -r line; do
    case "$line" in
      *"ApplicationID 'SECC' registered for PID"*) attempt_line="" secc_has_ican=0 ;;
      *"ApplicationID 'iCAN' registered for PID"*) secc_has_ican=0 ;;
      *"[cICanReader] iCan Data Initialized!"*) secc_has_ican=1 ;;
      *) attempt_line=$line ;;
    esac
  done < <(printf '%s' "${chunk%"$rest"}" |
    grep -aE "ApplicationID '(SECC|iCAN)' registered for PID|\[cICanReader\] iCan Data Initialized!|\[SCC\] (run, connectionAttemptFailedCounter|Waiting for PEV request for start or resume charging session|SLAC finished|.*Leaving run\(\))")
  log_read=$((size - ${#rest}))
}
secc_waiting() { [[ "$attempt_line" == *"Waiting for PEV request"* ]]; }
# The board allows high-level communication on the SECC's request: the request's bit (3) in the
# last station heartbeat (0x0F0) the board received, and the co-processor daemon's property of
# the board's answer (its heartbeat's bit), which the SECC follows.
hlc_allowed() {
  local heartbeat
  heartbeat=$(bytes station.sim.PowerBoard / station.sim.PowerBoard Received u 240) &&
    heartbeat=${heartbeat%% *} && [ $(( ${heartbeat:-0} & 8 )) -ne 0 ] &&
    [ "$(value de.Velmora.RPMessage /iCanController de.Velmora.RPMsg.iCan propIcanHlcAllowed)" = true ]
}
# Ready, or else what the station still lacks for a vehicle in "missing", said once it changes
# (in this shell: the station log's reader keeps its place). Where the OCPP daemon's link is
# not there the CSMS itself is asked (every 2 s): with the CSMS away no registration can come,
# and the wait ends for a remote start (told below), while a card's vehicle goes on without it.
missing="" said="" told_away=""
station_ready() {
  local name link
  missing=""
  # A daemon the run left down after its start limit never comes back: no wait for it.
  if name=$(left_down); then
    set -- $name
    echo "plug-in: the station cannot get ready: $4 has no owner on the bus, as its daemon $1 stays down" \
         "(the run left it so after $2 starts within $3 s; see $run/$1.out)" >&2
    exit 1
  fi
  read_log
  link=$(registration)
  if [ "$link" != ready ]; then
    if ! csms_answered; then
      [ $remote -eq 1 ] && return 0
      [ "$told_away" != "$csms_away" ] && echo "plug-in: $csms_away: the station cannot register there; waiting for the rest of the station (it decides on a card offline)"
      told_away=$csms_away link=ready
    fi
  fi
  if [ "$link" = unregistered ]; then
    missing="the OCPP daemon's registration at the CSMS since its latest start (its BootNotification accepted, then the connector's status or the CSMS's configuration)"
  elif [ "$link" = down ]; then
    missing="the OCPP daemon's connection to the CSMS (registered since its latest start; its link is down)"
  elif name=$(unowned_name); then
    missing="$name on the bus (its daemon is between restarts or starting)"
  elif [ $secc_has_ican -eq 0 ]; then
    missing="the SECC's reading of the co-processor daemon's data, once that daemon has initialised"
  elif ! secc_waiting; then
    missing="the SECC's wait for a vehicle (after its last session, with its modem keyed)"
  elif ! hlc_allowed; then
    missing="the board's leave for high-level communication, on the SECC's request"
  fi
  [ -z "$missing" ] && return 0
  [ "$missing" != "$said" ] && echo "plug-in: waiting for the station: $missing"
  said=$missing
  return 1
}
# The station log's line without the log's frame around the daemon's text.
secc_step() { local line=${attempt_line#*\[SCC\] }; echo "${line%]}"; }
if [ $no_wait -eq 0 ] && ! station_ready; then
  if ! wait_for 90 station_ready; then
    echo "plug-in: the station did not get ready within $((90 * scale)) s: it lacks $missing" >&2
    [ -n "$attempt_line" ] && echo "plug-in: the SECC's last step in station.log: $(secc_step)" >&2
    exit 1
  fi
  [ -z "$csms_away" ] && echo "plug-in: the station is ready"
fi
# The CSMS itself, before the vehicle comes: without it no remote start can come, and the
# vehicle is not plugged in for one. A card's vehicle goes on: a station without its link
# decides on the card offline; one whose link is still up (a CSMS stopped, or too busy to
# answer) goes on as online, and the end tells what it did with the card.
if ! csms_answered; then
  if [ $remote -eq 1 ]; then
    echo "plug-in: $csms_away: no remote start can come, no charge"
    exit 6
  fi
  if [ "$(registration)" = ready ]; then
    echo "plug-in: $csms_away, but the station's link to it is up: the station goes on as online (what it did with the card is told at the end)"
  elif [ "$told_away" != "$csms_away" ]; then
    echo "plug-in: $csms_away: the station decides on the card offline"
  fi
fi
register_from=$(register)
board RunScenario s plug-in || { echo "plug-in: the power-board simulator does not answer" >&2; exit 1; }
seen_plugged() { [ "$(value de.tolvik.SCC / de.tolvik.SCC ChargeState)" != 0 ]; }
wait_for 10 seen_plugged || echo "plug-in: the SECC did not see the vehicle" >&2
echo "plug-in: vehicle plugged in (control pilot B)"

# Authorization by identification means: a card at the reader, or the CSMS's remote start.
# The CSMS's call tells whether the start reached the station (see csms.js); one that did not,
# that the station rejected, or that the CSMS itself did not take, ends the plug-in at once: no
# vehicle waits for a charge that cannot come. The station has 10 s to answer and the CSMS 5 s
# more, well within the SECC's wait for the vehicle's SLAC (20 s from the plug).
started=1 result=0
if [ $remote -eq 1 ]; then
  if ocpp16; then
    call=RemoteStartTransaction params='{"connectorId":1,"idTag":"REMOTE0001"}'
  else
    call=RequestStartTransaction params='{"idToken":{"idToken":"REMOTE0001","type":"Central"},"remoteStartId":1,"evseId":1}'
  fi
  reply=$(node platform/npm/csms.js call CP0001 $call "$params" --timeout-s "$((10 * scale))" 2>&1)
  called=$?
  echo "plug-in: CSMS $call: $reply"
  if [ $called -eq 4 ]; then
    csms_away=${reply#csms: }
    echo "plug-in: the CSMS did not take the remote start: $csms_away" >&2
    started=0 result=6
  elif [ $called -eq 3 ]; then
    echo "plug-in: the remote start did not reach the station: $reply" >&2
    started=0 result=4
  elif [ $called -ne 0 ] || [ "$(jq -r '.status // empty' <<<"$reply" 2>/dev/null)" != Accepted ]; then
    echo "plug-in: the station did not accept the remote start: $reply" >&2
    started=0 result=5
  fi
  cause=3 token=""
else
  standin SetProperty ssv de.velmorakro.nfc nfcTagInfo s "$(tag_info true "$card")"
  echo "plug-in: card $card shown at the reader"
  ocpp=$(ocpp_service)
  permira_faked && bus call "$ocpp" / "$ocpp" methNewRFIDTagInfo s "$(tag_info true "$card")" >/dev/null
  cause=2 token=$card
fi
if [ $started -eq 1 ] && permira_faked; then
  if wait_for 30 charging_allowed; then
    publish_authorization true $cause "$token"
    echo "plug-in: authorized"
  else
    echo "plug-in: the OCPP daemon did not allow charging" >&2
  fi
fi

tty=0
[ -t 1 ] && tty=1
last=""
show_status() {  # show_status [NOTE]
  local line
  status_line "${1:-}"
  line=$status_text
  if [ $tty -eq 1 ]; then
    printf '\r%s\033[K' "$line"
  elif [ "$line" != "$last" ]; then
    echo "$line"
  fi
  last=$line
}
if [ $started -eq 0 ]; then
  :  # the vehicle is unplugged again below
elif [ $basic -eq 1 ]; then
  # A vehicle without ISO 15118 closes S2 once the pilot offers current without asking for
  # high-level communication (the station stops asking after its wait for SLAC), and opens it
  # after the charge: the station's heartbeat (0x0F0) with its HLC request (bit 3) clear, and its
  # pilot limit (0x210, L1 in 0.1 A) above 0.
  received() {  # received CAN-ID: the bytes the station last sent with that id
    bytes station.sim.PowerBoard / station.sim.PowerBoard Received u "$1"
  }
  echo "plug-in: no SLAC from this vehicle: the station waits for SLAC first (its SLAC timer runs 20 s)," \
       "then offers current by the pilot alone"
  plugged_at=$SECONDS
  offered() {
    local heartbeat limit
    heartbeat=$(received 240) && limit=$(received 528) || return 1
    set -- $heartbeat
    heartbeat=${1:-8}
    set -- $limit
    limit=$(( ${1:-0} + 256 * ${2:-0} ))
    [ $((heartbeat & 8)) -eq 0 ] && [ "$limit" -gt 0 ]
  }
  until offered; do
    if refused; then result=3; break; fi
    if [ $SECONDS -ge $((timeout_s * scale)) ]; then echo "plug-in: the station offered no current within $((timeout_s * scale)) s" >&2; result=1; break; fi
    # in steps of 5 s, so that a log gets a line each step
    show_status "no SLAC for $(( (SECONDS - plugged_at) / 5 * 5 )) s"
    sleep 0.5
  done
  if [ $result -eq 0 ]; then
    [ $tty -eq 1 ] && echo
    echo "plug-in: the pilot offers current; S2 closed (control pilot C)"
    sh platform/station/cp-state.sh C
    # The charge counts from its first current, as it would for a driver: a loaded station may
    # take a few seconds to close its relays.
    until_charging=$((SECONDS + 30 * scale))
    while [ $SECONDS -lt $until_charging ]; do
      show_status
      case $last in "plug-in: charging"*) break ;; esac
      sleep 0.5
    done
    until_stop=$((SECONDS + seconds))
    while [ $SECONDS -lt $until_stop ]; do show_status; sleep 0.5; done
    sh platform/station/cp-state.sh B
    [ $tty -eq 1 ] && echo
    echo "plug-in: S2 opened (control pilot B)"
  fi
else
  # SLAC by Debian's vehicle emulator, without the ten seconds it waits after its first key.
  pev -c > "$run/pev.ini" 2>/dev/null
  sed -i 's/^settle time = .*/settle time = 0/' "$run/pev.ini"
  : > "$run/pev.out"
  pev -i pev0 -p "$run/pev.ini" -v > "$run/pev.out" 2>&1 &
  pids+=($!)
  # pev prints the name of a message it received; "?" after it means it timed out waiting for it.
  matched() { grep -qE 'CM_SLAC_MATCH\.CNF$' "$run/pev.out"; }
  pev_ended() { ! running_child "${pids[0]}"; }
  if wait_for 60 eval 'matched || pev_ended' && matched; then
    echo "plug-in: SLAC matched (CM_SLAC_MATCH.CNF)"
  else
    echo "plug-in: no SLAC match; pev said:" >&2
    tail -n 20 "$run/pev.out" >&2
  fi

  extra=()
  [ $verbose -eq 1 ] && extra+=(--verbose)
  extra+=("${hostile[@]}")
  "$evsim" --iface pev0 "${tls[@]}" --charge-seconds "$seconds" --timeout-s "$((timeout_s * scale))" \
    --on-state "$src/platform/station/cp-state.sh" "${extra[@]}" > "$run/evsim.out" 2>&1 &
  ev=$!
  pids+=($ev)
  # Its status is taken with no fork of this shell between the look and the wait: bash keeps a
  # reaped child's status only until a later child of the shell gets its pid, and a busy
  # machine hands a freed pid out again within seconds. So each command below that starts a
  # process comes right after a look.
  ev_stat() {  # sets ev_state, ev_parent and ev_started from /proc; false once it is gone
    local fields
    read -r fields 2>/dev/null < "/proc/$ev/stat" || return 1
    # shellcheck disable=SC2086
    set -- ${fields##*) }
    ev_state=$1 ev_parent=$2 ev_started=${20}
  }
  ev_status="" ev_start=ended
  ev_stat && ev_start=$ev_started
  ev_ended() {  # true once evsim has ended, its status in ev_status
    [ -n "$ev_status" ] && return 0
    ev_stat && [ "$ev_parent" = "$$" ] && [ "$ev_started" = "$ev_start" ] && [ "$ev_state" != Z ] && return 1
    wait $ev
    ev_status=$?
  }
  shown=0
  while ! ev_ended; do
    if [ $verbose -eq 1 ]; then
      lines=$(wc -l < "$run/evsim.out")
      ev_ended || { [ "$lines" -gt "$shown" ] && sed -n "$((shown + 1)),${lines}p" "$run/evsim.out" && shown=$lines; }
    fi
    if ! ev_ended && refused; then ev_ended || kill -TERM $ev 2>/dev/null; ended_by_refusal=1; fi
    ev_ended || show_status
    ev_ended || sleep 0.5
  done
  result=$ev_status
  [ $tty -eq 1 ] && echo
  # A vehicle stopped for a refused card has no failure of its own to tell.
  [ -z "${ended_by_refusal:-}" ] && grep -aE '^evsim: ' "$run/evsim.out" | tail -n 3
  refused && result=3
fi

# A driver unplugs a moment after the vehicle stopped drawing current, and the meter samples
# once a second: the pilot goes to A only once the board draws nothing and the register has
# held still for longer than a sample, so that the session's last sample, which still counts
# the end of the charge, comes before the unplug that ends the transaction.
no_current() {
  bus call station.sim.PowerBoard / station.sim.PowerBoard Current 2>/dev/null | awk '{ exit !($2 == 0) }'
}
register_still() { local before; before=$(register); sleep 1.3; [ "$(register)" = "$before" ]; }
wait_for 10 eval 'no_current && register_still' ||
  echo "plug-in: the meter register still rose $((10 * scale)) s after the vehicle stopped" >&2
# Unplug: the pilot goes to A, the card leaves the reader, the authorization ends.
finish
board RunScenario s unplug
[ $remote -eq 0 ] && standin SetProperty ssv de.velmorakro.nfc nfcTagInfo s "$(tag_info false "")"
publish_authorization false 0 ""
# The SECC follows the EVSE state of the board's State_Charging message (once a second), not the
# 20 ms pilot message: the pilot stays at A until the co-processor daemon shows state A, so that
# a vehicle plugged in at once meets a station that saw this one leave.
unplug_seen() {
  case "$(value de.Velmora.RPMessage /iCanController de.Velmora.RPMsg.iCan propIcanStateEVSE)" in 0|1) ;; *) return 1 ;; esac
}
wait_for 5 unplug_seen || echo "plug-in: the co-processor daemon did not show the unplug (EVSE state A) within $((5 * scale)) s" >&2
# After a session without high-level communication (a refused card's, a basic one's) the SECC
# asks for it again once it has seen the unplug, and the board allows it with its next
# heartbeat, once a second: a vehicle plugged in before that is taken for one without ISO 15118
# and its SLAC is never answered. The pilot stays at A until the board allows it again.
secc_unplugged() { [ "$(value de.tolvik.SCC / de.tolvik.SCC ChargeState)" = 0 ]; }
if wait_for 5 secc_unplugged; then
  wait_for 5 hlc_allowed ||
    echo "plug-in: the board did not allow high-level communication again within $((5 * scale)) s" >&2
else
  echo "plug-in: the SECC did not show the unplug within $((5 * scale)) s" >&2
fi
echo "plug-in: vehicle unplugged"
# This session's transaction ends at the CSMS (none began for a refused card).
transaction_ended() {
  in_session '"eventType":"Ended"|"StopTransaction"' || ! in_session '"eventType":"Started"|"StartTransaction"'
}
wait_for 15 transaction_ended || echo "plug-in: the CSMS saw no end of this session's transaction within $((15 * scale)) s" >&2
# An OCPP daemon asks the CSMS to authorize an ISO 15118 vehicle by its MAC (EVCCID) when the
# MAC came before anything authorized the connector; the CSMS knows only cards.
mac=$(ip -br link show pev0 2>/dev/null | awk '{ print toupper($3) }')
if [ -n "$mac" ] && in_session " REFUSED $mac\$"; then
  echo "plug-in: the station also asked the CSMS to authorize the vehicle by its MAC $mac (REFUSED in csms.log, as that list has cards only)"
fi
status_line
echo "$status_text"
# A vehicle that met the station with no transaction at the CSMS: whether the CSMS was there.
# One that does not answer on a link that is still up is no offline station: it has the
# station's messages waiting.
offline="" silent="" decision=""
if [ $started -eq 1 ] && [ $result -ne 3 ] && { last_transaction; [ -z "$transaction" ]; }; then
  csms_answers
  if [ -n "$csms_away" ] && [ "$(registration)" = ready ]; then
    silent="$csms_away, on a link to the station that is up"
  elif [ -n "$csms_away" ]; then
    offline=$csms_away
  elif [ $station_connected -eq 0 ]; then
    offline="the station is not connected to the CSMS"
  fi
fi
[ -n "$offline" ] && [ $result -ne 0 ] && echo "plug-in: the station was offline: $offline"
[ -n "$silent" ] && echo "plug-in: $silent: what the station sent waits there for its answer"
# What the station did with the card, wherever the session did not simply charge online.
if [ $remote -eq 0 ] && [ $result -ne 3 ] && { [ $result -ne 0 ] || [ -n "$offline$silent" ]; }; then
  decision=$(card_decision)
  echo "plug-in: the card: ${decision:-the OCPP daemon logged no decision on it (see $root/station.log)}"
fi
case $result in
  0) if [ -n "$offline" ]; then
       echo "plug-in: session complete, charged offline: $offline (the station sends the transaction once it is back)"
     elif [ -n "$silent" ]; then
       echo "plug-in: session complete; the CSMS has not answered its transaction yet: $silent"
     else
       echo "plug-in: session complete; the CSMS log is $csms_log"
     fi ;;
  3) echo "plug-in: the CSMS refused the card $card (it is not in $root/csms-cards.txt): no charge" ;;
  4) echo "plug-in: the CSMS's remote start did not reach the station: no charge" ;;
  5) echo "plug-in: the station did not accept the CSMS's remote start: no charge" ;;
  6) echo "plug-in: $csms_away: no remote start can come, no charge" ;;
  *) if [ $basic -eq 1 ]; then
       echo "plug-in: the vehicle's session failed (exit $result); see $root/station.log (a vehicle without ISO 15118 runs no EV simulator)"
     else
       echo "plug-in: the vehicle's session failed (exit $result); see $run/evsim.out${decision:+, and for the card $root/station.log}"
     fi ;;
esac
[ $verbose -eq 1 ] && [ $basic -eq 0 ] && [ $started -eq 1 ] && { echo "--- pev"; cat "$run/pev.out"; }
exit $result
