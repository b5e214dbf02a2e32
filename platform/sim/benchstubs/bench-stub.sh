#!/bin/sh
# Stand-in for the benchmark programs flash-bench and tinymembench, installed under their
# names. It refuses (exit 64) any command line but the one the self-test daemon uses, and
# otherwise answers as configured beside it:
#   <name>.calls          one line per call with the arguments (written here)
#   <name>.<job>.out      standard output for flash-bench's job (rndrd, rndwr), else <name>.out
#   <name>.early          standard output written before the delay (and before the rest)
#   <name>.code           exit code (default 0)
#   <name>.delay          seconds to wait before answering
echo "$*" >> "$0.calls"
name=${0##*/}
job=""
case "$name" in
flash-bench)
    [ $# -eq 8 ] && [ "$1" = "-f" ] && [ "$3" = "--size" ] && [ "$4" = "10M" ] && [ "$5" = "--range" ] \
        && [ "$6" = "10M" ] && [ "$7" = "-j" ] || { echo "flash-bench: unexpected arguments: $*" >&2; exit 64; }
    case "$8" in rndrd|rndwr) job=$8 ;; *) echo "flash-bench: unknown job $8" >&2; exit 64 ;; esac
    ;;
tinymembench)
    [ $# -eq 3 ] && [ "$1" = "--libc-tests" ] && [ "$2" = "1" ] && [ "$3" = "-j" ] \
        || { echo "tinymembench: unexpected arguments: $*" >&2; exit 64; }
    ;;
*)
    echo "bench-stub: installed under an unknown name $name" >&2
    exit 64
    ;;
esac
[ -f "$0.early" ] && cat "$0.early"
if [ -f "$0.delay" ]; then
    read -r delay < "$0.delay"
    sleep "$delay"
fi
if [ -n "$job" ] && [ -f "$0.$job.out" ]; then
    cat "$0.$job.out"
elif [ -f "$0.out" ]; then
    cat "$0.out"
fi
code=0
[ -f "$0.code" ] && read -r code < "$0.code"
exit "${code:-0}"
