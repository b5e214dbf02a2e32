#!/usr/bin/env python3
"""Writes evsim's fuzz seeds from the reference vectors: seeds.py VECTORS OUTDIR.

Each seed starts with the mode byte of the fuzz target: 0 an SDP response, 1 and 2 the
responses of the captured AC session as V2GTP frames (2 from the session setup on), 3 one
response alone."""
import json
import os
import sys


def frame(payload, kind=0x8001):
    return bytes([1, 0xFE, kind >> 8, kind & 0xFF]) + len(payload).to_bytes(4, "big") + payload


def main():
    vectors, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with open(vectors) as f:
        data = json.load(f)
    seeds = {}
    for i, f in enumerate(data.get("sdp_frames", [])):
        if f.get("kind") == "SDP response":
            seeds["sdp-%d" % i] = b"\x00" + bytes.fromhex(f["v2gtp_hex"])
    responses = [v for v in data["vectors"] if v["capture"] == "ISO-2_AC_DS5366" and v["direction"] == "EVSE->EV"]
    whole = b"".join(frame(bytes.fromhex(v["exi_hex"])) for v in responses)
    seeds["session"] = b"\x01" + whole
    seeds["session-setup-on"] = b"\x02" + b"".join(
        frame(bytes.fromhex(v["exi_hex"])) for v in responses if v["message"] != "supportedAppProtocolRes")
    for i, v in enumerate(data["vectors"]):
        if v["direction"] == "EVSE->EV":
            seeds["response-%d" % i] = b"\x03" + bytes.fromhex(v["exi_hex"])
    for name, content in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)
    open(os.path.join(out, "stamp"), "w").close()


if __name__ == "__main__":
    main()
