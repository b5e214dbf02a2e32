#!/usr/bin/env bash
# The tree without its test suite, as a product build makes it: it configures with no test,
# compiles and links only what the product installs (no test support, no simulator), and
# installs every program of the station with the station's own shared libraries, which the
# installed programs find. Arguments: the source folder and the number of compile jobs. It
# compiles unoptimised: what it checks is the build, and on two cores it runs beside the suite.
set -euo pipefail
source_dir=$1
jobs=${2:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cmake -S "$source_dir" -B "$work/build" -G Ninja -Wno-dev -DSTATION_TESTS=OFF -DSTATION_OPTIMIZE=-O0 \
     -DCMAKE_INSTALL_PREFIX="$work/prefix" >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  echo "FAIL: the tree does not configure without tests"
  exit 1
fi
tests=$(ctest --test-dir "$work/build" -N | sed -n 's/^Total Tests: //p')
if [ "$tests" != 0 ]; then
  echo "FAIL: $tests tests configured without the suite"
  exit 1
fi
for folder in platform/testsupport platform/sim; do
  if [ -d "$work/build/$folder" ]; then
    echo "FAIL: the product build builds $folder"
    exit 1
  fi
done
if ! cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1; then
  # A step that failed with no word of its own (a compiler killed, a full disk) shows by the
  # lines that follow its command.
  grep -E -A6 'error|FAILED' "$work/build.log" | head -40
  df -h "$work" | tail -1
  echo "FAIL: the tree does not build without tests"
  exit 1
fi
if ! cmake --install "$work/build" >"$work/install.log" 2>&1; then
  tail -20 "$work/install.log"
  echo "FAIL: the product does not install"
  exit 1
fi
for program in Brannock Tessark Olvedo Murrik VaultKeeper Faultwarden Saltmarsh fieldBridge frostLine permira Calderan pellworth Vigilon logferry norrow_tool marrowtool; do
  binary="$work/prefix/bin/$program"
  if [ ! -x "$binary" ]; then
    echo "FAIL: $program is not installed"
    exit 1
  fi
  if missing=$(ldd "$binary" | grep 'not found'); then
    echo "FAIL: the installed $program does not find: $missing"
    exit 1
  fi
done
# The platform provides the TEE client library and the kernel's crypto: the product holds no
# stand-in of either, no tool of the suite and no fault switch.
if [ -n "$(find "$work/build" -name 'shipdevice' -type f)" ]; then
  echo "FAIL: the product build builds the suite's SHIP device"
  exit 1
fi
if ls "$work/prefix/lib" | grep -q '^libteec'; then
  echo "FAIL: the product installs a TEE client library"
  exit 1
fi
if switched=$(grep -rl STATION_KERNELCRYPTO_FAIL "$work/prefix"); then
  echo "FAIL: a fault switch is compiled into: $switched"
  exit 1
fi
# Without the platform's TEE client library the tool says so in one line and ends with its
# failure status; asking it for help needs no library at all.
set +e
"$work/prefix/bin/marrowtool" >"$work/marrowtool.out" 2>"$work/marrowtool.err"
status=$?
set -e
if [ "$status" != 1 ] || [ -s "$work/marrowtool.out" ] || [ "$(wc -l <"$work/marrowtool.err")" != 1 ] ||
   ! grep -q '^marrowtool: cannot open libteec\.so\.' "$work/marrowtool.err"; then
  echo "FAIL: marrowtool without the TEE client library ended with status $status and printed:"
  cat "$work/marrowtool.out" "$work/marrowtool.err"
  exit 1
fi
if ! "$work/prefix/bin/marrowtool" --help >"$work/marrowtool.out" 2>"$work/marrowtool.err" ||
   ! grep -q '^Usage: marrowtool$' "$work/marrowtool.out" || [ -s "$work/marrowtool.err" ]; then
  echo "FAIL: marrowtool --help without the TEE client library:"
  cat "$work/marrowtool.out" "$work/marrowtool.err"
  exit 1
fi
installed=$(ls "$work/prefix/bin" | wc -l)
echo "the tree builds without tests and installs its $installed programs"
