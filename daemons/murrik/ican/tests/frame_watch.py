#!/usr/bin/python3
"""A python-can node on the socketcand endpoint printing this board's frames of some ids.

Usage: frame_watch.py PORT ID [ID ...]   (ids in hexadecimal)
Prints "ready" once connected, then "<id> <data hex>" for every frame with a wanted id whose
data differs from the last one printed for that id. Ends after 60 s or when stdin closes.
"""
import select
import sys
import time

import can

port = int(sys.argv[1])
wanted = {int(a, 16) for a in sys.argv[2:]}
bus = can.Bus(interface="socketcand", channel="can0", host="127.0.0.1", port=port)
print("ready", flush=True)
last = {}
end = time.monotonic() + 60
try:
    while time.monotonic() < end:
        if select.select([sys.stdin], [], [], 0)[0] and not sys.stdin.readline():
            break
        m = bus.recv(timeout=0.2)
        if m is None or m.arbitration_id not in wanted:
            continue
        data = bytes(m.data).hex()
        if last.get(m.arbitration_id) != data:
            last[m.arbitration_id] = data
            print("%x %s" % (m.arbitration_id, data), flush=True)
finally:
    bus.shutdown()
