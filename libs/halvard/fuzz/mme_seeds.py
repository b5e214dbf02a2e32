#!/usr/bin/env python3
"""Seeds of the management-message fuzz target: one well-formed MME per message type."""
import os
import sys

LAYOUTS = {0x6008: 41, 0x6009: 14, 0x601D: 1, 0x6064: 11, 0x6065: 26, 0x606A: 19, 0x606F: 51,
           0x6076: 52, 0x6078: 3, 0x6079: 3, 0x607C: 66, 0x607D: 90, 0xA050: 43, 0xA051: 43,
           0xA0B8: 3, 0xA0B9: 5}

# Messages of plc-utils' pev (its template settings) against the station, captured on the bridge.
CAPTURED = {
    0x6008: "010860000001aaaaaaaa000000000400000000b0f2e695666b030150d3e4933f855b7040784df815aa8db7000000",
    0x6064: "01646000000000daa666aa684b000100000000000000000000000000000000000000000000000000000000000000",
    0x606A: "016a60000000000a0601daa666aa684bdaa666aa684b000100000000000000000000000000000000000000000000",
    0x6076: "01766000000000000000000000000000000000000000000009daa666aa684b00010000000000000000000000000000000000",
    0x606F: "016f6000000000daa666aa684bdaa666aa684b00010000000000000000000000000000000000000000000000000000000000000000000000",
    0x607C: "017c60000000003e000000000000000000000000000000000000daa666aa684b000000000000000000000000000000000002000000005edaa666aa684b00010000000000000000",
}
# The handler target's flags of each captured message, as in the scripted run below.
CAPTURED_FLAGS = {0x6008: 0x01, 0x6064: 0x01, 0x606A: 0x01, 0x6076: 0x01, 0x606F: 0x05, 0x607C: 0x05}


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
    seeds.update({f"pev-{t:04x}": bytes.fromhex(h) for t, h in CAPTURED.items()})
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    write_run(os.path.join(out, "handler"))
    open(os.path.join(out, "stamp"), "w").close()


def record(mme, flags):
    return bytes([len(mme), flags]) + mme


def write_run(out):
    """One vehicle's whole run as records of the handler target (vehicle 1, RunID ...01)."""
    os.makedirs(out, exist_ok=True)
    run = bytes(7) + bytes([1])
    pev = bytes([0x02, 0xEE, 0, 0, 0, 1])
    own = bytes([0x02, 0, 0, 0, 0, 1])
    frames = [record(header(0x6064) + bytes(2) + run + bytes(1), 0x01),
              record(header(0x606A) + bytes([0, 0, 10, 6, 1]) + bytes(6) + run, 0x01)]
    for cnt in range(9, -1, -1):
        frames.append(record(header(0x6076) + bytes(19)[:2] + bytes(17) + bytes([cnt]) + run + bytes(24), 0x01))
    for _ in range(10):
        frames.append(record(header(0x6086) + pev + bytes([58, 0]) + bytes([20] * 58), 0x09))
    frames.append(record(header(0x606F) + bytes(2) + pev + run + bytes(35), 0x05))
    frames.append(record(header(0x6078) + bytes([0, 0, 1]), 0x05))
    frames.append(record(header(0x6078) + bytes([0, 3, 1]), 0x45 | 0x18))
    frames.append(record(header(0x607C) + bytes([0, 0, 0x3E, 0]) + bytes(17) + pev + bytes(17) + own + run + bytes(8),
                         0x05))
    frames.append(record(header(0xA0B9) + bytes([0x00, 0xB0, 0x52, 0, 1]), 0x81))
    with open(os.path.join(out, "run"), "wb") as f:
        f.write(bytes([1]) + b"".join(frames))
    captured = [record(bytes.fromhex(CAPTURED[t]), CAPTURED_FLAGS[t]) for t in (0x6064, 0x606A)]
    captured += [record(bytes.fromhex(CAPTURED[0x6076]), 0x01)] * 10
    captured += [record(bytes.fromhex(CAPTURED[t]), CAPTURED_FLAGS[t]) for t in (0x606F, 0x607C)]
    with open(os.path.join(out, "pev-run"), "wb") as f:
        f.write(bytes([1]) + b"".join(captured))


if __name__ == "__main__":
    main(sys.argv[1])
