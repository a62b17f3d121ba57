"""Medians and IQRs of the hyperfine rounds that bench_common.sh's time_rounds exports."""

import json
import statistics

MIB = 1024 * 1024


def load_times(work, name, rounds):
    """All run times of each command over the rounds of one page, by command name."""
    times = {}
    for r in range(rounds):
        with open(f"{work}/{name}.{r}.json") as f:
            for result in json.load(f)["results"]:
                times.setdefault(result["command"], []).extend(result["times"])
    return times


def summary(times):
    """(median, interquartile range) in seconds."""
    q = statistics.quantiles(times, n=4) if len(times) > 1 else [times[0]] * 3
    return statistics.median(times), q[2] - q[0]
