#!/usr/bin/python3
"""`velkor report` of one ensemble: time from start to end and file size.

N conformers (ETKDG, fixed seed) of a drug-like ligand with hydrogens, each
with its MMFF94 energy as velkor_energy, in one SD file; one run of the
command on it.

Usage: /usr/bin/python3 bench/report_speed.py [VELKOR]
  VELKOR  the velkor program (default: build/cli/velkor)
Environment: CONFORMERS (default 300), THREADS (default 0: one per core),
  SMILES (default the amino alcohol of RDKit's NCI sample,
  Data/NCI/first_5K.smi, 41 atoms with hydrogens).
"""
import os
import subprocess
import sys
import tempfile
import time

from rdkit import Chem
from rdkit.Chem import AllChem

LIGAND = "CCC[CH](O)CNCC1=CC=C(C=C1)N(C)C"
VIEWER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "third_party", "3dmol", "3Dmol-min.js")


def main():
    velkor = sys.argv[1] if len(sys.argv) > 1 else "build/cli/velkor"
    count = int(os.environ.get("CONFORMERS", "300"))
    mol = Chem.AddHs(Chem.MolFromSmiles(os.environ.get("SMILES", LIGAND)))
    AllChem.EmbedMultipleConfs(mol, numConfs=count, randomSeed=42)
    energies = [e for _, e in AllChem.MMFFOptimizeMoleculeConfs(mol, maxIters=0)]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "ensemble.sdf")
        writer = Chem.SDWriter(path)
        for conformer, energy in zip(mol.GetConformers(), energies):
            mol.SetProp("velkor_energy", "%.4f" % energy)
            writer.write(mol, confId=conformer.GetId())
        writer.close()
        report = os.path.join(folder, "report.html")
        start = time.perf_counter()
        subprocess.run([velkor, "report", path, "-o", report, "--threads", os.environ.get("THREADS", "0")], check=True)
        seconds = time.perf_counter() - start
        size = os.path.getsize(report)
    print(
        "%d conformers, %d atoms: velkor report %.3f s, %.0f KiB (%.0f KiB of it the viewer library)"
        % (count, mol.GetNumAtoms(), seconds, size / 1024, os.path.getsize(VIEWER) / 1024)
    )
    with open("/proc/loadavg") as load:
        print("load average:", load.read().split()[:3])


if __name__ == "__main__":
    main()
