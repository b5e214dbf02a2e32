#!/usr/bin/env python3
"""reaper.py COMMAND...

Runs COMMAND as the subreaper of everything it starts: a process whose parent ends becomes
ours instead of init's. Once COMMAND has ended, each process still left is named on stderr
("reaper: left behind: ...") and ended with SIGKILL. The exit status is COMMAND's.
"""
import ctypes
import os
import signal
import sys

PR_SET_CHILD_SUBREAPER = 36


def children():
    """This process's children, with their command lines."""
    found = []
    me = str(os.getpid())
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                command = cmdline.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except (OSError, IndexError):
            continue
        if fields[1] == me and fields[0] != "Z":
            found.append((int(entry), command))
    return found


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("reaper: cannot become a subreaper: " + os.strerror(ctypes.get_errno()))
    # Signals that end the command end it alone; we stay to clean up after it.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda *_: None)
    command = os.fork()
    if command == 0:
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, signal.SIG_DFL)
        try:
            os.execvp(sys.argv[1], sys.argv[1:])
        finally:
            os._exit(127)
    status = 1
    while True:  # the orphans that end meanwhile are reaped too
        try:
            pid, raw = os.waitpid(-1, 0)
        except ChildProcessError:
            break
        except InterruptedError:
            continue
        if pid == command:
            status = os.waitstatus_to_exitcode(raw)
            status = 128 - status if status < 0 else status
            break
    # Ending one may hand its own children to us: until none is left.
    for _ in range(50):
        left = children()
        if not left:
            break
        for pid, line in left:
            print(f"reaper: left behind: pid {pid}: {line}", file=sys.stderr, flush=True)
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for pid, _ in left:
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass
    sys.exit(status)


if __name__ == "__main__":
    main()
