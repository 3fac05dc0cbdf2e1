#!/usr/bin/env python3
"""End-to-end tests of `velkor search` on small molecules in tests/data.

Energies are recomputed with RDKit's MMFF94, RMS deviations with numpy over
the molecule's graph automorphisms (the helpers in cli_support.py), ring
geometry with RDKit.

Usage: test_search.py --velkor PATH --data DIR [unittest arguments]
"""
import glob
import os
import signal
import subprocess
import sys
import time

from rdkit import Chem
from rdkit.Chem import AllChem, rdMolTransforms

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_support  # noqa: E402
from cli_support import (  # noqa: E402
    Folder,
    angle_difference,
    by_title,
    data,
    mmff_energy,
    read_molecules,  # noqa: E402
    ring_bonds,
    ring_torsions,
    run,
    summaries,
    symmetric_rms,
)

METHODS = {
    "random": ["--conformers", "30"],
    "mc": ["--conformers", "20", "--steps-per-jump", "20"],
    "systematic": [],
}


def all_ring_torsions(molecule):
    """The torsions along every ring of the smallest set, ring by ring."""
    conformer = molecule.GetConformer()
    torsions = []
    for ring in molecule.GetRingInfo().AtomRings():
        n = len(ring)
        torsions += [
            rdMolTransforms.GetDihedralDeg(conformer, *(ring[(k + j) % n] for j in range(4))) for k in range(n)
        ]
    return torsions


def ring_bond_lengths(molecule):
    conformer = molecule.GetConformer()
    return [
        rdMolTransforms.GetBondLength(conformer, b.GetBeginAtomIdx(), b.GetEndAtomIdx())
        for b in molecule.GetBonds()
        if b.IsInRing()
    ]


def ring_shapes(molecules, tolerance=30.0):
    """Groups of conformers whose ring torsions all lie within `tolerance`
    degrees of the group's first."""
    shapes = []
    for molecule in molecules:
        torsions = all_ring_torsions(molecule)
        if not any(max(angle_difference(a, b) for a, b in zip(torsions, shape)) < tolerance for shape in shapes):
            shapes.append(torsions)
    return shapes


def chair_of(molecule, ring):
    """Which chair the ring is ("chair+" or "chair-" by the sign of its
    first torsion), or "other"."""
    conformer = molecule.GetConformer()
    n = len(ring)
    torsions = [rdMolTransforms.GetDihedralDeg(conformer, *(ring[(k + j) % n] for j in range(4))) for k in range(n)]
    if all(abs(t) > 40.0 for t in torsions) and all(torsions[k] * torsions[(k + 1) % n] < 0 for k in range(n)):
        return "chair+" if torsions[0] > 0 else "chair-"
    return "other"


def mmff_minimised(molecule):
    copy = Chem.Mol(molecule)
    AllChem.MMFFOptimizeMolecule(copy, mmffVariant="MMFF94", maxIters=10000)
    return copy


def warnings_of(stderr):
    return [line for line in stderr.splitlines() if ": warning: " in line]


class EnsembleTests(Folder):
    """What every method writes: a valid, sorted, recomputable, distinct
    ensemble within the energy window, and a summary that matches it."""

    def check_ensemble(self, method, inputs, output, stdout, window, rmsd):
        written = by_title(read_molecules(output))
        reports = {s["title"]: s for s in summaries(stdout)}
        self.assertEqual(sorted(written), sorted(m.GetProp("_Name") for m in inputs))
        for source in inputs:
            title = source.GetProp("_Name")
            conformers = written[title]
            report = reports[title]
            self.assertEqual(report["kept"], len(conformers))
            self.assertEqual(report["atoms"], source.GetNumAtoms())
            self.assertGreaterEqual(report["generated"], len(conformers))
            energies = [float(m.GetProp("velkor_energy")) for m in conformers]
            self.assertEqual(energies, sorted(energies))
            self.assertAlmostEqual(report["lowest_energy"], energies[0], places=3)
            self.assertLessEqual(energies[-1] - energies[0], window + 1e-3)
            for rank, conformer in enumerate(conformers, 1):
                self.assertEqual(conformer.GetProp("velkor_method"), method)
                self.assertEqual(int(conformer.GetProp("velkor_rank")), rank)
                self.assertEqual(Chem.MolToSmiles(conformer), Chem.MolToSmiles(source))
                # Coordinates are written with four decimals.
                self.assertAlmostEqual(mmff_energy(conformer), float(conformer.GetProp("velkor_energy")), delta=0.05)
                self.assertAlmostEqual(
                    symmetric_rms(source, conformer, hydrogens=False),
                    float(conformer.GetProp("velkor_rmsd_to_input")),
                    delta=2e-3,
                )
            for i in range(len(conformers)):
                for j in range(i + 1, len(conformers)):
                    self.assertGreaterEqual(
                        symmetric_rms(conformers[i], conformers[j], hydrogens=False), rmsd - 2e-3, (title, i + 1, j + 1)
                    )

    def test_each_method_writes_a_valid_distinct_sorted_ensemble(self):
        inputs = read_molecules(data("search_chains.sdf"))
        for method, options in METHODS.items():
            for window, rmsd in [(10.0, 0.5), (2.0, 0.2)]:
                with self.subTest(method=method, window=window, rmsd=rmsd):
                    output = self.path("%s.sdf" % method)
                    result = run(
                        "search",
                        method,
                        data("search_chains.sdf"),
                        "-o",
                        output,
                        "--json",
                        "--quiet",
                        "--energy-window",
                        str(window),
                        "--rmsd",
                        str(rmsd),
                        *options,
                    )
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.check_ensemble(method, inputs, output, result.stdout, window, rmsd)

    def test_raw_geometries_keep_their_energies(self):
        inputs = read_molecules(data("search_chains.sdf"))
        for method, options in METHODS.items():
            with self.subTest(method=method):
                output = self.path("raw.sdf")
                result = run(
                    "search",
                    method,
                    data("search_chains.sdf"),
                    "-o",
                    output,
                    "--json",
                    "--quiet",
                    "--no-minimize",
                    *options,
                )
                self.assertEqual(result.returncode, 0, result.stderr)
                self.check_ensemble(method, inputs, output, result.stdout, 10.0, 0.5)

    def test_the_cap_keeps_the_lowest_energies(self):
        full = self.path("full.sdf")
        capped = self.path("capped.sdf")
        self.assertEqual(
            run("search", "random", data("search_chains.sdf"), "-o", full, "--quiet", *METHODS["random"]).returncode, 0
        )
        self.assertEqual(
            run(
                "search",
                "random",
                data("search_chains.sdf"),
                "-o",
                capped,
                "--quiet",
                "--max-conformers",
                "2",
                *METHODS["random"],
            ).returncode,
            0,
        )
        full_groups = by_title(read_molecules(full))
        for title, conformers in by_title(read_molecules(capped)).items():
            self.assertLessEqual(len(conformers), 2)
            self.assertEqual(conformers[0].GetProp("velkor_energy"), full_groups[title][0].GetProp("velkor_energy"))

    def test_the_same_seed_gives_the_same_file_on_any_number_of_threads(self):
        for method in ["random", "mc"]:
            with self.subTest(method=method):
                files = []
                for seed, threads in [("5", "1"), ("5", "1"), ("5", "4"), ("6", "1")]:
                    output = self.path("%s-%s-%s-%d.sdf" % (method, seed, threads, len(files)))
                    result = run(
                        "search",
                        method,
                        data("search_chains.sdf"),
                        "-o",
                        output,
                        "--quiet",
                        "--seed",
                        seed,
                        "--threads",
                        threads,
                        *METHODS[method],
                    )
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(output, "rb") as file:
                        files.append(file.read())
                self.assertEqual(files[0], files[1])
                self.assertEqual(files[0], files[2])
                self.assertNotEqual(files[0], files[3])

    def test_one_molecule_minimised_on_several_threads_gives_the_same_file(self):
        # Fewer molecules than threads: the idle threads minimise for the one.
        ester = ["--smiles", "CCCCOC(=O)c1ccc(OC)cc1", "--add-hydrogens"]
        # A saturated ring: its shapes are searched first, then each is a start.
        ring = [data("cyclohexane_ester.sdf")]
        cases = [
            ("random", ester, ["--conformers", "100"]),
            ("mc", ester, ["--conformers", "80", "--steps-per-jump", "10"]),
            # Coarse grids: still several batches of minimisations.
            ("systematic", ester, ["--step", "120"]),
            ("random", ring, ["--conformers", "60"]),
            ("auto", ring, ["--conformers", "60"]),
        ]
        for method, molecule, extra in cases:
            with self.subTest(method=method, molecule=molecule):
                files = []
                for threads in ["1", "4"]:
                    output = self.path("%s-%s.sdf" % (method, threads))
                    result = run("search", method, *molecule, "-o", output, "--quiet", "--threads", threads, *extra)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(output, "rb") as file:
                        files.append(file.read())
                self.assertGreater(files[0].count(b"$$$$"), 1)
                self.assertEqual(files[0], files[1])

    def test_text_summary_and_a_molecule_without_torsions(self):
        output = self.path("out.sdf")
        result = run("search", "random", data("broken.sdf"), "-o", output, "--quiet", *METHODS["random"])
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 2)
        self.assertRegex(
            lines[0],
            r"^butane: 14 atoms, 1 torsion, 30 generated(?: and \d+ mirror images?)?, \d+ kept, "
            r"lowest -?\d+\.\d{4} kcal/mol, \d+\.\d\d s$",
        )
        self.assertRegex(lines[1], r"^benzene: 12 atoms, 0 torsions, 1 generated, 1 kept")
        self.assertIn(
            "velkor: %s: record 3 (benzene): warning: no rotatable torsions" % data("broken.sdf"), result.stderr
        )
        self.assertEqual(sorted(by_title(read_molecules(output))), ["benzene", "butane"])


class StopTests(Folder):
    """A search cut short still leaves a complete, valid ensemble."""

    LONG = ["--conformers", "1000000"]

    def check_complete(self, output):
        conformers = read_molecules(output)
        self.assertGreater(len(conformers), 0)
        energies = [float(m.GetProp("velkor_energy")) for m in conformers]
        self.assertEqual(energies, sorted(energies))
        self.assertEqual(glob.glob(output + ".velkor-*"), [])

    def test_time_limit(self):
        for method in ["random", "mc", "systematic"]:
            with self.subTest(method=method):
                output = self.path("limited.sdf")
                options = self.LONG if method != "systematic" else ["--step", "10"]
                result = run(
                    "search",
                    method,
                    data("search_chains.sdf"),
                    "-o",
                    output,
                    "--json",
                    "--quiet",
                    "--max-time",
                    "0.3",
                    *options,
                )
                self.assertEqual(result.returncode, 0, result.stderr)
                for summary in summaries(result.stdout):
                    self.assertTrue(summary["stopped"])
                    self.assertLess(summary["generated"], 1000000)
                self.check_complete(output)

    def test_interrupt(self):
        for name, number, said in [
            ("SIGINT", signal.SIGINT, "interrupted (SIGINT)"),
            ("SIGTERM", signal.SIGTERM, "terminated (SIGTERM)"),
        ]:
            with self.subTest(signal=name):
                output = self.path("interrupted.sdf")
                command = [
                    cli_support.VELKOR,
                    "search",
                    "random",
                    data("search_chains.sdf"),
                    "-o",
                    output,
                    "--json",
                    "--quiet",
                    "--threads",
                    "2",
                    *self.LONG,
                ]
                process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                # The output's temporary file exists once the handler is in
                # place and the search is under way (however long a loaded
                # machine takes to get there).
                while not glob.glob(output + ".velkor-*") and process.poll() is None:
                    time.sleep(0.02)
                self.assertIsNone(process.poll(), "the search ended before the signal")
                time.sleep(0.3)
                process.send_signal(number)
                stdout, stderr = process.communicate()
                self.assertEqual(process.returncode, 128 + number, stderr)
                self.assertIn("velkor: " + said, stderr)
                for summary in summaries(stdout):
                    self.assertTrue(summary["stopped"])
                self.check_complete(output)


class RingTests(Folder):
    """The systematic search flexes rings through ring closures."""

    def test_a_six_membered_ring_flips_and_stays_intact(self):
        source = read_molecules(data("axial_methylcyclohexane.sdf"))[0]
        start = ring_torsions(source)
        _, bonds = ring_bonds(source)
        lengths = [rdMolTransforms.GetBondLength(source.GetConformer(), a, b) for a, b in bonds]
        for options, tolerance in [([], 0.05), (["--no-minimize", "--closure-distance", "0.3"], 0.3)]:
            with self.subTest(options=options):
                output = self.path("ring.sdf")
                result = run(
                    "search",
                    "systematic",
                    data("axial_methylcyclohexane.sdf"),
                    "-o",
                    output,
                    "--quiet",
                    "--rmsd",
                    "0.1",
                    *options,
                )
                self.assertEqual(result.returncode, 0, result.stderr)
                conformers = read_molecules(output)
                flipped = 0
                for conformer in conformers:
                    for (a, b), length in zip(bonds, lengths):
                        self.assertAlmostEqual(
                            rdMolTransforms.GetBondLength(conformer.GetConformer(), a, b),
                            length,
                            delta=tolerance + 0.02,
                        )
                    torsions = ring_torsions(conformer)
                    if all(t * s < 0 for t, s in zip(torsions, start)):
                        flipped += 1
                self.assertGreater(flipped, 0, "no conformer has the other chair")
                if not options:
                    # Minimised, the flip is the equatorial chair, below the input.
                    self.assertLess(float(conformers[0].GetProp("velkor_energy")), mmff_energy(source) - 1.0)

    def test_a_bridged_cage_stays_whole(self):
        # Adamantane: every bond lies in two of its rings, so that a cut for
        # one ring would open another closed before: the raw conformers had
        # bonds stretched far beyond the closure tolerance.
        output = self.path("adamantane.sdf")
        result = run(
            "search",
            "systematic",
            "--smiles",
            "C1C2CC3CC1CC(C2)C3",
            "--add-hydrogens",
            "-o",
            output,
            "--json",
            "--no-minimize",
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("kept nothing", result.stderr)
        # Its rings have no shape of their own to lose: no word of rigid rings.
        self.assertNotIn("stays rigid", result.stderr)
        conformers = read_molecules(output)
        self.assertEqual(len(conformers), 1)
        for length in ring_bond_lengths(conformers[0]):
            self.assertAlmostEqual(length, 1.53, delta=0.2)

    def test_bridged_rings_close_in_every_method(self):
        # Tropanol's two rings share two bonds, so that each holds the
        # other's torsions away from multiples of 30 degrees: on grids from
        # 0 no combination closed both, and every method kept nothing but
        # the input. Minimised conformers keep the input's bonds and stereo,
        # raw ones close within the closure tolerance.
        source = read_molecules(data("tropanol.sdf"))[0]
        minimised = mmff_minimised(source)
        for method, options, tolerance in [
            ("auto", [], 0.02),
            ("systematic", [], 0.02),
            ("systematic", ["--no-minimize"], 0.2 + 1e-3),
            ("random", METHODS["random"], 0.02),
            ("mc", METHODS["mc"], 0.02),
        ]:
            with self.subTest(method=method, options=options):
                output = self.path("bridged.sdf")
                result = run("search", method, data("tropanol.sdf"), "-o", output, "--json", "--quiet", *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(warnings_of(result.stderr), [])
                conformers = read_molecules(output)
                self.assertGreater(len(conformers), 0)
                self.assertGreater(summaries(result.stdout)[0]["generated"], 1)
                for conformer in conformers:
                    self.assertEqual(Chem.MolToSmiles(conformer), Chem.MolToSmiles(source))
                    for now, before in zip(ring_bond_lengths(conformer), ring_bond_lengths(minimised)):
                        self.assertAlmostEqual(now, before, delta=tolerance)

    def test_a_bridged_boat_finds_its_chair(self):
        # The piperidine of this tropanol is a boat; its chair, 5 kcal/mol
        # lower, lies between the values of the 30-degree grid that closed
        # the boat, so that its ring shapes were the boat alone.
        source = read_molecules(data("tropanol_boat.sdf"))[0]
        minimised = mmff_minimised(source)
        boat = mmff_energy(minimised)
        for method in ["auto", "random", "mc"]:
            with self.subTest(method=method):
                output = self.path("chair.sdf")
                result = run(
                    "search", method, data("tropanol_boat.sdf"), "-o", output, "--quiet", *METHODS.get(method, [])
                )
                self.assertEqual(result.returncode, 0, result.stderr)
                conformers = read_molecules(output)
                self.assertLess(float(conformers[0].GetProp("velkor_energy")), boat - 3.0)
                self.assertEqual(Chem.MolToSmiles(conformers[0]), Chem.MolToSmiles(source))

    def test_rigid_rings_stay_as_they_are(self):
        output = self.path("rigid.sdf")
        source = read_molecules(data("axial_methylcyclohexane.sdf"))[0]
        result = run(
            "search",
            "systematic",
            data("axial_methylcyclohexane.sdf"),
            "-o",
            output,
            "--quiet",
            "--rigid-rings",
            "--no-minimize",
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        for conformer in read_molecules(output):
            for now, before in zip(ring_torsions(conformer), ring_torsions(source)):
                self.assertLess(angle_difference(now, before), 5.0)

    def test_too_many_combinations(self):
        # Five torsions at one degree: 360^5 combinations.
        output = self.path("fine.sdf")
        common = ["search", "systematic", data("octane.sdf"), "-o", output, "--quiet", "--step", "1"]
        refused = run(*common, "--no-coarsen")
        self.assertEqual(refused.returncode, 1)
        errors = refused.stderr.splitlines()
        self.assertEqual(len([e for e in errors if "record 1" in e]), 1)
        self.assertIn(
            "conformers are sterically allowed. This exceeds the maximum possible for a conformer "
            "search (2.14748e+09).",
            refused.stderr,
        )
        coarsened = run(*common, "--max-time", "0.3", "--no-minimize")
        self.assertEqual(coarsened.returncode, 0, coarsened.stderr)
        self.assertIn("torsion steps coarsened", coarsened.stderr)
        self.assertGreater(len(read_molecules(output)), 0)


class RingsInEveryMethodTests(Folder):
    """Every method flexes rings: the systematic search through its grids, even
    coarsened; random sampling and Monte Carlo from each ring shape."""

    def check_rings_intact(self, source, conformers, tolerance):
        lengths = ring_bond_lengths(source)
        for conformer in conformers:
            for now, before in zip(ring_bond_lengths(conformer), lengths):
                self.assertAlmostEqual(now, before, delta=tolerance)

    def test_coarsened_fused_rings_still_close_and_flex(self):
        source = read_molecules(data("fused_bicyclic.sdf"))[0]
        output = self.path("fused.sdf")
        # Raw geometries: the rings are as the grids closed them.
        result = run(
            "search", "systematic", data("fused_bicyclic.sdf"), "-o", output, "--json", "--quiet", "--no-minimize"
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("torsion steps coarsened", result.stderr)
        self.assertEqual(summaries(result.stdout)[0]["method"], "systematic")
        conformers = read_molecules(output)
        self.assertGreater(len(conformers), 1)
        # The closure tolerance (0.2 A) and the four decimals of the file.
        self.check_rings_intact(source, conformers, 0.2 + 1e-3)
        start = all_ring_torsions(source)
        flexed = [
            c for c in conformers if max(angle_difference(a, b) for a, b in zip(all_ring_torsions(c), start)) > 30.0
        ]
        self.assertGreater(len(flexed), 0, "no conformer has another ring shape")

    def test_fused_rings_with_too_many_shapes_together_still_flex(self):
        # A spiroketal steroid: six fused rings whose shapes cannot be counted
        # together even on the coarsest grids that close them. The rings held
        # most by their neighbours keep the input's shape; the others flex.
        source = read_molecules(data("spiroketal_steroid.sdf"))[0]
        minimised = mmff_minimised(source)
        output = self.path("steroid.sdf")
        result = run(
            "search", "random", data("spiroketal_steroid.sdf"), "-o", output, "--json", "--quiet", *METHODS["random"]
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        warnings = warnings_of(result.stderr)
        self.assertEqual(len(warnings), 1, result.stderr)
        self.assertIn("the rings have too many shapes to enumerate together", warnings[0])
        conformers = read_molecules(output)
        self.assertGreater(len(ring_shapes(conformers)), 1)
        self.check_rings_intact(minimised, conformers, 0.05)
        for conformer in conformers:
            self.assertEqual(Chem.MolToSmiles(conformer), Chem.MolToSmiles(source))

    def test_a_steroid_closes_all_its_rings_at_once(self):
        # Four rings fused at one bond each hold each other's torsions away
        # from multiples of 30 degrees: on grids from 0 no combination closed
        # them all, and the systematic search fell back to random sampling.
        source = read_molecules(data("steroid_acetate.sdf"))[0]
        minimised = mmff_minimised(source)
        output = self.path("steroid.sdf")
        result = run("search", "systematic", data("steroid_acetate.sdf"), "-o", output, "--json", "--quiet")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("kept nothing", result.stderr)
        self.assertEqual(summaries(result.stdout)[0]["method"], "systematic")
        conformers = read_molecules(output)
        self.assertGreater(len(conformers), 1)
        self.check_rings_intact(minimised, conformers, 0.05)
        for conformer in conformers:
            self.assertEqual(Chem.MolToSmiles(conformer), Chem.MolToSmiles(source))

    def test_random_and_mc_give_several_ring_shapes(self):
        source = read_molecules(data("cyclohexane_ester.sdf"))[0]
        for method in ["random", "mc"]:
            for rigid, shapes in [(False, 2), (True, 1)]:
                with self.subTest(method=method, rigid=rigid):
                    output = self.path("%s.sdf" % method)
                    result = run(
                        "search",
                        method,
                        data("cyclohexane_ester.sdf"),
                        "-o",
                        output,
                        "--json",
                        "--quiet",
                        *METHODS[method],
                        *(["--rigid-rings"] if rigid else []),
                    )
                    self.assertEqual(result.returncode, 0, result.stderr)
                    conformers = read_molecules(output)
                    self.assertEqual(summaries(result.stdout)[0]["method"], method)
                    self.check_rings_intact(source, conformers, 0.05)
                    found = ring_shapes(conformers)
                    if rigid:
                        self.assertEqual(len(found), 1)
                    else:
                        # The two chairs at least (ester equatorial and axial).
                        self.assertGreaterEqual(len(found), shapes)

    def test_independent_rings_combine_every_shape_of_each(self):
        # Two cyclohexanes joined by a single bond change shape independently:
        # each ring's shapes come with every shape of the other, both chairs
        # of one ring with both of the other at least. The wide window keeps
        # the strained combinations; the fine threshold keeps them apart.
        smiles = "C[C@H]1CC[C@@H](CC1)[C@H]1CC[C@@H](C)CC1"
        for method in ["random", "mc"]:
            with self.subTest(method=method):
                output = self.path("%s.sdf" % method)
                result = run(
                    "search",
                    method,
                    "--smiles",
                    smiles,
                    "--add-hydrogens",
                    "-o",
                    output,
                    "--quiet",
                    "--energy-window",
                    "20",
                    "--rmsd",
                    "0.3",
                    *METHODS[method],
                )
                self.assertEqual(result.returncode, 0, result.stderr)
                pairs = {
                    tuple(chair_of(molecule, ring) for ring in molecule.GetRingInfo().AtomRings())
                    for molecule in read_molecules(output)
                }
                first, second = ({pair[k] for pair in pairs} for k in range(2))
                self.assertEqual(pairs, {(a, b) for a in first for b in second})
                self.assertLessEqual({"chair+", "chair-"}, first & second)


class FallbackTests(Folder):
    """A systematic search that passes nothing still leaves an ensemble, with
    one warning line that says why and what was done instead."""

    def test_each_fallback_delivers(self):
        cases = [
            # A screen that rejects every combination: searched again screened lighter.
            (
                "axial_methylcyclohexane.sdf",
                ["--vdw", "3"],
                "systematic",
                "searched again with a lighter steric screen",
            ),
            # No ring can close exactly: the stochastic search from the input.
            ("cyclohexane_ester.sdf", ["--closure-distance", "0"], "random", "fell back to random sampling"),
            # Nothing turns outside the ring either: the minimised input.
            (
                "axial_methylcyclohexane.sdf",
                ["--closure-distance", "0"],
                "random",
                "the minimised input is the only conformer",
            ),
        ]
        for name, options, method, remedy in cases:
            with self.subTest(name=name, options=options):
                source = read_molecules(data(name))[0]
                output = self.path("fallback.sdf")
                result = run("search", "systematic", data(name), "-o", output, "--json", "--quiet", *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                warnings = warnings_of(result.stderr)
                self.assertEqual(len(warnings), 1, result.stderr)
                self.assertIn(
                    "the systematic search kept nothing (no combination passed the search's tests)", warnings[0]
                )
                self.assertIn(remedy, warnings[0])
                summary = summaries(result.stdout)[0]
                self.assertEqual(summary["method"], method)
                conformers = read_molecules(output)
                self.assertEqual(summary["kept"], len(conformers))
                for conformer in conformers:
                    self.assertEqual(conformer.GetProp("velkor_method"), method)
                    self.assertEqual(Chem.MolToSmiles(conformer), Chem.MolToSmiles(source))
                    self.assertAlmostEqual(
                        mmff_energy(conformer), float(conformer.GetProp("velkor_energy")), delta=0.05
                    )

    def test_the_last_resort_is_the_minimised_input(self):
        source = read_molecules(data("axial_methylcyclohexane.sdf"))[0]
        output = self.path("input.sdf")
        result = run(
            "search",
            "systematic",
            data("axial_methylcyclohexane.sdf"),
            "-o",
            output,
            "--quiet",
            "--closure-distance",
            "0",
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        conformers = read_molecules(output)
        self.assertEqual(len(conformers), 1)
        minimised = Chem.Mol(source)
        properties = AllChem.MMFFGetMoleculeProperties(minimised, mmffVariant="MMFF94")
        field = AllChem.MMFFGetMoleculeForceField(minimised, properties, nonBondedThresh=100.0)
        field.Minimize(maxIts=10000)
        self.assertAlmostEqual(float(conformers[0].GetProp("velkor_energy")), field.CalcEnergy(), delta=0.05)
        self.assertLess(symmetric_rms(minimised, conformers[0], hydrogens=False), 0.05)


class AutoTests(Folder):
    """Without a method, each molecule gets the systematic search when its
    grids are no larger than the conformer budget, random sampling else."""

    def test_auto_picks_the_method_that_suits_each_molecule(self):
        # With a budget of 30: pentane's two chain torsions make 9
        # combinations; dodecane's nine make 3^9; the ester's chain and ring
        # shapes make more than 30 too.
        expected = {"pentane": "systematic", "dodecane": "random", "ethyl cyclohexanecarboxylate": "random"}
        molecules = self.path("molecules.sdf")
        with open(molecules, "w") as combined:
            for name in ["auto_choice.sdf", "cyclohexane_ester.sdf"]:
                with open(data(name)) as part:
                    combined.write(part.read())
        files = []
        for method in [[], ["auto"]]:
            with self.subTest(method=method):
                output = self.path("auto%d.sdf" % len(files))
                result = run("search", *method, molecules, "-o", output, "--json", "--quiet", "--conformers", "30")
                self.assertEqual(result.returncode, 0, result.stderr)
                chosen = {s["title"]: s["method"] for s in summaries(result.stdout)}
                self.assertEqual(chosen, expected)
                for title, conformers in by_title(read_molecules(output)).items():
                    self.assertEqual({c.GetProp("velkor_method") for c in conformers}, {expected[title]})
                with open(output, "rb") as file:
                    files.append(file.read())
        self.assertEqual(files[0], files[1])

    def test_the_budget_grows_with_the_torsions_when_none_is_asked_for(self):
        # 8 conformers per rotatable torsion, at least 50: pentane's 9
        # combinations fit, dodecane's random sampling makes 8 per torsion.
        result = run("search", data("auto_choice.sdf"), "-o", self.path("out.sdf"), "--json", "--quiet")
        self.assertEqual(result.returncode, 0, result.stderr)
        reports = {s["title"]: s for s in summaries(result.stdout)}
        self.assertEqual(reports["pentane"]["method"], "systematic")
        dodecane = reports["dodecane"]
        self.assertEqual(dodecane["method"], "random")
        self.assertGreater(8 * dodecane["torsions"], 50)
        self.assertLess(8 * dodecane["torsions"], 100)
        self.assertEqual(dodecane["generated"], 8 * dodecane["torsions"])


class SearchBadInputTests(Folder):
    """Bad input behaves as in every velkor command."""

    def test_broken_records_are_reported_and_the_rest_is_searched(self):
        path = data("broken.sdf")
        output = self.path("out.sdf")
        result = run("search", "mc", path, "-o", output, "--quiet", "--conformers", "5")
        self.assertEqual(result.returncode, 1)
        errors = [line for line in result.stderr.splitlines() if "warning" not in line]
        self.assertEqual(len(errors), 2, result.stderr)
        self.assertTrue(errors[0].startswith("velkor: %s: record 2 (truncated-atom-line): " % path), errors[0])
        self.assertTrue(errors[1].startswith("velkor: %s: record 4 (pentavalent-carbon): " % path), errors[1])
        self.assertEqual(sorted(by_title(read_molecules(output))), ["benzene", "butane"])

    def test_nothing_to_search_leaves_no_output(self):
        output = self.path("out.sdf")
        empty = self.path("empty.sdf")
        open(empty, "w").close()
        cases = [
            ([self.path("missing.sdf"), "-o", output], "cannot open"),
            ([empty, "-o", output], "no molecule in the file"),
            ([data("search_chains.sdf"), "-o", self.path("out.xyz")], "unknown output format"),
        ]
        for arguments, message in cases:
            with self.subTest(message=message):
                result = run("search", "random", *arguments, "--quiet")
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(output))

    def test_wrong_usage(self):
        for arguments in [
            ["search"],
            ["search", data("search_chains.sdf")],
            ["search", "anneal", data("search_chains.sdf"), "-o", "x.sdf"],
            ["search", "random", data("search_chains.sdf")],
            ["search", "random", data("search_chains.sdf"), "-o", "x.sdf", "--conformers", "0"],
            ["search", "systematic", data("search_chains.sdf"), "-o", "x.sdf", "--perturb-from", "conformer"],
            ["search", "mc", data("search_chains.sdf"), "-o", "x.sdf", "--minimize", "some"],
        ]:
            with self.subTest(arguments=arguments):
                self.assertEqual(run(*arguments).returncode, 2)


class MinimizationTests(Folder):
    """Selective minimisation against minimising every raw conformer."""

    INPUTS = ["search_chains.sdf", "axial_methylcyclohexane.sdf"]

    def search(self, method, path, policy, options):
        output = self.path("%s-%s.sdf" % (method, policy))
        result = run("search", method, path, "-o", output, "--json", "--quiet", "--minimize", policy, *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        return output, result.stdout, {s["title"]: s for s in summaries(result.stdout)}

    def test_selective_finds_the_lowest_energy_of_minimising_everything(self):
        for name in self.INPUTS:
            path = data(name)
            inputs = read_molecules(path)
            for method, options in METHODS.items():
                with self.subTest(method=method, input=name):
                    everything, stdout, every_report = self.search(method, path, "all", options)
                    _, _, selective_report = self.search(method, path, "selective", options)
                    EnsembleTests.check_ensemble(self, method, inputs, everything, stdout, 10.0, 0.5)
                    for title, report in every_report.items():
                        self.assertEqual(report["minimized"], report["generated"])
                        chosen = selective_report[title]
                        self.assertLessEqual(chosen["minimized"], chosen["generated"])
                        self.assertLessEqual(chosen["lowest_energy"], report["lowest_energy"] + 0.5, title)


if __name__ == "__main__":
    cli_support.main()
