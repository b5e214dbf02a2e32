#!/usr/bin/env python3
"""Tells which benchmark rows could not catch a slowdown: the headroom of each row's target
over its figure, from one or more runs.

Usage: scripts/bench-headroom.py LOG [LOG...] [--all] [--limit 1.5]

Each LOG is CTest's Testing/Temporary/LastTest.log of a run with the bench label, or the output
of scripts/bench.sh. A row is a line "<text> = <figure> (target <target>) ... met|missed"; the
same row in several runs is matched by its test and the text before " = ". The figure is the
median over the runs, the spread its highest over its lowest. A row whose target lies more than
the limit above its median cannot catch a slowdown of that size unless its text says "bound"
(a limit a protocol or the station's own design sets, not a measured figure). Rows whose spread is
above their headroom are listed too: they miss now and then on a quiet machine. Exit status 1
when more than --allowed rows (10) lack headroom.
"""
import argparse
import re
import statistics
import sys

ANSI = re.compile(r"\x1b\[[0-9;]*m")
TEST = re.compile(r"^(?:\d+/\d+ Testing: (?P<ctest>\S+)|=== (?P<bench>\S+))\s*$")
# "<name> = <figure>[ unit] (target <t>)", "<name>: <figure> unit (target at most <t>)", with
# other figures in the parentheses before the target; growth rows ("A KiB -> B KiB") and counts
# that must stay 0 have no headroom to speak of and are left out.
ROW = re.compile(r"^(?P<name>.*?)\s*[=:]\s*(?P<figure>[0-9][0-9.,]*)\s*(?:[a-zA-Z%]+\s*)?(?:at most\s*)?"
                 r"\((?:[^()]*?,\s*)?target (?:at most |within |< ?|\+)?(?P<target>[0-9.]+)[^)]*\)"
                 r"(?P<rest>.*?)\s(?:met|missed)\s*$")
MEASURED = re.compile(r"\b\d+(\.\d+)?\s?(KiB|MiB|kB|bytes|B|ns|us|ms|s)\b")


def rows_of(log):
    test = "?"
    for raw in open(log, errors="replace"):
        line = ANSI.sub("", raw.rstrip("\n"))
        started = TEST.match(line)
        if started:
            test = started.group("ctest") or started.group("bench")
            continue
        row = ROW.match(line.strip())
        if row and "->" not in line and float(row.group("target")) > 0:
            # Figures inside the name (measured KiB, say) differ between runs.
            name = MEASURED.sub("#", row.group("name"))
            figure = float(row.group("figure").replace(",", ""))
            yield (test, name), figure, float(row.group("target")), line.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("logs", nargs="+")
    parser.add_argument("--limit", type=float, default=1.5)
    parser.add_argument("--allowed", type=int, default=10)
    parser.add_argument("--all", action="store_true", help="print every row, not only those lacking headroom")
    args = parser.parse_args()

    figures, targets, texts = {}, {}, {}
    for log in args.logs:
        for key, figure, target, text in rows_of(log):
            figures.setdefault(key, []).append(figure)
            targets[key] = target
            texts[key] = text
    if not figures:
        print("no rows found")
        return 1

    lacking = swinging = 0
    print(f"{'headroom':>8} {'spread':>6} {'median':>9} {'target':>7} runs  test: row")
    for key in sorted(figures, key=lambda k: (k[0], k[1])):
        values = figures[key]
        median = statistics.median(values)
        target = targets[key]
        bound = "bound" in texts[key]
        headroom = target / median if median > 0 else float("inf")
        spread = max(values) / min(values) if min(values) > 0 else float("inf")
        marks = []
        if headroom > args.limit and not bound:
            marks.append("LACKS")
            lacking += 1
        if len(values) > 1 and spread > headroom and headroom >= 1:
            marks.append("SWINGS")
            swinging += 1
        if bound:
            marks.append("bound")
        if args.all or "LACKS" in marks or "SWINGS" in marks:
            print(f"{headroom:8.2f} {spread:6.2f} {median:9.3f} {target:7.2f} {len(values):4}  "
                  f"{key[0]}: {key[1]} {' '.join(marks)}")
    print(f"{len(figures)} rows, {lacking} with a target more than {args.limit} times their median "
          f"and no bound, {swinging} swinging more than their headroom")
    return 1 if lacking > args.allowed else 0


if __name__ == "__main__":
    sys.exit(main())
