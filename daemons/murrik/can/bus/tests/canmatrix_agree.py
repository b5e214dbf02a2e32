#!/usr/bin/python3
"""Checks packed frames against canmatrix: argv DBC file, cases file (lines: id hex-data
S<n>=value ...). Decoding the data and encoding the values must both agree bit for bit."""
import sys

import canmatrix.formats

db = canmatrix.formats.loadp_flat(sys.argv[1])
failures = 0
count = 0
for line in open(sys.argv[2]):
    words = line.split()
    can_id, data = int(words[0], 16), bytes.fromhex(words[1])
    values = {k: int(v) for k, v in (w.split("=") for w in words[2:])}
    frame = db.frame_by_id(canmatrix.ArbitrationId(can_id))
    decoded = frame.decode(data)
    for name, value in values.items():
        count += 1
        raw = int(decoded[name].raw_value)
        if raw != value:
            failures += 1
            print("decode", hex(can_id), name, raw, "!=", value)
    encoded = bytes(frame.encode(values))
    if encoded != data:
        failures += 1
        print("encode", hex(can_id), encoded.hex(), "!=", data.hex())
print("signals compared", count, "failures", failures)
sys.exit(1 if failures or count == 0 else 0)
