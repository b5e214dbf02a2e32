#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test the station.
# apt-get runs only when a package is missing; npm test peers come from the lockfile.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev nlohmann-json3-dev
  libssl-dev zlib1g-dev liblmdb-dev lmdb-utils libsqlite3-dev sqlite3 libcurl4-openssl-dev
  libmosquitto-dev mosquitto mosquitto-clients libcrypto++-dev libsystemd-dev libqhttpengine-dev
  libdlt-dev dlt-daemon dlt-tools
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev lld
  dbus-daemon dbus-bin libglib2.0-bin systemd softhsm2 libengine-pkcs11-openssl opensc libp11-kit-dev mbpoll
  faketime memtester tzdata
  iproute2 util-linux procps curl jq nodejs npm python3-websockets socat tcpdump libvalijson-dev
  nginx-core chromium wrk python3-pyftpdlib python3-openssl python3-cryptography openssl
  gnutls-bin python3-can python3-scapy can-utils python3-canmatrix plc-utils plc-utils-extra
  libyaml-cpp-dev libmodbus-dev python3-pymodbus python3-serial-asyncio
  libavahi-client-dev avahi-daemon avahi-utils python3-zeroconf
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    # npm and nodejs may come from outside Debian's packages; a working binary is enough.
    if { [ "$p" = nodejs ] && command -v node >/dev/null; } || { [ "$p" = npm ] && command -v npm >/dev/null; }; then
      continue
    fi
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm ci again whenever the lockfile changed since the last install.
lock=platform/npm/package-lock.json stamp=platform/npm/node_modules/.station-lock
if [ -f "$lock" ] && ! cmp -s "$lock" "$stamp"; then
  echo "deps: installing npm test peers"
  (cd platform/npm && npm ci --no-audit --no-fund --loglevel=error) && cp "$lock" "$stamp"
fi
