#!/bin/sh
# Runs a test binary in a network namespace of its own with loopback up, so tests that bind
# fixed ports never collide when ctest runs them in parallel.
exec unshare -rn sh -c 'ip link set lo up && exec "$@"' netns-run "$@"
