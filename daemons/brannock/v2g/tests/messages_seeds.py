#!/usr/bin/env python3
"""Seeds of the message handlers' fuzz target: messages_seeds.py VECTORS OUTDIR. Each seed is
a V2GTP stream of the captured AC session's requests, from the handshake up to the n-th."""
import json, pathlib, sys

vectors = json.load(open(sys.argv[1]))
out = pathlib.Path(sys.argv[2])
out.mkdir(parents=True, exist_ok=True)

def framed(text):
    payload = bytes.fromhex(text)
    return bytes([1, 0xFE, 0x80, 0x01]) + len(payload).to_bytes(4, "big") + payload

requests = [v["exi_hex"] for v in vectors["vectors"]
            if v["capture"] == "ISO-2_AC_DS5366" and v["direction"] == "EV->EVSE"]
for n in range(1, len(requests) + 1):
    (out / f"session-{n:02d}").write_bytes(b"".join(framed(r) for r in requests[:n]))
(out / "stamp").write_text("")
