"""Figures from the rounds that bench_common.sh's time_pairs and time_rounds write."""

import json
import statistics

MIB = 1024 * 1024


def summary(values):
    """(median, interquartile range)."""
    q = statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3
    return statistics.median(values), q[2] - q[0]


def ms(values):
    """'median ms (IQR)' of times in seconds."""
    median, iqr = summary(values)
    return f"{median * 1e3:.1f} ms ({iqr * 1e3:.1f})"


def ratio(values):
    """The median of ratios, and 'median (IQR)'."""
    median, iqr = summary(values)
    return median, f"{median:.3f} ({iqr:.3f})"


def load_rounds(path):
    """The JSON paired_times.py wrote."""
    with open(path) as f:
        return json.load(f)


def ratios(data, a, b):
    """Time of command a over time of command b, round by round."""
    labels = data["labels"]
    ia, ib = labels.index(a), labels.index(b)
    return [r[ia] / r[ib] for r in data["rounds"]]


def load_pairs(work, name, a, b):
    """Times of command a and command b on one page, and the ratio a / b of each pair."""
    data = load_rounds(f"{work}/{name}.times.json")
    return data["times"][a], data["times"][b], ratios(data, a, b)


def against_floors(work, name, state):
    """tilvex-cli against both floors on one page in one state: the times by command, the number
    of rounds, and ratio() of tilvex-cli over the keep-all and over the streaming floor."""
    data = load_rounds(f"{work}/{name}.{state}.times.json")
    return (data["times"], len(data["rounds"]), ratio(ratios(data, "tilvex-cli", "keep-all")),
            ratio(ratios(data, "tilvex-cli", "streaming")))


def keep_all_verdict(state, keep, target, runs, idle):
    """Whether the keep-all ratio meets its target (None for cold rounds, which have none), and
    the table's verdict, target text and description of the rounds."""
    if state != "warm":
        return None, "no target", "", f"cold ({idle} s idle), {runs} rounds"
    ok = keep <= float(target)
    return ok, ("met" if ok else "MISSED"), f" (<= {target})", f"warm, {runs} rounds"


def rounds_note(states, idle):
    """The sentence under the tables that says how the rounds ran."""
    cold = f"; cold: {idle} s idle before each run" if "cold" in states else ""
    return ("Each round runs the three commands once, in an order that changes every round; a "
            "ratio is the median of the rounds' ratios. Warm: each timed run right after an "
            f"untimed run of the same command{cold}. Peak RSS is the median of GNU time's %M over "
            "fresh runs; minor faults are the median of the warm runs' (wait4).")
