#!/usr/bin/env python3
"""End-to-end tests of the velkor command on the molecule files in tests/data.

Expected values come from the molecules themselves: torsion angles are
measured with RDKit, RMS deviations are recomputed with numpy (Kabsch fit)
over the graph automorphisms that RDKit enumerates.

Usage: test_velkor.py --velkor PATH --data DIR [unittest arguments]
"""
import gzip
import json
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem, rdMolTransforms

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_support  # noqa: E402
from cli_support import (  # noqa: E402
    angle_difference,
    correspondences,
    data,
    kabsch_rms,
    parse_torsions,  # noqa: E402
    read_molecules,
    run,
    symmetric_rms,
)


# The AutoDock atom types of the PDBQT fixtures and their elements.
AUTODOCK_ELEMENTS = {"A": "C", "C": "C", "N": "N", "NA": "N", "OA": "O", "HD": "H", "P": "P"}


def read_pdbqt(path):
    """Every MODEL of a PDBQT file as a molecule: the element from the atom
    type, the bonds by proximity (RDKit's PDB reader)."""
    molecules = []
    with open(path) as text:
        for model in text.read().split("ENDMDL"):
            lines = [
                line[:66].ljust(76) + AUTODOCK_ELEMENTS[line[77:79].strip()].rjust(2)
                for line in model.splitlines()
                if line.startswith(("ATOM", "HETATM"))
            ]
            if lines:
                molecules.append(Chem.MolFromPDBBlock("\n".join(lines) + "\nEND\n", removeHs=False, sanitize=False))
    return molecules


def write_sdf(path, molecules):
    with Chem.SDWriter(path) as writer:
        for molecule in molecules:
            writer.write(molecule)


def rmsd_values(*args):
    """velkor rmsd --json: the run and {record: rmsd}."""
    result = run("rmsd", *args, "--json")
    return result, {json.loads(line)["record"]: json.loads(line)["rmsd"] for line in result.stdout.splitlines()}


class UsageTests(unittest.TestCase):
    def test_help_and_version(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn("torsions", result.stdout)
        self.assertIn("rmsd", result.stdout)
        for command in ("torsions", "rmsd"):
            result = run(command, "--help")
            self.assertEqual(result.returncode, 0, command)
            self.assertIn("--json", result.stdout)
        result = run("--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.strip(), r"^velkor \d+\.\d+\.\d+$")

    def test_wrong_usage_exits_with_2(self):
        cases = [
            (),
            ("torsions",),
            ("rmsd", data("toluate.sdf")),
            ("torsions", "--no-such-option"),
            ("torsions", data("molecules.sdf"), "--smiles", "CC"),
            ("frobnicate",),
        ]
        for args in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertNotEqual(result.stderr, "")


class TorsionTests(unittest.TestCase):
    # Expected torsions of molecules.sdf (atom ids are file positions), per
    # set of options. Outer atoms are the first heavy neighbours in bond
    # order, or the last hydrogen when only hydrogens are there.
    EXPECTED = {
        (): {
            "butane": [(1, 2, 3, 4)],
            "ethylcyclohexane": [(1, 2, 3, 4)],
            "p-toluate": [(4, 5, 8, 9)],
            "benzene": [],
        },
        ("--terminal-hydrogens",): {
            "butane": [(7, 1, 2, 3), (1, 2, 3, 4), (2, 3, 4, 14)],
            "ethylcyclohexane": [(11, 1, 2, 3), (1, 2, 3, 4)],
            "p-toluate": [(13, 1, 2, 3), (4, 5, 8, 9)],
            "benzene": [],
        },
        ("--rings",): {
            "butane": [(1, 2, 3, 4)],
            "ethylcyclohexane": [
                (1, 2, 3, 4),
                (2, 3, 4, 5),
                (3, 4, 5, 6),
                (4, 5, 6, 7),
                (5, 6, 7, 8),
                (6, 7, 8, 3),
                (7, 8, 3, 2),
            ],
            # aromatic ring bonds also need --double-bonds
            "p-toluate": [(4, 5, 8, 9)],
            "benzene": [],
        },
        ("--double-bonds",): {
            "butane": [(1, 2, 3, 4)],
            "ethylcyclohexane": [(1, 2, 3, 4)],
            # C=O has no outer atom on the oxygen; ring bonds need --rings
            "p-toluate": [(4, 5, 8, 9)],
            "benzene": [],
        },
        ("--rings", "--double-bonds"): {
            "butane": [(1, 2, 3, 4)],
            "ethylcyclohexane": [
                (1, 2, 3, 4),
                (2, 3, 4, 5),
                (3, 4, 5, 6),
                (4, 5, 6, 7),
                (5, 6, 7, 8),
                (6, 7, 8, 3),
                (7, 8, 3, 2),
            ],
            # in bond order: the ring closure 7-2 comes last in the file
            "p-toluate": [
                (1, 2, 3, 4),
                (2, 3, 4, 5),
                (3, 4, 5, 6),
                (4, 5, 6, 7),
                (5, 6, 7, 2),
                (4, 5, 8, 9),
                (6, 7, 2, 1),
            ],
            "benzene": [(6, 1, 2, 3), (1, 2, 3, 4), (2, 3, 4, 5), (3, 4, 5, 6), (4, 5, 6, 1), (5, 6, 1, 2)],
        },
    }

    def setUp(self):
        self.molecules = {m.GetProp("_Name"): m for m in read_molecules(data("molecules.sdf"))}

    def check_angles(self, molecule, torsions, tolerance):
        conformer = molecule.GetConformer()
        for ids, angle in torsions:
            measured = rdMolTransforms.GetDihedralDeg(conformer, *(i - 1 for i in ids))
            self.assertLess(angle_difference(angle, measured), tolerance, ids)

    def test_torsions_and_angles_for_each_option_set(self):
        for options, expected in self.EXPECTED.items():
            with self.subTest(options=options):
                result = run("torsions", data("molecules.sdf"), *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                printed = parse_torsions(result.stdout)
                self.assertEqual(list(printed), ["butane", "ethylcyclohexane", "p-toluate", "benzene"])
                for title, (atoms, torsions) in printed.items():
                    self.assertEqual(atoms, self.molecules[title].GetNumAtoms())
                    self.assertEqual([ids for ids, _ in torsions], expected[title], title)
                    self.check_angles(self.molecules[title], torsions, 0.0051)

    def test_json(self):
        result = run("torsions", data("molecules.sdf"), "--json", "--terminal-hydrogens")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 4)
        expected = self.EXPECTED[("--terminal-hydrogens",)]
        for index, line in enumerate(lines, start=1):
            record = json.loads(line)
            self.assertEqual(set(record), {"title", "record", "atoms", "torsions"})
            molecule = self.molecules[record["title"]]
            self.assertEqual(record["record"], index)
            self.assertEqual(record["atoms"], molecule.GetNumAtoms())
            torsions = [(tuple(t["atoms"]), t["angle"]) for t in record["torsions"]]
            self.assertEqual([ids for ids, _ in torsions], expected[record["title"]])
            self.check_angles(molecule, torsions, 1e-6)

    def test_every_input_format_gives_the_same_torsions(self):
        with tempfile.TemporaryDirectory() as directory:
            compressed = os.path.join(directory, "molecules.sdf.gz")
            with open(data("molecules.sdf"), "rb") as source, gzip.open(compressed, "wb") as target:
                target.write(source.read())
            reference = parse_torsions(run("torsions", data("molecules.sdf"), "--rings").stdout)
            for path in (compressed, data("molecules.mol2"), data("molecules.pdb")):
                with self.subTest(path=os.path.basename(path)):
                    result = run("torsions", path, "--rings")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    printed = parse_torsions(result.stdout)
                    self.assertEqual(list(printed), list(reference))
                    for title, (atoms, torsions) in printed.items():
                        self.assertEqual(atoms, reference[title][0])
                        # The same central bonds; PDB lists bonds in another
                        # order, so order and direction may differ.
                        bonds = sorted(tuple(sorted(ids[1:3])) for ids, _ in torsions)
                        self.assertEqual(bonds, sorted(tuple(sorted(ids[1:3])) for ids, _ in reference[title][1]))
                        # PDB and MOL2 keep fewer decimals of the coordinates.
                        self.check_angles(self.molecules[title], torsions, 0.1)
        result = run("torsions", data("toluate_v3000.mol"), "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        record = json.loads(result.stdout)
        self.assertEqual(record["title"], "p-toluate")
        self.assertEqual([t["atoms"] for t in record["torsions"]], [[4, 5, 8, 9]])
        self.check_angles(self.molecules["p-toluate"], [((4, 5, 8, 9), record["torsions"][0]["angle"])], 1e-6)

    def test_smiles_are_embedded_with_a_fixed_seed(self):
        result = run("torsions", data("molecules.smi"), "--json")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(
            result.stderr.strip(),
            "velkor: %s: record 5 (unclosed-ring): SMILES Parse Error: unclosed ring for input: 'C1CC'"
            % data("molecules.smi"),
        )
        records = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual([r["title"] for r in records], ["butane", "ethylcyclohexane", "p-toluate", "benzene"])
        smiles = {
            "butane": "CCCC",
            "ethylcyclohexane": "CCC1CCCCC1",
            "p-toluate": "Cc1ccc(cc1)C(=O)[O-]",
            "benzene": "c1ccccc1",
        }
        for record in records:
            # Hydrogens are only used for the embedding.
            molecule = Chem.AddHs(Chem.MolFromSmiles(smiles[record["title"]]))
            self.assertEqual(record["atoms"], Chem.RemoveHs(molecule).GetNumAtoms())
            parameters = AllChem.ETKDGv3()
            parameters.randomSeed = 42
            self.assertEqual(AllChem.EmbedMolecule(molecule, parameters), 0)
            torsions = [(tuple(t["atoms"]), t["angle"]) for t in record["torsions"]]
            self.assertEqual([ids for ids, _ in torsions], self.EXPECTED[()][record["title"]])
            self.check_angles(molecule, torsions, 1e-4)
        literal = run("torsions", "--smiles", "CCCC butane", "--add-hydrogens", "--terminal-hydrogens")
        self.assertEqual(literal.returncode, 0, literal.stderr)
        printed = parse_torsions(literal.stdout)
        self.assertEqual(printed["butane"][0], 14)
        self.assertEqual(len(printed["butane"][1]), 3)
        self.assertEqual(run("torsions", "--smiles", "CCCC").stdout.splitlines()[0], "CCCC: 4 atoms, 1 torsion")

    def test_added_hydrogens_come_after_the_file_atoms(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "heavy.sdf")
            writer = Chem.SDWriter(path)
            for molecule in self.molecules.values():
                writer.write(Chem.RemoveHs(molecule))
            writer.close()
            bare = parse_torsions(run("torsions", path).stdout)
            added = parse_torsions(run("torsions", path, "--add-hydrogens").stdout)
            for title, molecule in self.molecules.items():
                self.assertEqual(bare[title][0], Chem.RemoveHs(molecule).GetNumAtoms())
                self.assertEqual(added[title][0], molecule.GetNumAtoms())
                self.assertEqual(bare[title][1], added[title][1])
                self.assertEqual([ids for ids, _ in added[title][1]], self.EXPECTED[()][title])


class RmsdTests(unittest.TestCase):
    def setUp(self):
        self.reference = read_molecules(data("toluate.sdf"))[0]
        self.probes = read_molecules(data("toluate_probes.sdf"))
        self.titles = [p.GetProp("_Name") for p in self.probes]

    def rmsd(self, *options):
        result = run("rmsd", data("toluate.sdf"), data("toluate_probes.sdf"), "--json", *options)
        return result, {json.loads(line)["title"]: json.loads(line) for line in result.stdout.splitlines()}

    def test_rms_values_against_an_independent_computation(self):
        results = {}
        for options in ((), ("--no-symmetry",), ("--heavy-only",)):
            result, printed = self.rmsd(*options)
            self.assertEqual(result.returncode, 1)  # benzene, and the probe without hydrogens
            results[options] = printed
            hydrogens = "--heavy-only" not in options
            for index, probe in enumerate(self.probes, start=1):
                title = probe.GetProp("_Name")
                if title == "benzene" or (title == "no-hydrogens" and hydrogens):
                    self.assertNotIn(title, printed)
                    continue
                with self.subTest(options=options, probe=title):
                    self.assertEqual(printed[title]["record"], index)
                    value = printed[title]["rmsd"]
                    if "--no-symmetry" not in options:
                        self.assertAlmostEqual(value, symmetric_rms(self.reference, probe, hydrogens), delta=1e-4)
                    elif title != "reordered":
                        # Same atom order: the plain fit atom for atom.
                        x = self.reference.GetConformer().GetPositions()
                        y = probe.GetConformer().GetPositions()
                        self.assertAlmostEqual(value, kabsch_rms(x, y), delta=1e-4)
                    else:
                        # Reordered: the fit of one valid atom correspondence.
                        x = self.reference.GetConformer().GetPositions()
                        y = probe.GetConformer().GetPositions()
                        values = [kabsch_rms(x[r], y[p]) for r, p in correspondences(self.reference, probe, True)]
                        self.assertLess(min(abs(v - value) for v in values), 1e-4)
        for title, record in results[("--no-symmetry",)].items():
            self.assertGreaterEqual(record["rmsd"] + 1e-6, results[()][title]["rmsd"])
        # The symmetric copy shows what symmetry is for: swapped carboxylate
        # oxygens, a flipped ring and turned methyl hydrogens.
        self.assertLess(results[()]["symmetric-copy"]["rmsd"], 1e-3)
        self.assertGreater(results[("--no-symmetry",)]["symmetric-copy"]["rmsd"], 0.3)

    def test_text_output_and_error_lines(self):
        result = run("rmsd", data("toluate.sdf"), data("toluate_probes.sdf"))
        self.assertEqual(result.returncode, 1)
        _, printed = self.rmsd()
        lines = result.stdout.splitlines()
        self.assertEqual(
            [line.split(": ")[0] for line in lines], ["moved", "symmetric-copy", "reordered", "carboxylate-turned"]
        )
        for line in lines:
            title, value = line.split(": ")
            self.assertRegex(value, r"^\d+\.\d{4}$")
            self.assertAlmostEqual(float(value), printed[title]["rmsd"], delta=5e-5)
        probes = data("toluate_probes.sdf")
        self.assertEqual(
            result.stderr.splitlines(),
            [
                "velkor: %s: record 5 (benzene): not the same molecule as the reference: 12 atoms against 17" % probes,
                "velkor: %s: record 6 (no-hydrogens): not the same molecule as the reference: 10 atoms against 17 "
                "(the heavy atoms agree in number; --heavy-only compares them alone)" % probes,
            ],
        )
        heavy = run("rmsd", data("toluate.sdf"), probes, "--heavy-only")
        self.assertEqual(
            heavy.stderr.splitlines(),
            [
                "velkor: %s: record 5 (benzene): not the same molecule as the reference: 6 heavy atoms against 10"
                % probes
            ],
        )

    def test_aligned_output(self):
        for options, hydrogens in (((), True), (("--heavy-only",), False), (("--no-symmetry",), True)):
            with self.subTest(options=options), tempfile.TemporaryDirectory() as directory:
                output = os.path.join(directory, "aligned.sdf")
                result, printed = self.rmsd("-o", output, *options)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(os.listdir(directory), ["aligned.sdf"])  # no temporary file left
                aligned = read_molecules(output)
                self.assertEqual([m.GetProp("_Name") for m in aligned], list(printed))
                originals = {p.GetProp("_Name"): p for p in self.probes}
                for molecule in aligned:
                    title = molecule.GetProp("_Name")
                    original = originals[title]
                    # The probe as it was, atom order, data items and shape
                    # included, only moved; its RMS in the data item.
                    self.assertEqual(
                        [a.GetAtomicNum() for a in molecule.GetAtoms()], [a.GetAtomicNum() for a in original.GetAtoms()]
                    )
                    for name in original.GetPropNames():
                        self.assertEqual(molecule.GetProp(name), original.GetProp(name))
                    self.assertAlmostEqual(float(molecule.GetProp("velkor_rmsd")), printed[title]["rmsd"], places=9)
                    before = Chem.Get3DDistanceMatrix(original)
                    after = Chem.Get3DDistanceMatrix(molecule)
                    self.assertLess(np.abs(before - after).max(), 1e-3)
                    # Moved onto the reference: without any further fit it
                    # lies at the RMS reported.
                    if "--no-symmetry" not in options:
                        still = symmetric_rms(self.reference, molecule, hydrogens, superpose=False)
                        self.assertAlmostEqual(still, printed[title]["rmsd"], delta=2e-4)
                    elif title != "reordered":
                        x = self.reference.GetConformer().GetPositions()
                        y = molecule.GetConformer().GetPositions()
                        still = float(np.sqrt(((x - y) ** 2).sum(axis=1).mean()))
                        self.assertAlmostEqual(still, printed[title]["rmsd"], delta=2e-4)

    def test_pdb_output(self):
        with tempfile.TemporaryDirectory() as directory:
            sdf = os.path.join(directory, "aligned.sdf")
            pdb = os.path.join(directory, "aligned.pdb")
            self.rmsd("-o", sdf)
            self.rmsd("-o", pdb)
            from_sdf = read_molecules(sdf)
            with open(pdb) as text:
                models = [m for m in text.read().split("ENDMDL") if "HETATM" in m or "ATOM" in m]
            self.assertEqual(len(models), len(from_sdf))
            for model, molecule in zip(models, from_sdf):
                read = Chem.MolFromPDBBlock(model, removeHs=False, sanitize=False)
                difference = read.GetConformer().GetPositions() - molecule.GetConformer().GetPositions()
                self.assertLess(np.abs(difference).max(), 1e-3)

    def test_failed_runs_leave_no_output_and_keep_an_old_file(self):
        with tempfile.TemporaryDirectory() as directory:
            output = os.path.join(directory, "aligned.sdf")
            with open(output, "w") as old:
                old.write("old contents\n")
            for args in (
                (data("toluate.sdf"), os.path.join(directory, "missing.sdf")),
                (data("toluate.sdf"), data("broken.sdf")),  # no probe is p-toluate
                (data("ten_bonds.sdf"), data("toluate_probes.sdf")),
            ):
                result = run("rmsd", *args, "-o", output)
                self.assertEqual(result.returncode, 1)
                with open(output) as kept:
                    self.assertEqual(kept.read(), "old contents\n")
                self.assertEqual(os.listdir(directory), ["aligned.sdf"])
            result = run(
                "rmsd",
                data("toluate.sdf"),
                data("toluate.sdf"),
                "-o",
                os.path.join(directory, "no-such-directory", "aligned.sdf"),
            )
            self.assertEqual(result.returncode, 1)
            self.assertIn("cannot create the output file", result.stderr)
            result = run("rmsd", data("toluate.sdf"), data("toluate.sdf"), "-o", os.path.join(directory, "a.xyz"))
            self.assertEqual(result.returncode, 1)
            self.assertIn("unknown output format", result.stderr)
            self.assertEqual(os.listdir(directory), ["aligned.sdf"])

    def test_references_the_library_rejects(self):
        cases = [
            (
                (data("ten_bonds.sdf"), data("ten_bonds.sdf")),
                "%s: record 1 (uranium decafluoride): No atom may have more than 9 bonds." % data("ten_bonds.sdf"),
            ),
            (
                (data("toluate.sdf"), data("toluate_probes.sdf"), "--max-symmetry-states", "1"),
                "%s: record 1 (p-toluate): Maximum number of symmetry mappings exceeded. Its symmetry needs more "
                "than 1 search states; raise --max-symmetry-states (0 lifts the cap)." % data("toluate.sdf"),
            ),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run("rmsd", *args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")  # the library's own diagnostics stay off it
                self.assertEqual(result.stderr.splitlines()[-1], "velkor: " + message)
        for args in (
            (data("ten_bonds.sdf"), data("ten_bonds.sdf"), "--no-symmetry"),
            (data("toluate.sdf"), data("toluate.sdf"), "--max-symmetry-states", "0"),
        ):
            with self.subTest(args=args):
                result = run("rmsd", *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stdout, r"^[^:]+: 0\.0000\n$")

    def test_molecules_with_much_symmetry_are_answered(self):
        # Methyl groups on symmetric atoms multiply the mappings beyond any
        # cap unless their hydrogens are matched per carbon; the answer is
        # still the lowest RMS over every automorphism.
        with tempfile.TemporaryDirectory() as directory:
            for name, smiles in (("neopentane", "CC(C)(C)C"), ("propofol", "CC(C)c1cccc(C(C)C)c1O")):
                molecule = Chem.AddHs(Chem.MolFromSmiles(smiles))
                conformers = list(AllChem.EmbedMultipleConfs(molecule, 2, randomSeed=4))
                paths = []
                for k in conformers:
                    paths.append(os.path.join(directory, "%s-%d.sdf" % (name, k)))
                    with Chem.SDWriter(paths[-1]) as writer:
                        writer.write(molecule, confId=k)
                reference, probe = (read_molecules(path)[0] for path in paths)
                for options in ((), ("--in-place",)):
                    with self.subTest(molecule=name, options=options):
                        result, values = rmsd_values(paths[0], paths[1], *options)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        expected = symmetric_rms(reference, probe, True, superpose=not options)
                        self.assertAlmostEqual(values[1], expected, delta=1e-6)


class DockingPoseTests(unittest.TestCase):
    """A crystal ligand from a PDB file (charges in the charge column, no bond
    orders) against docked poses in PDBQT: pose 1 docked, pose 2 the crystal
    itself with the terminal phosphate's oxygens exchanged and moved 0.1 A."""

    def setUp(self):
        self.crystal_path = data("acp_crystal.pdb")
        self.poses_path = data("acp_poses.pdbqt")
        self.crystal = Chem.MolFromPDBFile(self.crystal_path, removeHs=False, sanitize=False)
        self.poses = read_pdbqt(self.poses_path)

    def test_rms_in_place_and_superposed_against_a_brute_force(self):
        for options, superpose in (((), True), (("--in-place",), False)):
            with self.subTest(options=options):
                result, values = rmsd_values(self.crystal_path, self.poses_path, "--heavy-only", *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(values), [1, 2])
                for record, pose in enumerate(self.poses, start=1):
                    expected = symmetric_rms(self.crystal, pose, False, superpose=superpose)
                    self.assertAlmostEqual(values[record], expected, delta=1e-4)
        _, in_place = rmsd_values(self.crystal_path, self.poses_path, "--heavy-only", "--in-place")
        self.assertAlmostEqual(in_place[2], 0.1, delta=1e-3)  # the exchange costs nothing
        self.assertGreater(in_place[1], 1.0)
        _, one_to_one = rmsd_values(self.crystal_path, self.poses_path, "--heavy-only", "--in-place", "--no-symmetry")
        self.assertGreater(one_to_one[2], 0.3)

    def test_differences_in_bond_orders_and_charges_give_one_warning(self):
        with tempfile.TemporaryDirectory() as directory:
            # p-toluate written with single bonds only, with and without its
            # charge, as programs that keep no bond orders write it.
            toluate = read_molecules(data("toluate.sdf"))[0]
            variants = {}
            for name, charges in (("single-bonds", True), ("bare", False)):
                variant = Chem.RWMol(toluate)
                for bond in variant.GetBonds():
                    bond.SetBondType(Chem.BondType.SINGLE)
                    bond.SetIsAromatic(False)
                for atom in variant.GetAtoms():
                    atom.SetIsAromatic(False)
                    if not charges:
                        atom.SetFormalCharge(0)
                variant.UpdatePropertyCache(strict=False)
                variants[name] = os.path.join(directory, name + ".sdf")
                with open(variants[name], "w") as sdf:
                    sdf.write(Chem.MolToMolBlock(variant, kekulize=False) + "$$$$\n")
            cases = [
                ((self.crystal_path, self.poses_path, "--heavy-only"), "formal charges"),
                ((data("toluate.sdf"), variants["single-bonds"]), "bond orders"),
                ((data("toluate.sdf"), variants["bare"]), "bond orders and formal charges"),
                ((data("toluate.sdf"), data("toluate.sdf")), None),
            ]
            for args, differing in cases:
                with self.subTest(args=args):
                    result = run("rmsd", *args)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    warnings = [line for line in result.stderr.splitlines() if "differ from the reference" in line]
                    if differing is None:
                        self.assertEqual(warnings, [])
                        continue
                    self.assertEqual(len(warnings), 1, result.stderr)
                    self.assertIn(": warning: %s differ from the reference's" % differing, warnings[0])
                    if args[0] == data("toluate.sdf"):
                        self.assertRegex(result.stdout, r"^[^:]+: 0\.0000\n$")

    def test_poses_with_polar_hydrogens_only_need_heavy_only(self):
        result = run("rmsd", self.crystal_path, self.poses_path)
        self.assertEqual(result.returncode, 1)
        self.assertIn(
            "velkor: %s: record 1: not the same molecule as the reference: 36 atoms against 31 "
            "(the heavy atoms agree in number; --heavy-only compares them alone)" % self.poses_path,
            result.stderr.splitlines(),
        )


class EnsembleFileTests(unittest.TestCase):
    """Conformers of one molecule, the usual probe file: records after the
    first that share its connection table are aligned from their text alone,
    and must give what reading every record in full gives."""

    @classmethod
    def setUpClass(cls):
        molecule = read_molecules(data("toluate.sdf"))[0]
        parameters = AllChem.ETKDGv3()
        parameters.randomSeed = 11
        ids = list(AllChem.EmbedMultipleConfs(molecule, 7, parameters))
        cls.conformers = [Chem.Mol(molecule, confId=k) for k in ids]
        for k, conformer in enumerate(cls.conformers):
            conformer.SetProp("_Name", "conformer %d" % k)
        cls.directory = tempfile.TemporaryDirectory()
        cls.reference = os.path.join(cls.directory.name, "reference.sdf")
        write_sdf(cls.reference, cls.conformers[:1])
        cls.files = {}
        # The file's own order; one other order for every record; a new
        # order per record (each read in full).
        generator = np.random.default_rng(5)
        one_order = [int(i) for i in generator.permutation(molecule.GetNumAtoms())]
        cls.files["ordered"] = cls.conformers[1:]
        cls.files["one other order"] = [Chem.RenumberAtoms(c, one_order) for c in cls.conformers[1:]]
        cls.files["every record its order"] = [
            Chem.RenumberAtoms(c, [int(i) for i in generator.permutation(molecule.GetNumAtoms())])
            for c in cls.conformers[1:]
        ]
        for name, molecules in cls.files.items():
            write_sdf(os.path.join(cls.directory.name, name + ".sdf"), molecules)
            # Compared as written, with the file's precision.
            cls.files[name] = read_molecules(os.path.join(cls.directory.name, name + ".sdf"))
        cls.conformers = [read_molecules(cls.reference)[0]] + cls.files["ordered"]

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def path(self, name):
        return os.path.join(self.directory.name, name + ".sdf")

    def test_every_way_of_reading_gives_the_brute_force_values(self):
        reference = self.conformers[0]
        for options in ((), ("--heavy-only",), ("--in-place",), ("--no-symmetry",)):
            hydrogens = "--heavy-only" not in options
            superpose = "--in-place" not in options
            for name, molecules in self.files.items():
                with self.subTest(options=options, file=name):
                    result, values = rmsd_values(self.reference, self.path(name), *options)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stderr, "")
                    self.assertEqual(sorted(values), list(range(1, len(molecules) + 1)))
                    for record, probe in enumerate(molecules, start=1):
                        if "--no-symmetry" in options:
                            # Atom for atom as the graph match pairs them: the
                            # file's own order when it is the reference's.
                            if name == "ordered":
                                x = reference.GetConformer().GetPositions()
                                y = probe.GetConformer().GetPositions()
                                self.assertAlmostEqual(values[record], kabsch_rms(x, y), delta=1e-6)
                            continue
                        expected = symmetric_rms(reference, probe, hydrogens, superpose=superpose)
                        self.assertAlmostEqual(values[record], expected, delta=1e-6)

    def test_records_of_another_table_amid_an_ensemble(self):
        # Conformers, the molecule in another atom order, another molecule,
        # conformers again: each record is judged on its own table.
        renumbered = self.files["one other order"][2]
        benzene = Chem.AddHs(Chem.MolFromSmiles("c1ccccc1"))
        AllChem.EmbedMolecule(benzene, randomSeed=3)
        benzene.SetProp("_Name", "benzene")
        probes = [self.conformers[1], self.conformers[2], renumbered, benzene, self.conformers[4], self.conformers[5]]
        # (renumbered is conformer 3 in another order)
        path = self.path("mixed")
        write_sdf(path, probes)
        result, values = rmsd_values(self.reference, path)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(sorted(values), [1, 2, 3, 5, 6])
        self.assertEqual(
            result.stderr.splitlines(),
            ["velkor: %s: record 4 (benzene): not the same molecule as the reference: 12 atoms against 17" % path],
        )
        for record in values:
            expected = symmetric_rms(self.conformers[0], probes[record - 1], True)
            self.assertAlmostEqual(values[record], expected, delta=1e-6)


class BadInputTests(unittest.TestCase):
    def test_broken_records_are_reported_and_the_rest_is_processed(self):
        path = data("broken.sdf")
        result = run("torsions", path)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(list(parse_torsions(result.stdout)), ["butane", "benzene"])
        errors = result.stderr.splitlines()
        self.assertEqual(len(errors), 2)
        self.assertTrue(errors[0].startswith("velkor: %s: record 2 (truncated-atom-line): " % path), errors[0])
        self.assertIn("Atom line too short", errors[0])
        self.assertEqual(
            errors[1],
            "velkor: %s: record 4 (pentavalent-carbon): "
            "Explicit valence for atom # 0 C, 5, is greater than permitted" % path,
        )

    def test_files_that_cannot_be_read(self):
        with tempfile.TemporaryDirectory() as directory:

            def write(name, content):
                path = os.path.join(directory, name)
                with open(path, "wb") as file:
                    file.write(content)
                return path

            with open(data("molecules.sdf"), "rb") as source:
                sdf = source.read()
            compressed = gzip.compress(sdf)
            folder = os.path.join(directory, "folder.sdf")
            os.mkdir(folder)
            cases = [
                (os.path.join(directory, "missing.sdf"), "cannot open: No such file or directory"),
                (folder, "cannot open: it is a directory"),
                (write("empty.sdf", b""), "no molecule in the file"),
                (write("blank.smi", b"\n# only a comment\n\n"), "no molecule in the file"),
                (write("molecules.xyz", sdf), "unknown file format"),
                (write("plain.sdf.gz", sdf), "not a gzip-compressed file"),
                (write("cut.sdf.gz", compressed[: len(compressed) // 2]), "the file breaks off"),
            ]
            for path, message in cases:
                with self.subTest(path=os.path.basename(path)):
                    result = run("torsions", path)
                    self.assertEqual(result.returncode, 1)
                    last = result.stderr.splitlines()[-1]
                    self.assertTrue(last.startswith("velkor: %s: " % path), last)
                    self.assertIn(message, last)


class ReadmeTests(unittest.TestCase):
    """The examples of the README's section on the command, run as written."""

    def test_examples_print_what_the_readme_shows(self):
        root = os.path.dirname(os.path.dirname(cli_support.DATA))
        examples = cli_support.readme_examples("## The velkor command")
        self.assertGreaterEqual(len(examples), 4)
        for command, expected in examples:
            with self.subTest(command=command):
                arguments = shlex.split(command)
                self.assertEqual(arguments[0], "velkor")
                result = subprocess.run(
                    [cli_support.VELKOR] + arguments[1:],
                    cwd=root,
                    stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT,
                    text=True,
                    timeout=60,
                )
                printed = result.stdout.splitlines()
                self.assertEqual(len(printed), len(expected), result.stdout)
                for got, want in zip(printed, expected):
                    if want.startswith("{"):
                        self.assertJsonAlmostEqual(json.loads(got), json.loads(want))
                    else:
                        self.assertEqual(got, want)

    def assertJsonAlmostEqual(self, got, want):
        if isinstance(want, float):
            # RMS residues of exact fits differ in the last digits between
            # builds; a millionth of an Angstrom is beyond any meaning.
            self.assertAlmostEqual(got, want, delta=1e-6)
        elif isinstance(want, dict):
            self.assertEqual(list(got), list(want))
            for key in want:
                self.assertJsonAlmostEqual(got[key], want[key])
        elif isinstance(want, list):
            self.assertEqual(len(got), len(want))
            for g, w in zip(got, want):
                self.assertJsonAlmostEqual(g, w)
        else:
            self.assertEqual(got, want)


if __name__ == "__main__":
    cli_support.main()
