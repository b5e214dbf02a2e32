#!/usr/bin/env python3
"""Seeds of the management-message fuzz target: one well-formed MME per message type."""
import os
import sys

LAYOUTS = {0x6008: 41, 0x6009: 14, 0x601D: 1, 0x6064: 11, 0x6065: 26, 0x606A: 19, 0x606F: 51,
           0x6076: 52, 0x6078: 3, 0x6079: 3, 0x607C: 66, 0x607D: 90, 0xA050: 43, 0xA051: 43,
           0xA0B8: 3, 0xA0B9: 5}


def header(mmtype):
    if mmtype & 0xF000 == 0xA000:
        return bytes([0x00, mmtype & 0xFF, mmtype >> 8])
    return bytes([0x01, mmtype & 0xFF, mmtype >> 8, 0, 0])


def main(out):
    os.makedirs(out, exist_ok=True)
    seeds = {f"{t:04x}": header(t) + bytes(range(n)) for t, n in LAYOUTS.items()}
    seeds["601c"] = header(0x601C) + bytes([5, 0]) + bytes([0x0F, 0xA5, 0x30])
    seeds["606e"] = header(0x606E) + bytes(51) + bytes([10, 58]) + bytes(range(58))
    seeds["6086"] = header(0x6086) + bytes(6) + bytes([58, 0]) + bytes(range(58))
    seeds["a14e"] = header(0xA14E) + bytes([0x00, 0xB0, 0x52]) + bytes(6) + bytes([58, 0]) + bytes(8) + bytes(range(58))
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    open(os.path.join(out, "stamp"), "w").close()


if __name__ == "__main__":
    main(sys.argv[1])
