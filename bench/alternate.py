#!/usr/bin/env python3
"""Compares kdv_bench builds in alternated short runs: each round runs every build once (in
turn, the order reversed every other round), and the fastest round of each build is printed,
with its time relative to the first build's. Short alternated runs see the same load on the
other cores, which two whole runs minutes apart do not.

    bench/alternate.py FILTER ROUNDS BUILD_A/kdv_bench BUILD_B/kdv_bench ...

The runs are pinned with taskset to KDV_CORES (default 6-8)."""

import collections
import json
import os
import subprocess
import sys
import tempfile


def main() -> int:
    if len(sys.argv) < 4:
        print(__doc__)
        return 2

    pattern, rounds, builds = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    cores = os.environ.get("KDV_CORES", "6-8")
    times = collections.defaultdict(list)

    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "run.json")
        for r in range(rounds):
            for build in builds if r % 2 == 0 else builds[::-1]:
                subprocess.run(["taskset", "-c", cores, build, "--benchmark_filter=" + pattern,
                                "--benchmark_min_time=0.2", "--benchmark_out=" + out,
                                "--benchmark_out_format=json"], check=True, capture_output=True)
                with open(out) as f:
                    for b in json.load(f)["benchmarks"]:
                        times[(b["name"], build)].append(b["cpu_time"] * {"us": 1.0, "ms": 1000.0, "ns": 0.001}[b["time_unit"]])

    for name in sorted({n for n, _ in times}):
        best = [min(times[(name, b)]) for b in builds]
        print(f"{name:45s} " + " ".join(f"{t:10.3f} us" for t in best)
              + "   x first: " + " ".join(f"{t / best[0]:.3f}" for t in best[1:]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
