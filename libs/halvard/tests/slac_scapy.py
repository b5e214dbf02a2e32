#!/usr/bin/env python3
"""Scripted vehicle frames for the station's SLAC side, built with scapy's HomePlug GP layers.

usage: slac_scapy.py INTERFACE STATION_MAC negative|parm-only
"""
import sys

from scapy.all import Ether, raw, sendp
from scapy.contrib.homeplugav import HomePlugAV
from scapy.contrib.homepluggp import CM_ATTEN_CHAR_RSP, CM_SLAC_MATCH_REQ, CM_SLAC_PARM_REQ, SLAC_varfield

PEV = "02:ee:00:00:00:07"
RUN = bytes([7] * 8)


def mme(dst, mmtype, body):
    return Ether(dst=dst, src=PEV, type=0x88E1) / HomePlugAV(version=1, HPtype=mmtype) / body


def main(interface, station, mode):
    frames = []
    if mode == "negative":
        match = raw(mme(station, 0x607C, CM_SLAC_MATCH_REQ(VariableField=SLAC_varfield(RunID=RUN))))
        frames.append(match[:40])                                             # truncated
        profile = raw(mme(station, 0x6086, CM_SLAC_PARM_REQ()))[:19]
        frames.append(profile + bytes.fromhex(PEV.replace(":", "")) + bytes([200, 0]) + bytes(10))  # count
        frames.append(mme(station, 0x6064, CM_SLAC_PARM_REQ(SecurityType=1, RunID=RUN)))  # wrong security
        frames.append(raw(mme(station, 0x6100, CM_SLAC_PARM_REQ(RunID=RUN))))  # unknown type
        frames.append(mme("ff:ff:ff:ff:ff:ff", 0x606F, CM_ATTEN_CHAR_RSP(RunID=RUN)))  # broadcast RSP
        frames.append(mme(station, 0x607C, CM_SLAC_MATCH_REQ(VariableField=SLAC_varfield(RunID=bytes([9] * 8)))))  # foreign RunID
    else:
        frames.append(mme(station, 0x6064, CM_SLAC_PARM_REQ(RunID=RUN)))
    for frame in frames:
        # Padded to the Ethernet minimum as a network card does.
        sendp(Ether(raw(frame).ljust(60, b"\0")), iface=interface, verbose=False)


if __name__ == "__main__":
    main(*sys.argv[1:4])
