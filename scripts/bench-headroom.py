#!/usr/bin/env python3
"""Tells which benchmark rows could not catch a slowdown, from two or more runs: rows whose
target lies too far above their figure, and rows whose figures swing more than that headroom.

Usage: scripts/bench-headroom.py LOG LOG [LOG...] [--all] [--limit 1.5] [--allowed 10]

Each LOG is CTest's Testing/Temporary/LastTest.log of a run with the bench label, or the output
of scripts/bench.sh (scripts/benchrows.py reads them). The same row in several runs is matched
by its test and its text before " = ". A row's median is the median of its figures over the
runs, its headroom its target over that median. A row lacks headroom when its target lies more
than the limit above its median and its text does not say "bound" (a limit a protocol or the
station's own design sets, not a measured figure). A row swings when its own spread eats its
headroom: a run of it misses without a slowdown (its highest figure above its target), or a
slowdown of the limit in its quickest run would still meet (its lowest figure times the limit at
or below its target); from a single run, which cannot tell a swing, when the upper quartile of
its pairs lies above its target. The summary at the end names the test of each row listed. Exit status 1
when more than --allowed rows lack headroom or swing.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchrows  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("logs", nargs="+")
    parser.add_argument("--limit", type=float, default=1.5)
    parser.add_argument("--allowed", type=int, default=10)
    parser.add_argument("--all", action="store_true", help="print every row, not only those listed in the summary")
    args = parser.parse_args()

    found = benchrows.runs_of(args.logs)
    judged = {key: benchrows.judge(runs, args.limit) for key, runs in found.items()}
    judged = {key: j for key, j in judged.items() if j is not None}
    if not judged:
        print("no rows found")
        return 1
    if len(args.logs) < 2:
        print("one run: a row swings only by its pairs' upper quartile; give two or more logs to judge it run to run")

    print(f"{'headroom':>8} {'spread':>6} {'median':>9} {'target':>7} runs  test: row")
    lacking = [key for key, j in judged.items() if j.lacks]
    swinging = [key for key, j in judged.items() if j.swings]
    for key in sorted(judged):
        j = judged[key]
        marks = (["LACKS"] if j.lacks else []) + ([f"SWINGS ({j.why})"] if j.swings else [])
        if args.all or marks:
            print(f"{j.headroom:8.2f} {j.spread:6.2f} {j.median:9.3f} {j.target:7.2f} {j.runs:4}  "
                  f"{key[0]}: {key[1]} {' '.join(marks)}")
    absent = [key for key, runs in found.items() if any(r is None for r in runs)]

    print()
    print(f"Summary over {len(args.logs)} run{'s' if len(args.logs) != 1 else ''} "
          f"({', '.join(args.logs)}): {len(found)} rows, {len(judged)} with a figure against a target; "
          f"{len(lacking)} with a target more than {args.limit} times their median and no bound; "
          f"{len(swinging)} swinging more than their headroom; "
          f"{len(absent)} not printed in every run.")
    for title, keys in (("Target more than %s times the median, no bound" % args.limit, lacking),
                        ("Swinging more than their headroom", swinging)):
        print(f"{title}: {len(keys)}")
        for key in sorted(keys):
            j = judged[key]
            print(f"- {key[0]}: {key[1]}: median {j.median:.3f}, target {j.target:.2f} "
                  f"(headroom {j.headroom:.2f}, spread {j.spread:.2f}{', ' + j.why if j.why else ''})")
    if absent:
        print(f"Not printed in every run: {len(absent)}")
        for key in sorted(absent):
            print(f"- {key[0]}: {key[1]}")
    return 1 if len(lacking) > args.allowed or len(swinging) > args.allowed else 0


if __name__ == "__main__":
    sys.exit(main())
