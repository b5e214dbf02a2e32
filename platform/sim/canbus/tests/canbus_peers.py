#!/usr/bin/env python3
"""Independent CAN nodes on the bus's socketcand endpoint.

Usage: canbus_peers.py PORT
1. A python-can listener checks the broadcast-manager job the test started (0x0F0, 30 ms,
   first byte 0x18): at least 5 frames, right contents, cycle times near 30 ms.
2. scapy's ISOTPSoftSocket over python-can sends a 200-byte PDU to (0x250, 0x251) and
   expects the 300-byte answer.
Exit 0 on success; a reason on stderr otherwise.
"""
import os
import sys
import time

import can
from scapy.contrib.cansocket_python_can import PythonCANSocket
from scapy.contrib.isotp import ISOTP, ISOTPSoftSocket


def pattern(size, seed):
    return bytes((seed + i * 7) & 0xFF for i in range(size))


def fail(reason):
    print(reason, file=sys.stderr)
    sys.exit(1)


def check_cycles(port):
    bus = can.Bus(interface="socketcand", channel="can0", host="127.0.0.1", port=port)
    try:
        stamps = []
        end = time.monotonic() + 5
        while len(stamps) < 5 and time.monotonic() < end:
            message = bus.recv(timeout=1.0)
            if message is None or message.arbitration_id != 0x0F0:
                continue
            if message.dlc != 2 or message.data[0] != 0x18:
                fail("cyclic frame content %s" % message)
            stamps.append(time.monotonic())
        if len(stamps) < 5:
            fail("only %d cyclic frames" % len(stamps))
        periods = [b - a for a, b in zip(stamps, stamps[1:])]
        mean = sum(periods) / len(periods)
        if not 0.015 < mean < 0.060:
            fail("mean period %.3f s" % mean)
        print("cycles: mean period %.1f ms" % (mean * 1000))
    finally:
        bus.shutdown()


def exchange(port):
    can_socket = PythonCANSocket(interface="socketcand", channel="can0", host="127.0.0.1", port=port)
    scale = max(1, int(os.environ.get("STATION_TIMEOUT_SCALE", "1")))
    try:
        with ISOTPSoftSocket(can_socket, tx_id=0x250, rx_id=0x251, bs=0) as tester:
            # The soft socket drops a transfer whose frames it takes later than its time-outs
            # (a second each), which a starved interpreter on a loaded machine makes happen:
            # wider ones here, and a tester that asks again. One flow control for the whole
            # answer (block size 0): the bus waits a second at most for each one.
            tester.impl.fc_timeout = tester.impl.cf_timeout = 5 * scale
            answer = None
            for attempt in range(3):
                answer = tester.sr1(ISOTP(pattern(200, 1)), timeout=10 * scale, verbose=False)
                if answer is not None:
                    break
                print("isotp: no answer to request %d" % (attempt + 1), file=sys.stderr)
            if answer is None:
                fail("no ISO-TP answer")
            if bytes(answer.data) != pattern(300, 9):
                fail("answer of %d bytes differs" % len(answer.data))
            print("isotp: 200 bytes out, 300 bytes back")
    finally:
        can_socket.close()


def main():
    port = int(sys.argv[1])
    check_cycles(port)
    exchange(port)


if __name__ == "__main__":
    main()
