#!/usr/bin/env python3
"""End-to-end tests of the hydrogen orientations of `velkor search`: every
kept conformer is checked against RDKit's MMFF94 minima from all
orientations of its O-H groups (turned on a 30 degree grid) and ring N-H
(both pyramids), brute force, with the heavy atoms where velkor left them.

Usage: test_hydrogens.py --velkor PATH --data DIR [unittest arguments]
"""
import itertools
import os
import sys

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem, rdMolTransforms

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_support  # noqa: E402
from cli_support import Folder, by_title, data, mmff_energy, read_molecules, run, summaries  # noqa: E402

HYDROXYL = Chem.MolFromSmarts("[#6:1]~[#6:2]-[OX2:3]-[H:4]")
RING_NH = Chem.MolFromSmarts("[NX3;R;H1;!$(N-a);!$(N-C=[O,N,S])]")


def minimized(molecule):
    properties = AllChem.MMFFGetMoleculeProperties(molecule, mmffVariant="MMFF94")
    field = AllChem.MMFFGetMoleculeForceField(molecule, properties, nonBondedThresh=100.0)
    field.Minimize(maxIts=10000)
    return field.CalcEnergy()


def invert(conformer, molecule, nitrogen):
    """The N-H mirrored through the plane of N and its heavy neighbours."""
    atom = molecule.GetAtomWithIdx(nitrogen)
    hydrogen = [a.GetIdx() for a in atom.GetNeighbors() if a.GetAtomicNum() == 1][0]
    heavy = [a.GetIdx() for a in atom.GetNeighbors() if a.GetAtomicNum() > 1]
    at = lambda i: np.array(conformer.GetAtomPosition(i))  # noqa: E731
    centre = at(nitrogen)
    normal = np.cross(at(heavy[0]) - centre, at(heavy[1]) - centre)
    normal /= np.linalg.norm(normal)
    h = at(hydrogen)
    conformer.SetAtomPosition(hydrogen, (h - 2.0 * np.dot(h - centre, normal) * normal).tolist())


def heavy_shift(one, other):
    heavy = [a.GetIdx() for a in one.GetAtoms() if a.GetAtomicNum() > 1]
    a = one.GetConformer().GetPositions()[heavy]
    b = other.GetConformer().GetPositions()[heavy]
    return float(np.sqrt(((a - b) ** 2).sum(axis=1).mean()))


def lowest_orientation(molecule):
    """The lowest RDKit minimum over every combination of the orientations,
    among those that keep the skeleton (heavy-atom RMS below 0.25 A)."""
    hydroxyls = {match[2]: match for match in molecule.GetSubstructMatches(HYDROXYL)}
    nitrogens = [match[0] for match in molecule.GetSubstructMatches(RING_NH)]
    choices = [[(quad, angle) for angle in range(0, 360, 30)] for quad in hydroxyls.values()]
    choices += [[(n, False), (n, True)] for n in nitrogens]
    lowest = None
    for combination in itertools.product(*choices):
        trial = Chem.Mol(molecule)
        conformer = trial.GetConformer()
        for what, how in combination:
            if isinstance(what, tuple):
                rdMolTransforms.SetDihedralDeg(conformer, *what, float(how))
            elif how:
                invert(conformer, trial, what)
        energy = minimized(trial)
        if heavy_shift(trial, molecule) < 0.25 and (lowest is None or energy < lowest):
            lowest = energy
    return lowest


class HydrogenOrientationTests(Folder):
    def test_every_kept_conformer_has_its_lowest_hydrogen_orientation(self):
        # Each input starts in a worse orientation: the O-H of the phenol
        # away from F, of the alcohol away from the chain, both piperazine
        # N-H in the worse pyramids.
        inputs = by_title(read_molecules(data("hydrogen_orientations.sdf")))
        output = self.path("out.sdf")
        result = run("search", data("hydrogen_orientations.sdf"), "--json", "--quiet", "-o", output)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(summaries(result.stdout)), len(inputs))
        kept = by_title(read_molecules(output))
        self.assertEqual(set(kept), set(inputs))
        for title, conformers in kept.items():
            for conformer in conformers:
                energy = mmff_energy(conformer)
                self.assertAlmostEqual(float(conformer.GetProp("velkor_energy")), energy, places=3)
                best = lowest_orientation(conformer)
                self.assertLessEqual(
                    energy, best + 0.05, "%s: %.3f, a hydrogen turned gives %.3f" % (title, energy, best)
                )
        # The phenol keeps the input only, with its O-H turned to the F.
        self.assertEqual(len(kept["2-fluorophenol"]), 1)
        self.assertLess(mmff_energy(kept["2-fluorophenol"][0]), mmff_energy(inputs["2-fluorophenol"][0]) - 1.0)

    def test_the_lowest_ring_shape_from_embeddings_has_its_lowest_hydrogen_orientation(self):
        # Cyclen's shapes come from embeddings of its ring and are its only
        # conformers; each of its four ring N-H has two pyramids.
        output = self.path("cyclen.sdf")
        result = run("search", "--smiles", "C1CNCCNCCNCCN1", "--add-hydrogens", "--seed", "2", "--quiet", "-o", output)
        self.assertEqual(result.returncode, 0, result.stderr)
        lowest = read_molecules(output)[0]
        energy = mmff_energy(lowest)
        best = lowest_orientation(lowest)
        self.assertLessEqual(energy, best + 0.05, "%.3f, an N-H inverted gives %.3f" % (energy, best))


if __name__ == "__main__":
    cli_support.main()
