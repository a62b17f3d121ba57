#!/usr/bin/env python3
"""Times two commands in pairs: PREPARE, one command, PREPARE, the other, with the order swapped
every pair. A drift of the machine (another guest, the page cache, the CPU clock) then lands on
both commands of a pair alike, so the ratio within each pair is steadier than a ratio of medians
taken minutes apart.

usage: paired_times.py --pairs N --warmup N --prepare CMD --out FILE LABEL_A CMD_A LABEL_B CMD_B

Commands are split like a shell line (quotes kept) and run directly, standard output discarded;
PREPARE runs through /bin/sh and is not timed. The output is JSON: {"times": {LABEL: [seconds,
...]}, "pairs": [[seconds of A, seconds of B], ...]}. Exits with 1 when a command fails.
"""

import argparse
import json
import shlex
import subprocess
import sys
import time


def run_timed(argv):
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"paired_times.py: failed with status {done.returncode}: {shlex.join(argv)}")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pairs", type=int, required=True)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--prepare", default="true")
    parser.add_argument("--out", required=True)
    parser.add_argument("label_a")
    parser.add_argument("command_a")
    parser.add_argument("label_b")
    parser.add_argument("command_b")
    args = parser.parse_args()
    if args.pairs < 1 or args.warmup < 0:
        parser.error("--pairs must be positive and --warmup not negative")

    commands = [(args.label_a, shlex.split(args.command_a)),
                (args.label_b, shlex.split(args.command_b))]

    def one(argv):
        subprocess.run(args.prepare, shell=True, check=True)
        return run_timed(argv)

    for _ in range(args.warmup):
        for _, argv in commands:
            one(argv)

    pairs = []
    for n in range(args.pairs):
        order = commands if n % 2 == 0 else commands[::-1]
        got = {label: one(argv) for label, argv in order}
        pairs.append([got[args.label_a], got[args.label_b]])
        print(f"  pair {n + 1} of {args.pairs}: {args.label_a} {got[args.label_a] * 1e3:.1f} ms, "
              f"{args.label_b} {got[args.label_b] * 1e3:.1f} ms", file=sys.stderr)

    with open(args.out, "w") as f:
        json.dump({"times": {args.label_a: [a for a, _ in pairs],
                             args.label_b: [b for _, b in pairs]},
                   "pairs": pairs}, f)


if __name__ == "__main__":
    main()
