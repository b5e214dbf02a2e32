#!/usr/bin/env bash
# Bounded fuzz run: seeds are the reference vectors' streams, written into a fresh corpus
# directory in the build tree (the vectors stay where they are).
set -euo pipefail
fuzzer=$1 vectors=$2 work=$3 runs=${4:-1000000}
# STATION_VECTORS_DIR, when set, holds the vectors instead of the default folder.
[ -n "${STATION_VECTORS_DIR:-}" ] && vectors="$STATION_VECTORS_DIR/$(basename "$vectors")"
[ -f "$vectors" ] || {
  echo "reference vectors missing: $vectors (set STATION_VECTORS_DIR to the folder holding exi-iso15118-2.json)" >&2
  exit 1
}
rm -rf "$work" && mkdir -p "$work/corpus"
python3 - "$vectors" "$work/corpus" <<'PY'
import json, sys, pathlib
data = json.load(open(sys.argv[1]))
out = pathlib.Path(sys.argv[2])
streams = [v["exi_hex"] for v in data["vectors"]] + [f["exi_hex"] for f in data.get("fragment_vectors", [])]
for i, hexstr in enumerate(streams):
    (out / f"vector-{i:02d}").write_bytes(bytes.fromhex(hexstr))
PY
cd "$work"
exec "$fuzzer" -runs="$runs" -max_len=2048 -timeout=10 -print_final_stats=1 corpus
