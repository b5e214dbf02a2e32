#!/usr/bin/env python3
"""Writes docs/performance.md from one run's output: every benchmark row, and the build and
suite times when the run was scripts/test.sh.

Usage: scripts/perf-table.py LOG [--suite-log [LABEL=]TEST_SH_OUTPUT]... [--how TEXT] [--out docs/performance.md]

LOG is CTest's build/Testing/Temporary/LastTest.log of a run with the bench label (the whole
suite or `ctest -L bench`), or the output of scripts/bench.sh. A row is a line that ends in
"met" or "missed"; the test that printed it is the last "N/M Testing: name" or "=== name"
line above it. The tree is the checkout's HEAD when the table is made (the run's own tree when
made right after it), the machine is this one.
"""
import argparse
import datetime
import os
import re
import subprocess
import sys

ROW = re.compile(r"^(?P<text>.*?)\s+(?P<verdict>met|missed)\s*$")
TEST = re.compile(r"^(?:\d+/\d+ Testing: (?P<ctest>\S+)|=== (?P<bench>\S+))\s*$")
ANSI = re.compile(r"\x1b\[[0-9;]*m")


def rows_of(log):
    test = "?"
    for raw in open(log, errors="replace"):
        line = ANSI.sub("", raw.rstrip("\n"))
        started = TEST.match(line)
        if started:
            test = started.group("ctest") or started.group("bench")
            continue
        row = ROW.match(line)
        if row and ("target" in line or "/" in line):
            yield test, row.group("text").strip(), row.group("verdict")


def suite_of(log):
    found = {}
    for raw in open(log, errors="replace"):
        line = ANSI.sub("", raw.strip())
        for key in ("build seconds", "test seconds"):
            if line.startswith(key + ":"):
                found[key] = line.split(":", 1)[1].strip()
        summary = re.match(r"^(\d+)% tests passed, (\d+) tests failed out of (\d+)", line)
        if summary:
            found["tests"] = f"{int(summary.group(3)) - int(summary.group(2))} of {summary.group(3)} passed"
    return found


def machine():
    model = "?"
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    memory = 0
    for line in open("/proc/meminfo"):
        if line.startswith("MemTotal:"):
            memory = int(line.split()[1]) // (1024 * 1024)
    load = open("/proc/loadavg").read().split()[:3]
    return f"{os.cpu_count()} cores ({model}), {memory} GiB, load average {' '.join(load)} when the table was made"


def tree():
    try:
        head = subprocess.check_output(["git", "rev-parse", "--short", "HEAD"], text=True).strip()
        dirty = subprocess.call(["git", "diff", "--quiet", "HEAD", "--", ".", ":(exclude)docs"]) != 0
        return head + (" with uncommitted changes" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "?"


def cell(text):
    return text.replace("|", "\\|")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    # Repeatable: LABEL=PATH names the run (for example "2 pinned cores=ci.log").
    parser.add_argument("--suite-log", action="append", default=[])
    parser.add_argument("--out", default="docs/performance.md")
    parser.add_argument("--how", default="the whole suite under CTest (`bash scripts/test.sh`), "
                        "benchmarks with CTest's short minimum times")
    args = parser.parse_args()

    rows = list(rows_of(args.log))
    if not rows:
        sys.exit(f"no benchmark rows in {args.log}")
    missed = [r for r in rows if r[2] == "missed"]
    date = datetime.datetime.fromtimestamp(os.path.getmtime(args.log), datetime.timezone.utc)
    out = [
        "# Performance and memory",
        "",
        "Made by `scripts/perf-table.py` from one run; do not edit by hand. Each row is a benchmark",
        "row as the benchmark printed it: a ratio against a baseline measured in the same run (the",
        "bare library doing the same work; rows that start with \"overhead\" compare against our own",
        "lower layer), or a figure against its target. Timings follow the machine's load: a miss does",
        "not fail the run, a missing row does. [testing.md](testing.md) says how to run them.",
        "",
        f"- Run: {date:%Y-%m-%d %H:%M} UTC, {args.how}",
        f"- Tree: {tree()}",
        f"- Machine: {machine()}",
        f"- Rows: {len(rows)}, {len(rows) - len(missed)} met, {len(missed)} missed",
        "",
    ]
    if args.suite_log:
        out += ["## Build and suite", "",
                "`bash scripts/test.sh` from a clean clone, each run as its label says.", "",
                "| Run | Build seconds | Test seconds | Tests |", "|---|---|---|---|"]
        for entry in args.suite_log:
            label, _, path = entry.rpartition("=")
            suite = suite_of(path)
            out.append(f"| {cell(label or 'this run')} | {suite.get('build seconds', '?')} | "
                       f"{suite.get('test seconds', '?')} | {suite.get('tests', '?')} |")
        out.append("")
    out += ["## Benchmark rows", "", "| Test | Row | Verdict |", "|---|---|---|"]
    out += [f"| {test} | {cell(text)} | {verdict} |" for test, text, verdict in rows]
    open(args.out, "w").write("\n".join(out) + "\n")
    print(f"{args.out}: {len(rows)} rows, {len(missed)} missed")


if __name__ == "__main__":
    main()
