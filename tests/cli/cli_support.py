"""What the end-to-end tests of the velkor command share: the command line
and the data folder, reading molecules, and the independent computations the
tests compare with (angles and geometry with RDKit, RMS deviations with numpy
over the graph automorphisms that RDKit enumerates, MMFF94 energies).

Each test script ends with `cli_support.main()`, which takes --velkor PATH
and --data DIR and runs the script's tests.
"""
import argparse
import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem, rdMolTransforms

VELKOR = None
DATA = None


def data(name):
    return os.path.join(DATA, name)


def run(*args):
    # No time limit of its own: on a loaded machine a search may take long,
    # and ctest's limit of the whole test catches a command that hangs.
    return subprocess.run([VELKOR, *args], capture_output=True, text=True)


def read_molecules(path):
    molecules = [m for m in Chem.SDMolSupplier(path, removeHs=False)]
    assert all(m is not None for m in molecules), "%s has a record RDKit cannot read" % path
    return molecules


def angle_difference(a, b):
    return abs((a - b + 180.0) % 360.0 - 180.0)


def parse_torsions(stdout):
    """The text output: {label: (atom count, [((a, b, c, d), angle), ...])}."""
    molecules = {}
    label = None
    for line in stdout.splitlines():
        header = re.fullmatch(r"(.*): (\d+) atoms, (\d+) torsions?", line)
        if header:
            label = header.group(1)
            molecules[label] = (int(header.group(2)), [])
            continue
        torsion = re.fullmatch(r"  (\d+)-(\d+)-(\d+)-(\d+) +(-?\d+\.\d\d)", line)
        if not torsion:
            raise AssertionError("unexpected output line: %r" % line)
        ids = tuple(int(torsion.group(k)) for k in range(1, 5))
        molecules[label][1].append((ids, float(torsion.group(5))))
    return molecules


def kabsch_rms(reference, moving):
    """RMS deviation after the best proper superposition (numpy SVD)."""
    p = reference - reference.mean(axis=0)
    q = moving - moving.mean(axis=0)
    u, s, vt = np.linalg.svd(q.T @ p)
    if np.linalg.det(u @ vt) < 0:
        s[-1] = -s[-1]
    e0 = (p * p).sum() + (q * q).sum()
    return float(np.sqrt(max(e0 - 2.0 * s.sum(), 0.0) / len(p)))


def topology(molecule, hydrogens):
    """The bare graph of a molecule: elements and connections, no bond orders,
    charges or aromaticity, optionally without hydrogens. Returns the graph and
    the original index of each of its atoms."""
    kept = [a.GetIdx() for a in molecule.GetAtoms() if hydrogens or a.GetAtomicNum() != 1]
    position = {index: k for k, index in enumerate(kept)}
    graph = Chem.RWMol()
    for index in kept:
        graph.AddAtom(Chem.Atom(molecule.GetAtomWithIdx(index).GetAtomicNum()))
    for bond in molecule.GetBonds():
        a, b = bond.GetBeginAtomIdx(), bond.GetEndAtomIdx()
        if a in position and b in position:
            graph.AddBond(position[a], position[b], Chem.BondType.SINGLE)
    graph = graph.GetMol()
    graph.UpdatePropertyCache(strict=False)
    return graph, kept


def correspondences(reference, probe, hydrogens):
    """Every way of pairing the compared reference atoms with probe atoms that
    keeps elements and connections: a list of (reference indices, probe indices)."""
    reference_graph, reference_kept = topology(reference, hydrogens)
    probe_graph, probe_kept = topology(probe, hydrogens)
    one = probe_graph.GetSubstructMatch(reference_graph)
    assert len(one) == reference_graph.GetNumAtoms(), "the probe is not the reference's molecule"
    result = []
    for automorphism in reference_graph.GetSubstructMatches(reference_graph, uniquify=False, maxMatches=100000):
        result.append(
            (
                [reference_kept[k] for k in range(len(automorphism))],
                [probe_kept[one[automorphism[k]]] for k in range(len(automorphism))],
            )
        )
    return result


def symmetric_rms(reference, probe, hydrogens, superpose=True):
    """Lowest RMS deviation over all correspondences; without superposition
    when `superpose` is false."""
    x = reference.GetConformer().GetPositions()
    y = probe.GetConformer().GetPositions()
    best = float("inf")
    for ref_atoms, probe_atoms in correspondences(reference, probe, hydrogens):
        if superpose:
            rms = kabsch_rms(x[ref_atoms], y[probe_atoms])
        else:
            rms = float(np.sqrt(((x[ref_atoms] - y[probe_atoms]) ** 2).sum(axis=1).mean()))
        best = min(best, rms)
    return best


def by_title(molecules):
    groups = {}
    for molecule in molecules:
        groups.setdefault(molecule.GetProp("_Name"), []).append(molecule)
    return groups


def mmff_energy(molecule):
    properties = AllChem.MMFFGetMoleculeProperties(molecule, mmffVariant="MMFF94")
    return AllChem.MMFFGetMoleculeForceField(molecule, properties, nonBondedThresh=100.0).CalcEnergy()


def summaries(stdout):
    return [json.loads(line) for line in stdout.splitlines()]


def ring_bonds(molecule):
    ring = [r for r in molecule.GetRingInfo().AtomRings() if len(r) == 6][0]
    return ring, [(ring[k], ring[(k + 1) % 6]) for k in range(6)]


def ring_torsions(molecule):
    ring, _ = ring_bonds(molecule)
    conformer = molecule.GetConformer()
    return [rdMolTransforms.GetDihedralDeg(conformer, *(ring[(k + j) % 6] for j in range(4))) for k in range(6)]


class Folder(unittest.TestCase):
    """A test case with a temporary folder of its own."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder.name, name)


def documented_section(heading):
    """The text of a section of the README or of a page of the user guide
    (docs/guide), found by its title ("## Title" names "Title" at any level),
    to the next heading of its level or above."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    title = heading.lstrip("#").strip()
    pages = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "guide", "*.md")))
    for page in pages:
        with open(page) as source:
            text = source.read()
        found = re.search(r"^(#+) " + re.escape(title), text, re.M)
        if found:
            rest = text[found.end() :]
            end = re.search(r"^#{1,%d} " % len(found.group(1)), rest, re.M)
            return rest[: end.start()] if end else rest
    raise AssertionError("no section titled %r in the README or the guide" % title)


def readme_examples(heading):
    """The console examples of a section of the README or the guide:
    (command, the lines it prints) for every line that starts with "$ "."""
    examples = []
    for block in re.findall(r"```console\n(.*?)```", documented_section(heading), re.S):
        for line in block.splitlines():
            if line.startswith("$ "):
                examples.append((line[2:], []))
            else:
                examples[-1][1].append(line)
    return examples


def main():
    global VELKOR, DATA
    parser = argparse.ArgumentParser()
    parser.add_argument("--velkor", required=True)
    parser.add_argument("--data", required=True)
    arguments, rest = parser.parse_known_args()
    VELKOR = os.path.abspath(arguments.velkor)
    DATA = os.path.abspath(arguments.data)
    unittest.main(argv=[sys.argv[0]] + rest)
