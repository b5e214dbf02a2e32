#!/usr/bin/env bash
# The tree without its test suite, as a product build makes it: it configures, its build graph
# is complete, it has no test, and it installs every program of the station. The graph is
# checked, not built: the suite's own build compiles the same code.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cmake -S "$source_dir" -B "$work/build" -G Ninja -Wno-dev -DSTATION_TESTS=OFF \
     -DCMAKE_INSTALL_PREFIX="$work/prefix" >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  echo "FAIL: the tree does not configure without tests"
  exit 1
fi
if ! ninja -C "$work/build" -n all >"$work/graph.log" 2>&1; then
  tail -20 "$work/graph.log"
  echo "FAIL: the build graph without tests is incomplete"
  exit 1
fi
tests=$(ctest --test-dir "$work/build" -N | sed -n 's/^Total Tests: //p')
if [ "$tests" != 0 ]; then
  echo "FAIL: $tests tests configured without the suite"
  exit 1
fi
for program in Brannock Tessark Olvedo Murrik VaultKeeper Faultwarden Saltmarsh fieldBridge frostLine permira Calderan pellworth Vigilon logferry norrow_tool marrowtool; do
  if ! grep -rqF --include=cmake_install.cmake "/$program\"" "$work/build"; then
    echo "FAIL: $program is not installed"
    exit 1
  fi
done
if ! grep -qF 'file(GET_RUNTIME_DEPENDENCIES' "$work/build/cmake_install.cmake"; then
  echo "FAIL: the programs' own shared libraries are not installed"
  exit 1
fi
echo "the tree configures without tests and installs its programs"
