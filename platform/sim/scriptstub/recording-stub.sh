#!/bin/sh
# Stand-in for a platform script, installed under the script's own name. Beside it:
#   <name>.calls   one line per call with the arguments (written here)
#   <name>.out     printed to standard output, if present
#   <name>.err     printed to standard error, if present
#   <name>.code    exit code (default 0)
#   <name>.mode    "crash" ends by SIGSEGV, "hang" waits (at most a minute) until <name>.release exists
echo "$*" >> "$0.calls"
[ -f "$0.out" ] && cat "$0.out"
[ -f "$0.err" ] && cat "$0.err" >&2
mode=$(cat "$0.mode" 2>/dev/null)
if [ "$mode" = "crash" ]; then
    kill -SEGV $$
fi
if [ "$mode" = "hang" ]; then
    i=0
    while [ ! -f "$0.release" ] && [ $i -lt 1200 ]; do
        sleep 0.05
        i=$((i + 1))
    done
fi
code=0
[ -f "$0.code" ] && code=$(head -n 1 "$0.code")
exit "${code:-0}"
