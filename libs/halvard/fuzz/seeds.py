#!/usr/bin/env python3
"""Seeds of the fuzz targets, taken from the reference vectors: seeds.py VECTORS OUTDIR.
Writes exi/ (V2GTP payloads and the signed fragment), der/ (certificates of the captured
contract chain) and base64/ (their Base64 texts and the fragment's digest)."""
import base64, json, pathlib, re, sys

vectors = json.load(open(sys.argv[1]))
out = pathlib.Path(sys.argv[2])
for kind in ("exi", "der", "base64", "entity"):
    (out / kind).mkdir(parents=True, exist_ok=True)

streams = [v["exi_hex"] for v in vectors["vectors"]] + [f["exi_hex"] for f in vectors.get("fragment_vectors", [])]
for i, text in enumerate(streams):
    (out / "exi" / f"stream-{i:02d}").write_bytes(bytes.fromhex(text))

texts = []
for v in vectors["vectors"]:
    texts += re.findall(r"<ns\d:Certificate>([^<]+)</ns\d:Certificate>", v["xml"])
texts += [f["sha256_base64_of_exi"] for f in vectors.get("fragment_vectors", [])]
for i, text in enumerate(texts):
    (out / "base64" / f"text-{i:02d}").write_text(text)
    # A path for the lookup in front of each certificate: the public key's.
    (out / "der" / f"cert-{i:02d}").write_bytes(bytes([4, 1, 1, 7, 2]) + base64.b64decode(text))
# Entity seeds: a chunk-size byte, then V2GTP messages; one seed per captured request and one
# with every request of a session back to back.
def framed(text, kind=0x8001):
    payload = bytes.fromhex(text)
    return bytes([1, 0xFE, kind >> 8, kind & 0xFF]) + len(payload).to_bytes(4, "big") + payload

sessions = {}
for i, v in enumerate(vectors["vectors"]):
    if v["direction"] != "EV->EVSE":
        continue
    (out / "entity" / f"request-{i:02d}").write_bytes(bytes([0]) + framed(v["exi_hex"]))
    sessions.setdefault(v["capture"], b"")
    sessions[v["capture"]] += framed(v["exi_hex"])
for i, stream in enumerate(sessions.values()):
    (out / "entity" / f"session-{i:02d}").write_bytes(bytes([0]) + stream)
    (out / "entity" / f"session-split-{i:02d}").write_bytes(bytes([1]) + stream)
for i, f in enumerate(vectors.get("sdp_frames", [])):
    if f["kind"] == "SDP request":
        (out / "entity" / f"sdp-{i:02d}").write_bytes(bytes([0x80]) + bytes.fromhex(f["v2gtp_hex"]))
(out / "stamp").write_text("seeds\n")
