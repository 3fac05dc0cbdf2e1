#!/usr/bin/env python3
"""End-to-end tests of what a first run of `velkor search` meets: records
without hydrogens, molecules MMFF94 cannot type (metal complexes), salts and
mixtures of several fragments.

Usage: test_first_run.py --velkor PATH --data DIR [unittest arguments]
"""
import os
import signal
import subprocess
import sys
import time

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem, rdmolops

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_support  # noqa: E402
from cli_support import Folder, by_title, read_molecules, run, summaries  # noqa: E402

SMILES = [("propanol", "CCCO"), ("benzamide", "NC(=O)c1ccccc1"), ("ibuprofen", "CC(C)Cc1ccc(cc1)C(C)C(=O)O")]


def embedded(smiles, seed=42):
    """RDKit's embedding with every hydrogen, as the command embeds SMILES."""
    molecule = Chem.AddHs(Chem.MolFromSmiles(smiles))
    parameters = AllChem.ETKDGv3()
    parameters.randomSeed = seed
    assert AllChem.EmbedMolecule(molecule, parameters) == 0
    return molecule


def write_sdf(path, molecules):
    with Chem.SDWriter(path) as writer:
        for title, molecule in molecules:
            molecule.SetProp("_Name", title)
            writer.write(molecule)


def elements(molecule):
    return [atom.GetSymbol() for atom in molecule.GetAtoms()]


def closest_between_fragments(molecule):
    fragments = rdmolops.GetMolFrags(molecule)
    positions = molecule.GetConformer().GetPositions()
    closest = np.inf
    for a in range(len(fragments)):
        for b in range(a + 1, len(fragments)):
            one, other = positions[list(fragments[a])], positions[list(fragments[b])]
            closest = min(closest, np.linalg.norm(one[:, None, :] - other[None, :, :], axis=2).min())
    return closest


class HydrogenDefaultTests(Folder):
    """Records without hydrogens get them before the search."""

    def search(self, path, *options):
        output = self.path("out.sdf")
        result = run("search", path, "-o", output, "--json", "--quiet", "--seed", "3", *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result, by_title(read_molecules(output))

    def test_a_file_searched_by_default_equals_it_with_hydrogens_added_beforehand(self):
        # (what, the file as given, the same with RDKit's hydrogens)
        smiles = self.path("in.smi")
        with open(smiles, "w") as out:
            out.writelines("%s %s\n" % (s, title) for title, s in SMILES)
        write_sdf(self.path("smiles_prepared.sdf"), [(t, embedded(s)) for t, s in SMILES])
        heavy = [(t, Chem.RemoveHs(embedded(s, seed=5))) for t, s in SMILES]
        write_sdf(self.path("heavy.sdf"), heavy)
        # Read back as written (four decimals), then given hydrogens by RDKit.
        write_sdf(
            self.path("heavy_prepared.sdf"),
            [(m.GetProp("_Name"), Chem.AddHs(m, addCoords=True)) for m in read_molecules(self.path("heavy.sdf"))],
        )
        for what, given, prepared in [
            ("SMILES", smiles, "smiles_prepared.sdf"),
            ("3D", self.path("heavy.sdf"), "heavy_prepared.sdf"),
        ]:
            with self.subTest(what):
                result, found = self.search(given)
                _, expected = self.search(self.path(prepared), "--keep-hydrogens")
                self.assertEqual(sorted(found), sorted(expected))
                for title, conformers in found.items():
                    self.assertEqual(elements(conformers[0]), elements(expected[title][0]), title)
                    self.assertEqual(len(conformers), len(expected[title]), title)
                    energies = [float(c.GetProp("velkor_energy")) for c in conformers]
                    wanted = [float(c.GetProp("velkor_energy")) for c in expected[title]]
                    np.testing.assert_allclose(energies, wanted, atol=2e-3, err_msg=title)
                self.assertNotIn("hydrogens are not in the file", result.stderr)

    def test_keep_hydrogens_searches_the_record_as_given_and_add_hydrogens_changes_nothing(self):
        path = self.path("heavy.sdf")
        write_sdf(path, [("propanol", Chem.RemoveHs(embedded("CCCO")))])
        result, kept = self.search(path, "--keep-hydrogens")
        self.assertEqual(elements(kept["propanol"][0]), ["C", "C", "C", "O"])
        self.assertIn(
            "8 hydrogens are not in the file and MMFF94 leaves them out; without --keep-hydrogens they " "are added",
            result.stderr,
        )
        default, _ = self.search(path)
        old_flag, _ = self.search(path, "--add-hydrogens")
        strip = lambda r: [dict(s, seconds=0) for s in summaries(r.stdout)]  # noqa: E731
        self.assertEqual(strip(old_flag), strip(default))
        self.assertEqual(summaries(default.stdout)[0]["atoms"], 12)


class ForceFieldFallbackTests(Folder):
    """Molecules MMFF94 cannot type are searched with UFF, or refused with
    the reason."""

    # (what, SMILES, the force field written, RDKit's UFF types every atom)
    CASES = [
        ("cisplatin, ionic", "N.N.Cl[Pt]Cl", "UFF", False),
        ("cisplatin, dative", "N->[Pt](<-N)(Cl)Cl", "UFF", False),
        ("ferrocene, ionic", "[Fe+2].c1cc[cH-]c1.c1cc[cH-]c1", "MMFF94 constant dielectric 1", False),
        ("ferrocene, dative", "c1cc[cH-]c1->[Fe+2]<-c1cc[cH-]c1", "UFF", True),
        ("ferrocene, covalent", "C1=CC=C[CH]1[Fe][CH]1C=CC=C1", "UFF", False),
    ]

    def test_metal_complexes_get_a_uff_ensemble_with_one_warning(self):
        for what, smiles, field, rdkit_types in self.CASES:
            with self.subTest(what):
                output = self.path("out.sdf")
                result = run("search", "--smiles", smiles, "-o", output, "--json", "--quiet")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn("UFFTYPER", result.stderr)
                substituted = [line for line in result.stderr.splitlines() if "searched with UFF" in line]
                self.assertEqual(len(substituted), 1 if field == "UFF" else 0, result.stderr)
                self.assertEqual(summaries(result.stdout)[0]["forcefield"], field)
                for conformer in read_molecules(output):
                    self.assertEqual(conformer.GetProp("velkor_forcefield"), field)
                    if rdkit_types:
                        uff = AllChem.UFFGetMoleculeForceField(
                            conformer, vdwThresh=100.0, ignoreInterfragInteractions=False
                        )
                        self.assertAlmostEqual(uff.CalcEnergy(), float(conformer.GetProp("velkor_energy")), delta=1e-3)

    def test_force_field_uff_gives_rdkits_uff_energies(self):
        output = self.path("out.sdf")
        result = run("search", "--smiles", "CCCCO butanol", "--force-field", "UFF", "-o", output, "--json", "--quiet")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(summaries(result.stdout)[0]["forcefield"], "UFF")
        self.assertNotIn("searched with UFF", result.stderr)
        conformers = read_molecules(output)
        self.assertGreater(len(conformers), 1)
        for conformer in conformers:
            uff = AllChem.UFFGetMoleculeForceField(conformer, vdwThresh=100.0)
            self.assertAlmostEqual(uff.CalcEnergy(), float(conformer.GetProp("velkor_energy")), delta=1e-3)
            # A minimum of RDKit's UFF: minimising it further gains nothing.
            before = uff.CalcEnergy()
            uff.Minimize(maxIts=1000)
            self.assertGreater(uff.CalcEnergy(), before - 1e-2)

    def test_an_atom_no_force_field_knows_is_refused_in_one_line(self):
        result = run("search", "--smiles", "*CC", "-o", self.path("out.sdf"))
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.splitlines()
        self.assertEqual(
            lines[0], "velkor: --smiles: record 1 (*CC): neither MMFF94 nor UFF has parameters for " "atom 1 (*)"
        )
        self.assertNotIn("UFFTYPER", result.stderr)


class FragmentTests(Folder):
    """Salts and mixtures are embedded with their fragments apart."""

    CASES = [
        ("two butanes", "CCCC.CCCC"),
        ("a hydrochloride", "c1ccccc1C(=O)O.Cl.Cl"),
        ("zinc pentanoate", "CCCCC(=O)[O-].CCCCC(=O)[O-].[Zn+2]"),
        ("sodium acetate", "CC(=O)[O-].[Na+]"),
    ]

    def test_fragments_are_searched_apart(self):
        for what, smiles in self.CASES:
            with self.subTest(what):
                output = self.path("out.sdf")
                result = run("search", "--smiles", smiles, "-o", output, "--quiet")
                self.assertEqual(result.returncode, 0, result.stderr)
                for conformer in read_molecules(output):
                    # Before, fragments were written on top of each other
                    # (0 to 0.64 A); no bond or contact is that short.
                    self.assertGreater(closest_between_fragments(conformer), 1.9, what)


class EmbeddingStopTests(Folder):
    """The time limit and Ctrl-C reach the embedding of a record."""

    def test_the_time_limit_ends_the_embedding_after_an_attempt(self):
        # Seed 42's first attempt fails for cyclododecane; there is no time for a second.
        result = run("search", "--smiles", "C1CCCCCCCCCCC1 ring", "-o", self.path("out.sdf"), "--max-time", "0.000001")
        self.assertEqual(result.returncode, 1)
        self.assertIn(
            "velkor: --smiles: record 1 (ring): no 3D geometry was embedded within the time limit "
            "(1e-06 s; 1 attempt)",
            result.stderr,
        )

    def test_a_search_stopped_before_auto_chose_a_method_names_none(self):
        output = self.path("out.sdf")
        result = run("search", "--smiles", "CCCCO butanol", "-o", output, "--max-time", "0.000001", "--json", "--quiet")
        self.assertEqual(result.returncode, 0, result.stderr)
        summary = summaries(result.stdout)[0]
        self.assertEqual((summary["method"], summary["stopped"]), ("none", True))
        self.assertEqual([c.GetProp("velkor_method") for c in read_molecules(output)], ["none"])

    def test_ctrl_c_ends_an_embedding_under_way(self):
        # A chain whose attempts fail, each taking seconds: without the
        # stop, sixteen of them.
        chain = "C" * 166
        process = subprocess.Popen(
            [cli_support.VELKOR, "search", "--smiles", chain, "-o", self.path("out.sdf")],
            stderr=subprocess.PIPE,
            text=True,
        )
        time.sleep(0.5)
        process.send_signal(signal.SIGINT)
        _, stderr = process.communicate(timeout=600)
        self.assertEqual(process.returncode, 128 + signal.SIGINT, stderr)
        self.assertIn("stopped before a 3D geometry was embedded", stderr)
        self.assertIn("interrupted (SIGINT)", stderr)


if __name__ == "__main__":
    cli_support.main()
