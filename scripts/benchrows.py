"""The benchmark rows of a run's log, for scripts/perf-table.py, scripts/bench-headroom.py and
scripts/bench-inject.sh.

A log is CTest's Testing/Temporary/LastTest.log (the bench label or the whole suite) or the
output of scripts/bench.sh. A row is a line that ends in "met" or "missed", printed by a
benchmark (a test whose name holds "bench") or holding a target; its test is the last
"N/M Testing: name" or "=== name" line above it. The same row in two runs has the same key: its
test and its text before " = " with measured sizes and times taken out, or, for a row without
" = ", its text with every number taken out.
"""
import re
import statistics
from dataclasses import dataclass
from typing import Optional

ANSI = re.compile(r"\x1b\[[0-9;]*m")
TEST = re.compile(r"^(?:\d+/\d+ Testing: (?P<ctest>\S+)|=== (?P<bench>\S+))\s*$")
VERDICT = re.compile(r"^(?P<text>.*\S)\s+(?P<verdict>met|missed)\s*$")
# "<name> = <figure>[ unit] (target <t>)", "<name>: <figure> unit (target at most <t>)", with
# other figures in the parentheses before the target.
FIGURE = re.compile(r"^(?P<name>.*?)\s*[=:]\s*(?P<figure>[0-9][0-9.,]*)\s*(?:[a-zA-Z%]+\s*)?(?:at most\s*)?"
                    r"\((?:[^()]*?,\s*)?target (?:at most |within |< ?|\+)?(?P<target>[0-9.]+)[^)]*\)")
QUARTILES = re.compile(r"quartiles (?P<low>[0-9.]+)-(?P<high>[0-9.]+)")
MEASURED = re.compile(r"\b\d+(\.\d+)?\s?(KiB|MiB|kB|bytes|B|ns|us|ms|s)\b")
NUMBER = re.compile(r"(?<![\w#-])[0-9][0-9.,]*")


@dataclass
class Row:
    test: str
    key: tuple
    text: str
    verdict: str
    # The row's figure and target when it has both (a ratio, a time against its limit); growth
    # rows ("A KiB -> B KiB") and counts that must stay 0 have none.
    figure: Optional[float] = None
    target: Optional[float] = None
    quartiles: Optional[tuple] = None
    bound: bool = False


def key_of(test, text):
    if " = " in text:
        return test, MEASURED.sub("#", text.split(" = ")[0])
    return test, NUMBER.sub("#", re.split(r": (?:not measured|no time for)", text)[0])


def rows(log):
    test = "?"
    for raw in open(log, errors="replace"):
        line = ANSI.sub("", raw.rstrip("\n")).strip()
        started = TEST.match(line)
        if started:
            test = started.group("ctest") or started.group("bench")
            continue
        verdict = VERDICT.match(line)
        if not verdict or ("bench" not in test and "target" not in line):
            continue
        text = verdict.group("text")
        row = Row(test, key_of(test, text), text, verdict.group("verdict"), bound="bound" in text)
        figure = FIGURE.match(text)
        if figure and "->" not in text and float(figure.group("target")) > 0:
            row.figure = float(figure.group("figure").replace(",", ""))
            row.target = float(figure.group("target"))
        quartiles = QUARTILES.search(text)
        if quartiles:
            row.quartiles = (float(quartiles.group("low")), float(quartiles.group("high")))
        yield row


def runs_of(logs):
    """The rows of several runs by key, in the order of the first run that has each: {key: [Row or None per log]}."""
    found = {}
    for index, log in enumerate(logs):
        for row in rows(log):
            found.setdefault(row.key, [None] * len(logs))[index] = row
    return found


@dataclass
class Judgement:
    median: float
    target: float
    headroom: float
    spread: float  # its highest figure over its lowest; from one run, its upper quartile over its median
    runs: int
    lacks: bool
    swings: bool
    why: str


def judge(runs, limit):
    """Judges a row from its runs; None when it has no figure against a target."""
    measured = [r for r in runs if r is not None and r.figure is not None]
    if not measured:
        return None
    figures = [r.figure for r in measured]
    target = measured[-1].target
    median = statistics.median(figures)
    headroom = target / median if median > 0 else float("inf")
    bound = any(r.bound for r in measured)
    between = max(figures) / min(figures) if min(figures) > 0 else float("inf")
    uppers = [r.quartiles[1] for r in measured if r.quartiles]
    spread = between if len(figures) > 1 else max(uppers) / median if uppers and median > 0 else 1.0
    why = []
    # A row whose median misses is a miss, not a swing. Over two or more runs a row swings when
    # a run of it misses without a slowdown (its highest figure above its target), or when a
    # slowdown of the limit in its quickest run would still meet (its lowest figure times the
    # limit at or below its target); from one run, when its pairs' upper quartile lies above
    # its target. A row that lacks headroom already is listed as such.
    lacks = headroom > limit and not bound
    if headroom >= 1 and not lacks:
        if len(figures) > 1 and (max(figures) > target or (min(figures) * limit <= target and not bound)):
            why.append(f"runs {min(figures):.3f}-{max(figures):.3f}")
        elif len(figures) == 1 and uppers and max(uppers) > target:
            why.append(f"upper quartile {max(uppers):.3f}")
    return Judgement(median, target, headroom, spread, len(figures), lacks,
                     bool(why), ", ".join(why))
