#!/usr/bin/env python3
"""End-to-end tests of the force field options of `velkor search`: every
written energy is recomputed with RDKit's MMFFGetMoleculeForceField under
the same MMFFMolProperties settings.

Usage: test_energy_model.py --velkor PATH --data DIR [unittest arguments]
"""
import os
import sys

import numpy as np
from rdkit.Chem import AllChem

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_support  # noqa: E402
from cli_support import Folder, by_title, data, read_molecules, run, summaries  # noqa: E402

# A zwitterion, whose salt bridge the dielectric weakens, an anilide, whose
# nitrogen MMFF94s treats differently from MMFF94, and an ion pair without
# rotatable bonds, whose one conformer is the minimised input.
FIXTURE = "energy_models.sdf"
FAST = {
    "random": ["--conformers", "8", "--seed", "3"],
    "mc": ["--conformers", "8", "--steps-per-jump", "10", "--seed", "3"],
    "systematic": [],
    "auto": ["--conformers", "8", "--seed", "3"],
}


def rdkit_field(molecule, variant="MMFF94", distance=False, constant=1.0):
    properties = AllChem.MMFFGetMoleculeProperties(molecule, mmffVariant=variant)
    properties.SetMMFFDielectricModel(2 if distance else 1)  # RDKit's DISTANCE and CONSTANT
    properties.SetMMFFDielectricConstant(constant)
    # The ion pair's ions interact: the search keeps the terms between fragments.
    return AllChem.MMFFGetMoleculeForceField(
        molecule, properties, nonBondedThresh=100.0, ignoreInterfragInteractions=False
    )


class EnergyModelTests(Folder):
    """The chosen model is the one minimised in and written out."""

    # method, options, RDKit's settings (variant, distance, constant), text.
    CASES = [
        ("random", [], ("MMFF94", False, 1.0), "MMFF94 constant dielectric 1"),
        ("mc", ["--dielectric", "distance"], ("MMFF94", True, 1.0), "MMFF94 distance dielectric 1"),
        (
            "systematic",
            ["--dielectric", "distance", "--dielectric-constant", "4"],
            ("MMFF94", True, 4.0),
            "MMFF94 distance dielectric 4",
        ),
        ("auto", ["--dielectric-constant", "2.5"], ("MMFF94", False, 2.5), "MMFF94 constant dielectric 2.5"),
        ("random", ["--force-field", "mmff94s"], ("MMFF94s", False, 1.0), "MMFF94s constant dielectric 1"),
        (
            "systematic",
            [
                "--force-field",
                "MMFF94s",
                "--dielectric",
                "distance",
                "--dielectric-constant",
                "4",
                "--force-field-engine",
                "rdkit",
            ],
            ("MMFF94s", True, 4.0),
            "MMFF94s distance dielectric 4",
        ),
        # Threads left over minimise for the others, each in a force field
        # of its own.
        (
            "random",
            ["--dielectric", "distance", "--dielectric-constant", "4", "--threads", "4"],
            ("MMFF94", True, 4.0),
            "MMFF94 distance dielectric 4",
        ),
        # Raw geometries, scored only.
        (
            "mc",
            ["--no-minimize", "--force-field", "mmff94s", "--dielectric-constant", "4"],
            ("MMFF94s", False, 4.0),
            "MMFF94s constant dielectric 4",
        ),
    ]

    def test_energies_are_rdkits_in_the_chosen_model(self):
        inputs = read_molecules(data(FIXTURE))
        for method, options, settings, text in self.CASES:
            with self.subTest(method=method, options=options):
                output = self.path("out.sdf")
                result = run(
                    "search", method, data(FIXTURE), "-o", output, "--json", "--quiet", *FAST[method], *options
                )
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual([s["forcefield"] for s in summaries(result.stdout)], [text] * len(inputs))
                written = by_title(read_molecules(output))
                self.assertEqual(len(written), len(inputs))
                unlike_plain = 0.0
                for conformers in written.values():
                    for conformer in conformers:
                        self.assertEqual(conformer.GetProp("velkor_forcefield"), text)
                        raw = "--no-minimize" in options
                        field = rdkit_field(conformer, *settings)
                        # Off a minimum the written coordinates' four
                        # decimals move the energy at first order.
                        self.assertAlmostEqual(
                            field.CalcEnergy(), float(conformer.GetProp("velkor_energy")), delta=0.01 if raw else 1e-4
                        )
                        plain = rdkit_field(conformer)
                        if raw:
                            # The energy is the chosen model's, not plain MMFF94's.
                            unlike_plain = max(unlike_plain, abs(plain.CalcEnergy() - field.CalcEnergy()))
                            continue
                        # A minimum of the chosen model (up to the written
                        # coordinates' four decimals), not only scored in it.
                        self.assertLess(np.abs(field.CalcGrad()).max(), 0.3)
                        unlike_plain = max(unlike_plain, np.abs(plain.CalcGrad()).max())
                # In plain MMFF94 these are no minima (or have other
                # energies): the option was not ignored.
                if settings != ("MMFF94", False, 1.0):
                    self.assertGreater(unlike_plain, 0.8)

    def test_bad_values_are_refused_in_one_line(self):
        cases = [
            (["--force-field", "mmff95"], "--force-field"),
            (["--dielectric", "water"], "--dielectric"),
            (["--dielectric-constant", "0"], "--dielectric-constant must be greater than 0"),
            (["--dielectric-constant", "-4"], "--dielectric-constant must be greater than 0"),
            (["--dielectric-constant", "inf"], "--dielectric-constant must be a finite number"),
            (["--dielectric-constant", "four"], "--dielectric-constant must be a number"),
            (["--force-field-engine", "openmm"], "--force-field-engine"),
        ]
        for method in ["random", "mc", "systematic", "auto"]:
            for options, message in cases:
                with self.subTest(method=method, options=options):
                    output = self.path("refused.sdf")
                    result = run("search", method, data(FIXTURE), "-o", output, "--quiet", *options)
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                    self.assertIn(message, result.stderr)
                    self.assertFalse(os.path.exists(output))

    def test_the_warning_about_implicit_hydrogens_names_the_chosen_variant(self):
        for option, variant in [("mmff94", "MMFF94"), ("mmff94s", "MMFF94s")]:
            with self.subTest(variant=variant):
                result = run(
                    "search",
                    "random",
                    "--smiles",
                    "CCCC",
                    "-o",
                    self.path("butane.sdf"),
                    "--quiet",
                    "--conformers",
                    "3",
                    "--force-field",
                    option,
                    "--keep-hydrogens",
                )
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("10 hydrogens are not in the file and %s leaves them out" % variant, result.stderr)


if __name__ == "__main__":
    cli_support.main()
