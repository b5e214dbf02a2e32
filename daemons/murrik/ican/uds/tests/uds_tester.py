#!/usr/bin/python3
"""An independent UDS tester: scapy's UDS layer over its ISO-TP soft socket on python-can's
socketcand bus; requests leave on 0x250, answers arrive on 0x251.

Usage: uds_tester.py PORT
Prints "ready" once connected. Each stdin line is a request in hexadecimal; every answer is
printed as "answer <hex> <UDS summary>". Ends when stdin closes or after 120 s.
"""
import os
import select
import sys
import time

from scapy.config import conf

conf.contribs["CANSocket"] = {"use-python-can": True}
from scapy.contrib.automotive.uds import UDS  # noqa: E402
from scapy.contrib.cansocket_python_can import PythonCANSocket  # noqa: E402
from scapy.contrib.isotp import ISOTPSoftSocket  # noqa: E402

port = int(sys.argv[1])
can_socket = PythonCANSocket(interface="socketcand", channel="can0", host="127.0.0.1", port=port)
tester = ISOTPSoftSocket(can_socket, tx_id=0x250, rx_id=0x251, basecls=UDS)
# The soft socket drops a transfer whose frames it takes later than its time-outs (a second
# each), which a starved interpreter on a loaded machine makes happen.
scale = max(1, int(os.environ.get("STATION_TIMEOUT_SCALE", "1")))
tester.impl.fc_timeout = tester.impl.cf_timeout = 5 * scale
print("ready", flush=True)
end = time.monotonic() + 120
try:
    while time.monotonic() < end:
        if select.select([sys.stdin], [], [], 0)[0]:
            line = sys.stdin.readline()
            if not line:
                break
            tester.send(UDS(bytes.fromhex(line.strip())))
        for ready in ISOTPSoftSocket.select([tester], 0.01):
            answer = ready.recv()
            if answer is not None:
                print("answer %s %s" % (bytes(answer).hex(), answer.summary()), flush=True)
finally:
    tester.close()
    can_socket.close()
