#!/usr/bin/env python3
"""What setting each minimum's hydrogen rotors to their best orientation costs
and brings: two builds of the velkor command (one without the scan, one with
it) search the same file side by side, one thread each.

Reported: the CPU time of each whole run (user + system of the child), the
molecules whose lowest MMFF94 energy went down or up by more than 0.01
kcal/mol and by how much, the conformers kept, and the machine's load before
and after (the two runs share the machine with whatever else runs).

Usage: hydrogen_orientations.py --before OLD_VELKOR --after NEW_VELKOR
       [--input FILE.sdf] [--method auto]
The input defaults to RDKit's CDK2 ligands (with hydrogens).
"""
import argparse
import json
import os
import subprocess
import tempfile
import time

CDK2 = "/usr/share/RDKit/Contrib/Fastcluster/testdata/cdk2.sdf"


def start(velkor, method, path, folder, name):
    """A search running in the background; its output goes to FOLDER."""
    stdout = open(os.path.join(folder, name + ".json"), "w")
    command = [
        velkor,
        "search",
        method,
        path,
        "--threads",
        "1",
        "--json",
        "--quiet",
        "-o",
        os.path.join(folder, name + ".sdf"),
    ]
    return subprocess.Popen(command, stdout=stdout, stderr=subprocess.DEVNULL), stdout


def finish(process, stdout):
    """Waits for the search; returns its CPU seconds."""
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    stdout.close()
    if process.returncode != 0:
        raise SystemExit("a search failed with status %d" % process.returncode)
    return usage.ru_utime + usage.ru_stime


def summaries(path):
    with open(path) as lines:
        return [json.loads(line) for line in lines]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--input", default=CDK2)
    parser.add_argument("--method", default="auto")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        load_before = os.getloadavg()
        began = time.monotonic()
        runs = {
            name: start(velkor, arguments.method, arguments.input, folder, name)
            for name, velkor in (("before", arguments.before), ("after", arguments.after))
        }
        cpu = {name: finish(*run) for name, run in runs.items()}
        wall = time.monotonic() - began
        load_after = os.getloadavg()
        before = summaries(os.path.join(folder, "before.json"))
        after = summaries(os.path.join(folder, "after.json"))
    lower, higher = [], []
    for old, new in zip(before, after):
        change = new["lowest_energy"] - old["lowest_energy"]
        if change < -0.01:
            lower.append((old["title"], change))
        elif change > 0.01:
            higher.append((old["title"], change))
    print(
        "%d molecules, `velkor search %s --threads 1`, both runs at once (%.0f s)"
        % (len(before), arguments.method, wall)
    )
    print("load (1, 5, 15 min) before: %.1f %.1f %.1f, after: %.1f %.1f %.1f" % (load_before + load_after))
    print(
        "CPU: %.2f s before, %.2f s after (%+.1f%%)"
        % (cpu["before"], cpu["after"], 100.0 * (cpu["after"] / cpu["before"] - 1.0))
    )
    print("kept conformers: %d before, %d after" % (sum(s["kept"] for s in before), sum(s["kept"] for s in after)))
    for label, changes in (("lower", lower), ("higher", higher)):
        text = ", ".join("%s %+.2f" % (title, change) for title, change in sorted(changes, key=lambda c: c[1]))
        print("lowest energy %s on %d: %s" % (label, len(changes), text or "none"))


if __name__ == "__main__":
    main()
