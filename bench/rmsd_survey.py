#!/usr/bin/python3
"""`velkor rmsd` with hydrogens on many drug-like molecules, next to RDKit.

For the first COUNT molecules of RDKit's NCI sample (Data/NCI/first_5K.smi,
8 to 40 heavy atoms, one fragment), two ETKDG conformers with hydrogens are
written to two SD files and compared with `velkor rmsd`. Prints how many the
command refused and, for those whose automorphisms RDKit can enumerate in
full (up to 200000), how many differ from RDKit's GetBestRMS by more than
1e-4 A. The same pairs with the probe's atoms shuffled are compared with
`--heavy-only` against the brute force over the automorphisms of the
heavy-atom graph (elements and connections: RDKit's GetBestRMS on the heavy
atoms with every bond single).

Usage: /usr/bin/python3 bench/rmsd_survey.py [VELKOR] [COUNT]
  VELKOR  the velkor program (default: build/cli/velkor); COUNT default 400
"""
import json
import os
import random
import subprocess
import sys
import tempfile

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem, rdMolAlign

NCI = "/usr/share/RDKit/Data/NCI/first_5K.smi"
EXACT_LIMIT = 200000


def molecules(count):
    found = []
    with open(NCI) as lines:
        for line in lines:
            smiles = line.split()[0]
            molecule = None if "." in smiles else Chem.MolFromSmiles(smiles)
            if molecule is not None and 8 <= molecule.GetNumHeavyAtoms() <= 40:
                found.append(molecule)
                if len(found) == count:
                    break
    return found


def heavy_graph(molecule):
    """The heavy atoms with their positions, plain atoms and single bonds."""
    heavy = [a.GetIdx() for a in molecule.GetAtoms() if a.GetAtomicNum() != 1]
    graph = Chem.RWMol()
    for index in heavy:
        atom = Chem.Atom(molecule.GetAtomWithIdx(index).GetAtomicNum())
        atom.SetNoImplicit(True)
        graph.AddAtom(atom)
    position = {index: k for k, index in enumerate(heavy)}
    for bond in molecule.GetBonds():
        ends = bond.GetBeginAtomIdx(), bond.GetEndAtomIdx()
        if all(end in position for end in ends):
            graph.AddBond(position[ends[0]], position[ends[1]], Chem.BondType.SINGLE)
    conformer = Chem.Conformer(len(heavy))
    for k, index in enumerate(heavy):
        conformer.SetAtomPosition(k, molecule.GetConformer().GetAtomPosition(index))
    graph.AddConformer(conformer)
    graph.UpdatePropertyCache(strict=False)
    return graph


def main():
    RDLogger.DisableLog("rdApp.*")
    velkor = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/cli/velkor")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    refused, differing, heavy_differing = [], [], []
    surveyed = compared = heavy_compared = 0
    with tempfile.TemporaryDirectory() as work:
        first, second = os.path.join(work, "first.sdf"), os.path.join(work, "second.sdf")
        shuffled = os.path.join(work, "shuffled.sdf")
        for molecule in molecules(count):
            with_hydrogens = Chem.AddHs(molecule)
            ids = list(AllChem.EmbedMultipleConfs(with_hydrogens, 2, randomSeed=1))
            if len(ids) < 2:
                continue
            for path, k in ((first, ids[0]), (second, ids[1])):
                with Chem.SDWriter(path) as writer:
                    writer.write(with_hydrogens, confId=k)
            surveyed += 1
            smiles = Chem.MolToSmiles(molecule)
            order = list(range(with_hydrogens.GetNumAtoms()))
            random.Random(surveyed).shuffle(order)
            with Chem.SDWriter(shuffled) as writer:
                writer.write(Chem.RenumberAtoms(Chem.Mol(with_hydrogens, confId=ids[1]), order))
            done = subprocess.run(
                [velkor, "rmsd", first, shuffled, "--heavy-only", "--json"], capture_output=True, text=True
            )
            if done.returncode == 0:
                fixed = heavy_graph(Chem.MolFromMolFile(first, removeHs=False))
                moving = heavy_graph(Chem.MolFromMolFile(shuffled, removeHs=False))
                if len(fixed.GetSubstructMatches(fixed, uniquify=False, maxMatches=EXACT_LIMIT + 1)) <= EXACT_LIMIT:
                    heavy_compared += 1
                    ours = json.loads(done.stdout.splitlines()[0])["rmsd"]
                    theirs = rdMolAlign.GetBestRMS(moving, fixed, maxMatches=EXACT_LIMIT + 1)
                    if abs(ours - theirs) > 1e-4:
                        heavy_differing.append((smiles, ours, theirs))
            done = subprocess.run([velkor, "rmsd", first, second, "--json"], capture_output=True, text=True)
            if done.returncode != 0:
                refused.append((smiles, done.stderr.strip()))
                continue
            ours = json.loads(done.stdout.splitlines()[0])["rmsd"]
            reference = Chem.MolFromMolFile(first, removeHs=False)
            probe = Chem.MolFromMolFile(second, removeHs=False)
            automorphisms = reference.GetSubstructMatches(reference, uniquify=False, maxMatches=EXACT_LIMIT + 1)
            if len(automorphisms) > EXACT_LIMIT:
                continue
            compared += 1
            theirs = rdMolAlign.GetBestRMS(probe, reference, maxMatches=EXACT_LIMIT + 1)
            if abs(ours - theirs) > 1e-4:
                differing.append((smiles, ours, theirs))
    print(
        "%d molecules with hydrogens: %d refused; %d compared with RDKit's GetBestRMS, %d differing by more "
        "than 1e-4 A" % (surveyed, len(refused), compared, len(differing))
    )
    print(
        "heavy atoms, probe shuffled: %d compared with the brute force over the heavy-atom graph, %d differing by "
        "more than 1e-4 A" % (heavy_compared, len(heavy_differing))
    )
    for smiles, message in refused:
        print("refused: %s: %s" % (smiles, message))
    for smiles, ours, theirs in differing:
        print("differs: %s: velkor %.6f, RDKit %.6f" % (smiles, ours, theirs))
    for smiles, ours, theirs in heavy_differing:
        print("heavy atoms differ: %s: velkor %.6f, brute force %.6f" % (smiles, ours, theirs))


if __name__ == "__main__":
    main()
