#!/usr/bin/env python3
"""Seeds of the fuzz targets, taken from the reference vectors: seeds.py VECTORS OUTDIR.
Writes exi/ (V2GTP payloads and the signed fragment), der/ (certificates of the captured
contract chain) and base64/ (their Base64 texts and the fragment's digest)."""
import base64, json, pathlib, re, sys

vectors = json.load(open(sys.argv[1]))
out = pathlib.Path(sys.argv[2])
for kind in ("exi", "der", "base64"):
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
(out / "stamp").write_text("seeds\n")
