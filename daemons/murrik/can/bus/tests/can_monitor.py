#!/usr/bin/python3
"""A python-can node on the socketcand endpoint watching what this board sends.

Usage: can_monitor.py PORT
Checks: 0x230 HMI_SUPPORT every 100 ms with DLC 8; 0x0F0 HeartBeat every 1000 ms with DLC 8
and its counter (bits 0..2 of byte 0) advancing modulo 8; only the 14 own ids seen.
Exit 0 on success; the reason on stderr otherwise.
"""
import sys
import time

import can

OWN = {0x270, 0x0F0, 0x230, 0x208, 0x200, 0x251, 0x20A, 0x240, 0x210, 0x20B, 0x060, 0x061, 0x062, 0x063}


def fail(reason):
    print(reason, file=sys.stderr)
    sys.exit(1)


bus = can.Bus(interface="socketcand", channel="can0", host="127.0.0.1", port=int(sys.argv[1]))
stamps = {0x230: [], 0x0F0: []}
counters = []
end = time.monotonic() + 8
try:
    while len(stamps[0x0F0]) < 4 and time.monotonic() < end:
        m = bus.recv(timeout=1.0)
        if m is None:
            continue
        if m.arbitration_id not in OWN:
            fail("foreign id %x" % m.arbitration_id)
        if m.arbitration_id in stamps:
            if m.dlc != 8:
                fail("dlc %d of %x" % (m.dlc, m.arbitration_id))
            stamps[m.arbitration_id].append(time.monotonic())
            if m.arbitration_id == 0x0F0:
                counters.append(m.data[0] & 7)
finally:
    bus.shutdown()

for can_id, cycle in ((0x230, 0.100), (0x0F0, 1.000)):
    s = stamps[can_id]
    if len(s) < 3:
        fail("only %d frames of %x" % (len(s), can_id))
    mean = (s[-1] - s[0]) / (len(s) - 1)
    if abs(mean - cycle) > cycle * 0.2:
        fail("%x mean period %.3f s" % (can_id, mean))
    print("%x mean period %.1f ms" % (can_id, mean * 1000))
# The counter's timer and the frame's cycle run apart with the same period: a frame may carry
# the same value twice or skip one, but the counter never jumps further or stands still.
advances = [(b - a) % 8 for a, b in zip(counters, counters[1:])]
if any(d > 2 for d in advances) or sum(advances) < len(counters) - 2:
    fail("counter %s" % counters)
print("counters", counters)
