#!/usr/bin/env python3
"""How close each search method comes to a molecule's known conformation.

Every molecule of the file is started from an RDKit embedding with another
seed (ETKDG, seed 7, MMFF94-minimised) and searched with `velkor search
METHOD` for each method asked for, one thread each; RDKit's ETKDG (50
attempts, seed 42) with MMFF94 minimisation and 0.5 A pruning runs beside it.
Closeness is the lowest symmetric heavy-atom RMS deviation between the
file's conformation and any conformer of the ensemble. Prints a Markdown
table per method: molecules without conformers, median and worst closeness,
the summed time of the runs, and for auto the methods it chose.

Usage: closeness.py [--velkor PATH] [--methods auto,random,mc,systematic]
                    [--jobs N] [--max-time S] [MOLECULES.sdf]
Run it with /usr/bin/python3 (Debian's RDKit).
"""
import argparse
import collections
import json
import os
import statistics
import subprocess
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

from rdkit import Chem
from rdkit.Chem import AllChem, rdMolAlign

CDK2 = "/usr/share/RDKit/Contrib/Fastcluster/testdata/cdk2.sdf"


def heavy(molecule):
    return Chem.RemoveHs(molecule)


def closeness(reference, conformers):
    target = heavy(reference)
    return min(rdMolAlign.GetBestRMS(heavy(c), target) for c in conformers) if conformers else None


def start_from_embedding(molecule):
    start = Chem.AddHs(Chem.Mol(molecule), addCoords=True)
    start.RemoveAllConformers()
    parameters = AllChem.ETKDGv3()
    parameters.randomSeed = 7
    if AllChem.EmbedMolecule(start, parameters) < 0:
        return None
    AllChem.MMFFOptimizeMolecule(start, maxIters=2000)
    start.SetProp("_Name", molecule.GetProp("_Name"))
    return start


def etkdg(start):
    molecule = Chem.Mol(start)
    began = time.perf_counter()
    parameters = AllChem.ETKDGv3()
    parameters.randomSeed = 42
    parameters.pruneRmsThresh = 0.5
    parameters.numThreads = 1
    ids = AllChem.EmbedMultipleConfs(molecule, 50, parameters)
    AllChem.MMFFOptimizeMoleculeConfs(molecule, numThreads=1, maxIters=2000)
    seconds = time.perf_counter() - began
    conformers = []
    for cid in ids:
        one = Chem.Mol(molecule, confId=cid)
        conformers.append(one)
    return conformers, seconds, None


def velkor(program, method, path, output, max_time, options=()):
    command = [program, "search", method, path, "-o", output, "--json", "--quiet", *options]
    if max_time:
        command += ["--max-time", str(max_time)]
    began = time.perf_counter()
    result = subprocess.run(command, capture_output=True, text=True)
    seconds = time.perf_counter() - began
    summary = json.loads(result.stdout.splitlines()[0]) if result.stdout.strip() else {}
    conformers = [m for m in Chem.SDMolSupplier(output, removeHs=False)] if os.path.exists(output) else []
    return conformers, seconds, summary.get("method")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("molecules", nargs="?", default=CDK2)
    parser.add_argument("--velkor", default="build/cli/velkor")
    parser.add_argument("--methods", default="auto,random,mc,systematic")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--max-time", type=float, default=0.0, help="per molecule and method (0: none)")
    arguments = parser.parse_args()
    program = os.path.realpath(arguments.velkor)
    methods = arguments.methods.split(",")
    references = [m for m in Chem.SDMolSupplier(arguments.molecules, removeHs=False) if m is not None]

    with tempfile.TemporaryDirectory() as work:
        tasks = []
        for index, reference in enumerate(references):
            start = start_from_embedding(reference)
            if start is None:
                continue
            path = os.path.join(work, "start-%d.sdf" % index)
            with Chem.SDWriter(path) as writer:
                writer.write(start)
            tasks.append((index, reference, start, path))

        def run(task, method):
            index, reference, start, path = task
            if method == "etkdg":
                conformers, seconds, chosen = etkdg(start)
            else:
                output = os.path.join(work, "%s-%d.sdf" % (method, index))
                conformers, seconds, chosen = velkor(program, method, path, output, arguments.max_time)
            return method, index, closeness(reference, conformers), seconds, chosen

        with ThreadPoolExecutor(arguments.jobs) as pool:
            futures = [pool.submit(run, task, method) for method in ["etkdg"] + methods for task in tasks]
            results = [f.result() for f in futures]

    table = collections.defaultdict(list)
    for method, index, rms, seconds, chosen in results:
        table[method].append((index, rms, seconds, chosen))
    print("%d molecules of %s, %d cores" % (len(tasks), arguments.molecules, os.cpu_count()))
    print()
    print("| method | empty | median RMS | worst RMS | seconds | chosen |")
    print("|---|---|---|---|---|---|")
    for method in ["etkdg"] + methods:
        rows = table[method]
        found = [rms for _, rms, _, _ in rows if rms is not None]
        empty = len(rows) - len(found)
        chosen = collections.Counter(c for _, _, _, c in rows if c)
        print(
            "| %s | %d | %.3f | %.3f | %.1f | %s |"
            % (
                method,
                empty,
                statistics.median(found),
                max(found),
                sum(s for _, _, s, _ in rows),
                ", ".join("%s %d" % item for item in sorted(chosen.items())) if method == "auto" else "",
            )
        )
    if os.environ.get("CLOSENESS_DETAIL"):
        for method in ["etkdg"] + methods:
            for index, rms, seconds, chosen in sorted(table[method]):
                print(method, index + 1, rms, round(seconds, 2), chosen)


if __name__ == "__main__":
    main()
