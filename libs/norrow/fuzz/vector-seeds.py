#!/usr/bin/env python3
"""Writes the reference vectors' EXI streams as seed files: vector-seeds.py VECTORS OUTDIR.
The vectors stay where they are; OUTDIR is made anew."""
import json
import os
import pathlib
import shutil
import sys

vectors, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
# STATION_VECTORS_DIR, when set, holds the vectors instead of the default folder.
if os.environ.get("STATION_VECTORS_DIR"):
    vectors = pathlib.Path(os.environ["STATION_VECTORS_DIR"]) / vectors.name
if not vectors.is_file():
    sys.exit(f"reference vectors missing: {vectors} (set STATION_VECTORS_DIR to the folder holding {vectors.name})")
data = json.loads(vectors.read_text())
streams = [v["exi_hex"] for v in data["vectors"]] + [f["exi_hex"] for f in data.get("fragment_vectors", [])]
shutil.rmtree(out, ignore_errors=True)
out.mkdir(parents=True)
for i, hexstr in enumerate(streams):
    (out / f"vector-{i:02d}").write_bytes(bytes.fromhex(hexstr))
print(f"{len(streams)} seeds in {out}")
