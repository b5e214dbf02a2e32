#!/usr/bin/env python3
"""Writes docs/performance.md from one or more runs' output: every benchmark row every bench
test prints, its figures and verdicts in each run, and the build and suite times when the run
was scripts/test.sh.

Usage: scripts/perf-table.py LOG [LOG...] [--suite-log [LABEL=]TEST_SH_OUTPUT]... [--how TEXT] [--out docs/performance.md]

Each LOG is CTest's build/Testing/Temporary/LastTest.log of a run with the bench label (the
whole suite or `ctest -L bench`), or the output of scripts/bench.sh. A row is a line that ends
in "met" or "missed" (scripts/benchrows.py reads them); the table shows each row as the first
run printed it, then its figure in every run. The tree is the checkout's HEAD when the table is
made (the runs' own tree when made right after them), the machine is this one. No line of the
table is longer than 300 characters: prose is wrapped, and a row too long for one line shows the
head of its text in the table and the whole row in a numbered note below it.
"""
import argparse
import datetime
import os
import re
import subprocess
import sys
import textwrap

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchrows  # noqa: E402

ANSI = benchrows.ANSI
MAX_LINE = 300
WRAP = 100


def wrapped(text, first="", rest="  "):
    # Names are kept whole (a long one stands on a line of its own); only a word longer than
    # MAX_LINE is cut.
    lines = textwrap.wrap(text, width=WRAP, initial_indent=first, subsequent_indent=rest,
                          break_on_hyphens=False, break_long_words=False)
    if any(len(line) > MAX_LINE for line in lines):
        lines = textwrap.wrap(text, width=MAX_LINE, initial_indent=first, subsequent_indent=rest,
                              break_on_hyphens=False)
    return lines


def table_row(cells, long_cell, notes):
    """One table line, at most MAX_LINE long: a cell that makes it longer keeps its head, cut at a
    space, and the next numbered note holds the whole cell (the whole row when the other cells
    alone leave no room)."""
    line = "| " + " | ".join(cells) + " |"
    if len(line) <= MAX_LINE:
        return line
    marker = f" ... (note {len(notes) + 1})"
    room = MAX_LINE - (len(line) - len(cells[long_cell])) - len(marker)
    cells = list(cells)
    if room >= 40:
        head = cells[long_cell][:room]
        if " " in head:
            head = head[:head.rindex(" ")]
        notes.append(cells[long_cell])
        cells[long_cell] = head.rstrip("\\ ") + marker
    else:
        notes.append(" | ".join(cells))
        cells = [f"(note {len(notes)})"] + ["..."] * (len(cells) - 1)
    return "| " + " | ".join(cells) + " |"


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


def figures_of(runs):
    """The row's figure in each run ("-" where a run did not print it); for a row without one
    figure (a growth, a count of cycles), the numbers of its text that differ between the runs,
    run by run."""
    if any(r is not None and r.figure is not None for r in runs):
        return ", ".join(f"{r.figure:g}" if r and r.figure is not None else "-" for r in runs)
    numbers = [benchrows.NUMBER.findall(r.text) if r else None for r in runs]
    present = [n for n in numbers if n is not None]
    if len(present) < 2 or any(len(n) != len(present[0]) for n in present):
        return " / ".join(" ".join(n) if n is not None else "-" for n in numbers)
    varying = [i for i in range(len(present[0])) if len({n[i] for n in present}) > 1]
    if not varying:
        return "the same in every run"
    return " / ".join(", ".join(n[i] for i in varying) if n is not None else "-" for n in numbers)


def notes_of(notes, first):
    """The whole cells the table above cut (notes from number first on), as it numbers them."""
    lines = []
    for number, text in enumerate(notes[first - 1:], first):
        lines += wrapped(text.replace("\\|", "|"), f"{number}. ", " " * (len(str(number)) + 2))
    return lines + ([""] if notes else [])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("logs", nargs="+")
    # Repeatable: LABEL=PATH names the run (for example "2 pinned cores=ci.log").
    parser.add_argument("--suite-log", action="append", default=[])
    parser.add_argument("--out", default="docs/performance.md")
    parser.add_argument("--how", default="the whole suite under CTest (`bash scripts/test.sh`), "
                        "benchmarks with CTest's short minimum times")
    args = parser.parse_args()

    found = benchrows.runs_of(args.logs)
    if not found:
        sys.exit(f"no benchmark rows in {', '.join(args.logs)}")
    tests = {key[0] for key in found}
    everywhere = [key for key, runs in found.items() if all(runs)]
    missed = [key for key, runs in found.items() if any(r and r.verdict == "missed" for r in runs)]
    first = [next(r for r in runs if r) for runs in found.values()]
    dates = [datetime.datetime.fromtimestamp(os.path.getmtime(log), datetime.timezone.utc) for log in args.logs]
    n = len(args.logs)
    out = [
        "# Performance and memory",
        "",
        f"Made by `scripts/perf-table.py` from {n} run{'s' if n > 1 else ''}; do not edit by hand. Each row is a",
        "benchmark row as the benchmark printed it in the first run: a ratio against a baseline measured",
        "in the same run (the bare library doing the same work; rows that start with \"overhead\"",
        "compare against our own lower layer), or a figure against its target; then its figure and",
        "verdict in each run. Timings follow the machine's load: a miss does not fail the run, a",
        "missing row does. [testing.md](testing.md) says how to run them.",
        "",
    ]
    for item in (f"Runs: {', '.join(f'{d:%Y-%m-%d %H:%M}' for d in dates)} UTC, {args.how}",
                 f"Tree: {tree()}",
                 f"Machine: {machine()}",
                 f"Rows: {len(found)} of {len(tests)} tests, {len(everywhere)} printed in every run; "
                 f"{len(found) - len(missed)} met in every run, {len(missed)} missed in at least one"):
        out += wrapped(item, "- ")
    out.append("")
    notes = []
    if args.suite_log:
        out += ["## Build and suite", "",
                "`bash scripts/test.sh` from a clean clone, each run as its label says.", "",
                "| Run | Build seconds | Test seconds | Tests |", "|---|---|---|---|"]
        for entry in args.suite_log:
            label, _, path = entry.rpartition("=")
            suite = suite_of(path)
            out.append(table_row([cell(label or 'this run'), suite.get('build seconds', '?'),
                                  suite.get('test seconds', '?'), suite.get('tests', '?')], 0, notes))
        out.append("")
        out += notes_of(notes, 1)
    out += ["## Benchmark rows", "", f"| Test | Row | Figures over the {n} run{'s' if n > 1 else ''} | Verdicts |",
            "|---|---|---|---|"]
    first_row_note = len(notes) + 1
    for row, runs in zip(first, found.values()):
        verdicts = ", ".join(r.verdict if r else "absent" for r in runs)
        out.append(table_row([row.test, cell(row.text), figures_of(runs), verdicts], 1, notes))
    if len(notes) >= first_row_note:
        out.append("")
        out += notes_of(notes, first_row_note)
    long = [i + 1 for i, line in enumerate(out) if len(line) > MAX_LINE]
    if long:
        sys.exit(f"lines longer than {MAX_LINE} characters: {long}")
    open(args.out, "w").write("\n".join(out) + "\n")
    print(f"{args.out}: {len(found)} rows of {len(tests)} tests over {n} runs, {len(missed)} missed in at least one")


if __name__ == "__main__":
    main()
