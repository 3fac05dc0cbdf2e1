#!/usr/bin/env python3
"""End-to-end tests of `velkor search` with a fixed core (--core, --template)
and with stereo left unspecified (the warning, --enumerate-stereo).

Core positions are checked with RDKit's substructure matches and numpy,
stereo with RDKit's perception from the 3D coordinates.

Usage: test_core.py --velkor PATH --data DIR [unittest arguments]
"""
import os
import sys

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem, rdMolTransforms

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_support  # noqa: E402
from cli_support import Folder, by_title, data, read_molecules, run, summaries  # noqa: E402

SERIES_CORE = Chem.MolFromSmarts("c1ccc(Nc2ncccn2)cc1")

METHODS = {
    "random": ["--conformers", "30"],
    "mc": ["--conformers", "20", "--steps-per-jump", "10"],
    "systematic": [],
    "auto": ["--conformers", "30"],
}


def core_deviation(template, molecule, core):
    """The largest distance of a core atom from its template atom, in the
    frame the file gives (no superposition), for the closest of the ways the
    core maps onto the molecule, and those atoms."""
    reference = template.GetConformer().GetPositions()[list(template.GetSubstructMatch(core))]
    positions = molecule.GetConformer().GetPositions()
    best, atoms = float("inf"), ()
    for match in molecule.GetSubstructMatches(core, uniquify=False):
        deviation = float(np.linalg.norm(positions[list(match)] - reference, axis=1).max())
        if deviation < best:
            best, atoms = deviation, match
    return best, atoms


def heavy_spread(conformers, atoms):
    """The largest distance by which an atom lies apart in two conformers."""
    stack = np.array([c.GetConformer().GetPositions()[atoms] for c in conformers])
    return max(float(np.linalg.norm(stack[i] - stack[j], axis=1).max()) for i in range(len(stack)) for j in range(i))


def error_lines(stderr):
    return [line for line in stderr.splitlines() if ": warning: " not in line and "sterically allowed" not in line]


def stereo_from_coordinates(molecule):
    copy = Chem.Mol(molecule)
    Chem.AssignStereochemistryFrom3D(copy)
    return Chem.MolToSmiles(Chem.RemoveHs(copy))


class CoreTests(Folder):
    def search_series(self, method, *extra):
        output = self.path("series_%s.sdf" % method)
        # Quiet: a slow machine would add progress lines to the messages.
        result = run(
            "search",
            method,
            data("core_series.smi"),
            "--add-hydrogens",
            "--quiet",
            "--template",
            data("core_template.sdf"),
            "-o",
            output,
            *METHODS[method],
            *extra,
        )
        return result, output

    def test_every_method_keeps_the_core_on_the_template_and_turns_the_rest(self):
        template = Chem.MolFromMolFile(data("core_template.sdf"), removeHs=False)
        for method in METHODS:
            with self.subTest(method=method):
                result, output = self.search_series(method)
                # The molecule without the core fails alone; the others are written.
                self.assertEqual(result.returncode, 1, result.stderr)
                errors = error_lines(result.stderr)
                self.assertEqual(len(errors), 1, result.stderr)
                self.assertIn("record 5 (no core): the molecule shares no core with the template", errors[0])
                groups = by_title(read_molecules(output))
                self.assertEqual(
                    sorted(groups), sorted(["methoxy propanol", "morpholinomethyl", "ethoxy amide", "aminoethylthio"])
                )
                for title, conformers in groups.items():
                    for conformer in conformers:
                        deviation, core_atoms = core_deviation(template, conformer, SERIES_CORE)
                        self.assertLess(deviation, 0.01, "%s rank %s" % (title, conformer.GetProp("velkor_rank")))
                    outside = [
                        a.GetIdx()
                        for a in conformers[0].GetAtoms()
                        if a.GetAtomicNum() > 1 and a.GetIdx() not in core_atoms
                    ]
                    if len(conformers) > 1:
                        self.assertGreater(heavy_spread(conformers, outside), 1.0, title)
                # The chains of the first molecule have somewhere to go in every method.
                self.assertGreater(len(groups["methoxy propanol"]), 1)

    def test_a_smarts_core_with_the_template_keeps_it_in_the_template_frame(self):
        template = Chem.MolFromMolFile(data("core_template.sdf"), removeHs=False)
        result, output = self.search_series("random", "--core", "c1ncccn1")
        pyrimidine = Chem.MolFromSmarts("c1ncccn1")
        for conformer in read_molecules(output):
            self.assertLess(core_deviation(template, conformer, pyrimidine)[0], 0.01)
        # The anilino ring is free now: it turns about its bonds to the core.
        groups = by_title(read_molecules(output))
        ring = Chem.MolFromSmarts("c1ccccc1N")
        moved = max(heavy_spread(c, list(c[0].GetSubstructMatch(ring))) for c in groups.values() if len(c) > 1)
        self.assertGreater(moved, 0.5)

    def test_a_symmetric_core_maps_the_way_the_molecule_agrees_with_the_template(self):
        # The pyrimidine of the core maps onto itself turned over; only one
        # way puts the molecule's substituent where the template has its
        # methyl.
        template = Chem.AddHs(Chem.MolFromSmiles("Cc1ccnc(Nc2ccccc2)n1"))
        AllChem.EmbedMolecule(template, randomSeed=3)
        AllChem.MMFFOptimizeMolecule(template)
        template_path = self.path("methyl_template.sdf")
        with Chem.SDWriter(template_path) as writer:
            writer.write(template)
        methyl = template.GetConformer().GetAtomPosition(0)
        path = self.path("ethyls.smi")
        smiles = ["CCc1ccnc(Nc2ccc(%s)cc2)n1" % r for r in ("Cl", "F", "OC", "C", "N", "C#N")]
        with open(path, "w") as stream:
            stream.writelines("%s m%d\n" % (s, k) for k, s in enumerate(smiles))
        output = self.path("ethyls.sdf")
        result = run(
            "search",
            "random",
            path,
            "--template",
            template_path,
            "--core",
            "c1ccc(Nc2ncccn2)cc1",
            "--add-hydrogens",
            "--quiet",
            "--conformers",
            "10",
            "-o",
            output,
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        conformers = read_molecules(output)
        self.assertEqual(len(by_title(conformers)), len(smiles))
        for conformer in conformers:
            # Atom 1 is the ethyl's CH2, bonded to the pyrimidine.
            self.assertLess((conformer.GetConformer().GetAtomPosition(1) - methyl).Length(), 0.2)

    def test_a_core_that_matches_twice_is_an_error_naming_both_matches(self):
        path = self.path("two_rings.smi")
        with open(path, "w") as stream:
            stream.write("c1ccccc1CCc1ccccc1 bibenzyl\nc1ccccc1CCCO phenylpropanol\n")
        output = self.path("out.sdf")
        result = run("search", "random", path, "--core", "c1ccccc1", "--quiet", "-o", output, "--conformers", "10")
        self.assertEqual(result.returncode, 1)
        errors = error_lines(result.stderr)
        self.assertEqual(len(errors), 1, result.stderr)
        self.assertIn(
            "record 1 (bibenzyl): the core 'c1ccccc1' matches the molecule 2 times (atoms 1 2 3 4 5 6 "
            "and 9 10 11 12 13 14)",
            errors[0],
        )
        self.assertEqual(set(by_title(read_molecules(output))), {"phenylpropanol"})

    def test_a_core_that_cuts_a_ring_keeps_the_whole_ring_as_the_input_has_it(self):
        # Without a template the core stays where the input has it; the core
        # holds three atoms of the cyclohexane ring.
        molecule = Chem.AddHs(Chem.MolFromSmiles("OC1CCC(CCCC)CC1"))
        AllChem.EmbedMolecule(molecule, randomSeed=5)
        AllChem.MMFFOptimizeMolecule(molecule)
        path = self.path("ring.sdf")
        with Chem.SDWriter(path) as writer:
            writer.write(molecule)
        ring = list(molecule.GetRingInfo().AtomRings()[0])
        chain = [a.GetIdx() for a in molecule.GetAtoms() if a.GetAtomicNum() == 6 and not a.IsInRing()]
        input_positions = molecule.GetConformer().GetPositions()
        for method in ("random", "systematic"):
            with self.subTest(method=method):
                output = self.path("ring_%s.sdf" % method)
                result = run("search", method, path, "--core", "[OH]C(C)C", "-o", output, *METHODS[method])
                self.assertEqual(result.returncode, 0, result.stderr)
                conformers = read_molecules(output)
                for conformer in conformers:
                    positions = conformer.GetConformer().GetPositions()
                    self.assertLess(float(np.linalg.norm(positions[ring] - input_positions[ring], axis=1).max()), 0.01)
                self.assertGreater(len(conformers), 1)
                self.assertGreater(heavy_spread(conformers, chain), 1.0)

    def test_a_ring_outside_the_core_changes_shape(self):
        template = Chem.MolFromMolFile(data("core_template.sdf"), removeHs=False)
        path = self.path("cyclohexyl.smi")
        with open(path, "w") as stream:
            stream.write("c1ccc(Nc2nccc(n2)C2CCCCC2)cc1 cyclohexyl\n")
        for method in ("systematic", "random"):
            with self.subTest(method=method):
                output = self.path("cyclohexyl_%s.sdf" % method)
                result = run(
                    "search",
                    method,
                    path,
                    "--template",
                    data("core_template.sdf"),
                    "--add-hydrogens",
                    "-o",
                    output,
                    *METHODS[method],
                )
                self.assertEqual(result.returncode, 0, result.stderr)
                chairs = set()
                for conformer in read_molecules(output):
                    self.assertLess(core_deviation(template, conformer, SERIES_CORE)[0], 0.01)
                    ring = [
                        r
                        for r in conformer.GetRingInfo().AtomRings()
                        if not conformer.GetAtomWithIdx(r[0]).GetIsAromatic()
                    ][0]
                    first = rdMolTransforms.GetDihedralDeg(conformer.GetConformer(), *ring[:4])
                    chairs.add(first > 0)
                # Both chairs of the cyclohexane: its ring was searched.
                self.assertEqual(chairs, {True, False})

    def test_a_template_without_3d_coordinates_is_one_error_line_and_no_output(self):
        flat = Chem.MolFromSmiles("c1ccc(Nc2ncccn2)cc1")
        AllChem.Compute2DCoords(flat)
        path = self.path("flat.sdf")
        with Chem.SDWriter(path) as writer:
            writer.write(flat)
        output = self.path("out.sdf")
        result = run("search", "random", data("core_series.smi"), "--template", path, "-o", output)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.strip().splitlines(), ["velkor: the template %s has no 3D coordinates" % path])
        self.assertFalse(os.path.exists(output))

    def test_a_core_that_places_no_molecule_stops_the_run_with_one_line(self):
        cases = [
            (["--core", "c1cc("], "velkor: the core 'c1cc(' is not a SMARTS pattern"),
            (
                ["--core", "cn", "--template", data("core_template.sdf")],
                "velkor: the core 'cn' matches the template 4 times (atoms 6 7 and 6 11, ...): give a core that "
                "matches once",
            ),
        ]
        for options, line in cases:
            with self.subTest(options=options):
                output = self.path("out.sdf")
                result = run("search", "random", data("core_series.smi"), *options, "-o", output)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.strip().splitlines(), [line])
                self.assertFalse(os.path.exists(output))


class StereoTests(Folder):
    def test_every_stereoisomer_is_searched_as_a_molecule_of_its_own(self):
        output = self.path("isomers.sdf")
        result = run(
            "search",
            "--smiles",
            "CC(O)C(Cl)C=CC",
            "--add-hydrogens",
            "--enumerate-stereo",
            "--json",
            "--conformers",
            "20",
            "-o",
            output,
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = summaries(result.stdout)
        tags = [line["stereoisomer"] for line in lines]
        self.assertEqual(len(tags), 8)
        self.assertEqual(len(set(tags)), 8)
        # Two centres and a double bond, each given, as RDKit reads the tags.
        for tag in tags:
            parsed = Chem.MolFromSmiles(tag)
            self.assertEqual(Chem.MolToSmiles(parsed), tag)
            self.assertEqual(len(Chem.FindMolChiralCenters(parsed)), 2)
            self.assertEqual(sum(b.GetStereo() != Chem.BondStereo.STEREONONE for b in parsed.GetBonds()), 1)
        conformers = read_molecules(output)
        self.assertEqual(
            [c.GetProp("velkor_stereoisomer") for c in conformers if c.GetProp("velkor_rank") == "1"], tags
        )
        for conformer in conformers:
            self.assertEqual(stereo_from_coordinates(conformer), conformer.GetProp("velkor_stereoisomer"))
        self.assertEqual(sum(line["kept"] for line in lines), len(conformers))
        self.assertNotIn("stereo not given", result.stderr)

    def test_the_first_stereoisomers_up_to_the_limit_with_a_warning(self):
        output = self.path("isomers.sdf")
        result = run(
            "search",
            "--smiles",
            "CC(O)C(Cl)C=CC",
            "--enumerate-stereo",
            "--max-stereoisomers",
            "3",
            "--json",
            "--conformers",
            "10",
            "-o",
            output,
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(summaries(result.stdout)), 3)
        self.assertIn("warning: the molecule has more than 3 stereoisomers; the first 3 are searched", result.stderr)

    def test_unspecified_stereo_gets_one_warning_naming_it(self):
        cases = [
            ("CC(O)CCc1ccccc1", ["stereo not given for atom 2: searched as the input's geometry has it"]),
            (
                "CC(O)C(Cl)C=CC",
                [
                    "stereo not given for atom 2, atom 4 and double bond 6=7: searched as the input's "
                    "geometry has them"
                ],
            ),
            ("C[C@H](O)CCc1ccccc1", []),
            ("C/C=C/C", []),
        ]
        for smiles, expected in cases:
            with self.subTest(smiles=smiles):
                result = run(
                    "search",
                    "random",
                    "--smiles",
                    smiles,
                    "--add-hydrogens",
                    "--conformers",
                    "5",
                    "-o",
                    self.path("out.sdf"),
                )
                self.assertEqual(result.returncode, 0, result.stderr)
                warnings = [
                    line.split(": warning: ", 1)[1] for line in result.stderr.splitlines() if "stereo not given" in line
                ]
                self.assertEqual([w.split("; ")[0] for w in warnings], expected)
                for warning in warnings:
                    self.assertTrue(warning.endswith("; --enumerate-stereo searches each stereoisomer"))


if __name__ == "__main__":
    cli_support.main()
