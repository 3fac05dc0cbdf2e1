#!/usr/bin/env python3
"""Median and largest time over the bench ligands of each kind of symmetric
alignment, from bench_symmetry's JSON output.

    build/bench/bench_symmetry --benchmark_format=json > symmetry.json
    bench/symmetry_summary.py symmetry.json

or give the program itself (it is run with --benchmark_repetitions=5 and the
median of the repetitions is taken for each ligand):

    bench/symmetry_summary.py build/bench/bench_symmetry
"""
import json
import statistics
import subprocess
import sys


def load(source):
    if source.endswith(".json"):
        with open(source) as f:
            return json.load(f)
    out = subprocess.run(
        [
            source,
            "--benchmark_format=json",
            "--benchmark_filter=^(Align|InPlace|Reference)/",
            "--benchmark_repetitions=5",
            "--benchmark_report_aggregates_only=true",
        ],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    return json.loads(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    data = load(sys.argv[1])
    groups = {}
    refused = {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("aggregate_name", "median") != "median":
            continue
        kind, _, ligand = name.rpartition("/")
        if not kind.startswith(("Align/", "InPlace/", "Reference/")):
            continue
        if b.get("error_occurred"):
            if ligand not in refused.setdefault(kind, []):
                refused[kind].append(ligand)
            continue
        groups.setdefault(kind, []).append((b["cpu_time"], ligand, b.get("allocations", 0)))
    print(f"{'kind':28} {'ligands':>7} {'median us':>10} {'max us':>10}  slowest, refused")
    for kind in sorted(groups):
        times = groups[kind]
        slowest = max(times)
        allocations = max(t[2] for t in times)
        note = f"{slowest[1]}" + (f"; refused {', '.join(refused[kind])}" if kind in refused else "")
        if allocations:
            note += f"; up to {allocations:.0f} allocations per call"
        print(
            f"{kind:28} {len(times):7d} {statistics.median(t[0] for t in times):10.2f} " f"{slowest[0]:10.2f}  {note}"
        )


if __name__ == "__main__":
    main()
