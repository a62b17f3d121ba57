#!/usr/bin/env python3
"""Times two or more commands in rounds: each round runs PREPARE and one command, for every
command, in an order that changes from round to round (every ordering in turn, so each command
comes before each other one equally often). A drift of the machine (another guest, the page cache,
the CPU clock) then lands on all commands of a round alike, so the ratio within each round is
steadier than a ratio of medians taken minutes apart. With two commands a round is a pair.

usage: paired_times.py --pairs N --warmup N [--idle SECONDS | --primed] --prepare CMD --out FILE
                       LABEL_A CMD_A LABEL_B CMD_B [LABEL CMD ...]

Commands are split like a shell line (quotes kept) and run directly, standard output discarded;
PREPARE runs through /bin/sh and is not timed. --idle sleeps that long after PREPARE before each
timed run ("cold" runs: long enough for freed memory to go back to a virtual machine's host); by
default each run follows the one before at once ("warm"). With --primed each timed run follows an
untimed run of the same command at once, so that what the run before freed is what this one needs:
on a virtual machine a fresh 2 MiB page the guest has just had back costs a fraction of one the
host must provide, and memory another command freed (in 4 KiB pages) is not the same. The output
is JSON:
{"labels": [LABEL, ...], "idle": SECONDS, "times": {LABEL: [seconds, ...]},
 "rounds": [[seconds of each command in label order], ...], "pairs": the same as rounds,
 "minflt": {LABEL: [...]}}, the last each timed run's minor page faults from wait4 (a few dozen of
them the child's before exec). Peak RSS is not taken from wait4: a child keeps the high-water mark
of the Python process it was forked from. Exits with 1 when a command fails.
"""

import argparse
import itertools
import json
import os
import shlex
import subprocess
import sys
import time


def run_timed(argv):
    """(seconds, minor faults) of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"paired_times.py: failed with status {child.returncode}: {shlex.join(argv)}")
    return elapsed, usage.ru_minflt


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pairs", "--rounds", dest="rounds", type=int, required=True)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--idle", type=float, default=0)
    parser.add_argument("--primed", action="store_true")
    parser.add_argument("--prepare", default="true")
    parser.add_argument("--out", required=True)
    parser.add_argument("commands", nargs="+", metavar="LABEL CMD")
    args = parser.parse_args()
    if args.rounds < 1 or args.warmup < 0 or args.idle < 0:
        parser.error("--pairs must be positive, --warmup and --idle not negative")
    if args.primed and args.idle:
        parser.error("--primed and --idle exclude each other")
    if len(args.commands) < 4 or len(args.commands) % 2:
        parser.error("expected at least two LABEL CMD pairs")

    labels = args.commands[0::2]
    commands = [shlex.split(c) for c in args.commands[1::2]]
    if len(set(labels)) != len(labels):
        parser.error("labels must differ")
    orders = list(itertools.permutations(range(len(labels))))

    def one(i):
        if args.primed:
            subprocess.run(args.prepare, shell=True, check=True)
            run_timed(commands[i])
        subprocess.run(args.prepare, shell=True, check=True)
        if args.idle:
            time.sleep(args.idle)
        return run_timed(commands[i])

    for _ in range(args.warmup):
        for i in range(len(labels)):
            one(i)

    rounds, faults = [], [[] for _ in labels]
    for n in range(args.rounds):
        got = {i: one(i) for i in orders[n % len(orders)]}
        rounds.append([got[i][0] for i in range(len(labels))])
        for i in range(len(labels)):
            faults[i].append(got[i][1])
        shown = ", ".join(f"{labels[i]} {got[i][0] * 1e3:.1f} ms" for i in range(len(labels)))
        print(f"  round {n + 1} of {args.rounds}: {shown}", file=sys.stderr)

    with open(args.out, "w") as f:
        json.dump({"labels": labels, "idle": args.idle,
                   "times": {label: [r[i] for r in rounds] for i, label in enumerate(labels)},
                   "rounds": rounds, "pairs": rounds,
                   "minflt": dict(zip(labels, faults))}, f)


if __name__ == "__main__":
    main()
