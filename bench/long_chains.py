#!/usr/bin/env python3
"""velkor.rmsd_matrix with hydrogens on long-chain esters, where the
hydrogens of every CH2 and CH3 swap on their own: milliseconds per pair by
chain length, so that growth with the chain shows.

Molecules: C(n)C(=O)OC8 for n in --lengths (default 8 12 16 20 24), each
with --conformers ETKDG conformers (fixed seed), all atoms compared. One
rmsd_matrix call per molecule, as a user runs it.

Usage: PYTHONPATH=build/python bench/long_chains.py [--conformers N] [--lengths N ...]
"""
import argparse
import os
import time

from rdkit import Chem
from rdkit.Chem import AllChem

import velkor


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--conformers", type=int, default=12)
    parser.add_argument("--lengths", type=int, nargs="+", default=[8, 12, 16, 20, 24])
    args = parser.parse_args()
    print("load %s" % " ".join("%.2f" % load for load in os.getloadavg()))
    print("| acid carbons | atoms | conformers | rmsd_matrix s | ms per pair |")
    print("|---|---|---|---|---|")
    for length in args.lengths:
        molecule = Chem.AddHs(Chem.MolFromSmiles("C" * length + "(=O)OCCCCCCCC"))
        count = len(AllChem.EmbedMultipleConfs(molecule, args.conformers, randomSeed=42))
        start = time.perf_counter()
        velkor.rmsd_matrix(molecule)
        seconds = time.perf_counter() - start
        pairs = count * (count - 1) / 2
        print(
            "| %d | %d | %d | %.2f | %.3f |" % (length, molecule.GetNumAtoms(), count, seconds, 1e3 * seconds / pairs)
        )


if __name__ == "__main__":
    main()
