"""Figures from the pairs that bench_common.sh's time_pairs writes."""

import json
import statistics

MIB = 1024 * 1024


def summary(values):
    """(median, interquartile range)."""
    q = statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3
    return statistics.median(values), q[2] - q[0]


def load_pairs(work, name, a, b):
    """Times of command a and command b on one page, and the ratio a / b of each pair."""
    with open(f"{work}/{name}.times.json") as f:
        data = json.load(f)
    times = data["times"]
    ratios = [ta / tb for ta, tb in data["pairs"]]
    return times[a], times[b], ratios
