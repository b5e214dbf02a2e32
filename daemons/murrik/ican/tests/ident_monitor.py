#!/usr/bin/python3
"""A python-can node on the socketcand endpoint waiting for this board's identification.

Usage: ident_monitor.py PORT
Prints "ready" once connected, then "<id> <data hex>" for the first Ident_SW (0x200) and
Ident_HW (0x208) frames. Exit 0 when both came within 20 s, else 1 with the reason on stderr.
"""
import sys
import time

import can

WANTED = (0x200, 0x208)

bus = can.Bus(interface="socketcand", channel="can0", host="127.0.0.1", port=int(sys.argv[1]))
print("ready", flush=True)
seen = {}
end = time.monotonic() + 20
try:
    while len(seen) < len(WANTED) and time.monotonic() < end:
        m = bus.recv(timeout=1.0)
        if m is not None and m.arbitration_id in WANTED and m.arbitration_id not in seen:
            seen[m.arbitration_id] = bytes(m.data).hex()
            print("%x %s" % (m.arbitration_id, seen[m.arbitration_id]), flush=True)
finally:
    bus.shutdown()
if len(seen) < len(WANTED):
    print("missing %s" % [hex(i) for i in WANTED if i not in seen], file=sys.stderr)
    sys.exit(1)
