#!/usr/bin/python3
"""`velkor rmsd` against a Python loop of RDKit's GetBestRMS on one file.

One reference against N conformers (ETKDG, fixed seed) of a drug-like ligand
with hydrogens, written to one SD file. Both sides read that file: velkor as
a command, RDKit with SDMolSupplier in the loop that calls GetBestRMS, each
timed from start to end (the best of REPEATS runs). Heavy atoms and all
atoms; the RMS values of both sides are compared as well.

Usage: /usr/bin/python3 bench/rmsd_vs_rdkit.py [VELKOR]
  VELKOR  the velkor program (default: build/cli/velkor)
Environment: CONFORMERS (default 1000), REPEATS (default 3; the slow RDKit
  run with all atoms runs once), SMILES (the ligand; default an amino alcohol
  of RDKit's NCI sample, Data/NCI/first_5K.smi: 41 atoms with hydrogens,
  three methyl groups).
"""
import json
import os
import subprocess
import sys
import tempfile
import time

from rdkit import Chem
from rdkit.Chem import AllChem, rdMolAlign

LIGAND = "CCC[CH](O)CNCC1=CC=C(C=C1)N(C)C"


def best_of(repeats, work):
    times = []
    result = None
    for _ in range(repeats):
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
    return min(times), result


def main():
    velkor = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/cli/velkor")
    count = int(os.environ.get("CONFORMERS", "1000"))
    repeats = int(os.environ.get("REPEATS", "3"))
    molecule = Chem.AddHs(Chem.MolFromSmiles(os.environ.get("SMILES", LIGAND)))
    parameters = AllChem.ETKDGv3()
    parameters.randomSeed = 7
    ids = list(AllChem.EmbedMultipleConfs(molecule, count + 1, parameters))
    with tempfile.TemporaryDirectory() as work:
        reference_path = os.path.join(work, "reference.sdf")
        probes_path = os.path.join(work, "conformers.sdf")
        with Chem.SDWriter(reference_path) as writer:
            writer.write(molecule, confId=ids[0])
        with Chem.SDWriter(probes_path) as writer:
            for k in ids[1:]:
                molecule.SetProp("_Name", "conformer %d" % k)
                writer.write(molecule, confId=k)

        print(
            "%d conformers of %s (%d atoms, %d heavy), %d cores; best of %d runs"
            % (
                len(ids) - 1,
                Chem.MolToSmiles(Chem.RemoveHs(molecule)),
                molecule.GetNumAtoms(),
                molecule.GetNumHeavyAtoms(),
                os.cpu_count(),
                repeats,
            )
        )
        print()
        print("| atoms | velkor rmsd (s) | RDKit GetBestRMS loop (s) | ratio | largest difference (A) |")
        print("|---|---|---|---|---|")
        for heavy in (True, False):

            def run_velkor():
                arguments = [velkor, "rmsd", reference_path, probes_path, "--json"]
                if heavy:
                    arguments.append("--heavy-only")
                done = subprocess.run(arguments, capture_output=True, text=True, check=True)
                return [json.loads(line)["rmsd"] for line in done.stdout.splitlines()]

            def run_rdkit():
                reference = Chem.MolFromMolFile(reference_path, removeHs=heavy)
                return [
                    rdMolAlign.GetBestRMS(probe, reference) for probe in Chem.SDMolSupplier(probes_path, removeHs=heavy)
                ]

            velkor_seconds, ours = best_of(repeats, run_velkor)
            rdkit_seconds, theirs = best_of(1 if not heavy else repeats, run_rdkit)
            difference = max(abs(a - b) for a, b in zip(ours, theirs))
            print(
                "| %s | %.3f | %.3f | %.1fx | %.2g |"
                % (
                    "heavy" if heavy else "all",
                    velkor_seconds,
                    rdkit_seconds,
                    rdkit_seconds / velkor_seconds,
                    difference,
                )
            )
            sys.stdout.flush()


if __name__ == "__main__":
    main()
