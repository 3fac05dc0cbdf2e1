"""The command says what a user needs and no more: informational lines only
with --verbose, a suggestion for a mistyped option, readable --help, the
outputs a user asks for (standard output, gzip, MOL2), the input record of
every conformer, summaries that count what is written, threads by core."""
import gzip
import os
import re
import subprocess

from rdkit import Chem

import cli_support
from cli_support import data, read_molecules, run, summaries

ESTIMATE = re.compile(r"conformers are sterically allowed")


class VerboseTests(cli_support.Folder):
    def test_informational_lines_come_only_with_verbose(self):
        output = self.path("out.sdf")
        rows = [
            ([], False),
            (["--quiet"], False),
            (["--verbose"], True),
            (["--verbose", "--quiet"], True),
        ]
        for extra, shown in rows:
            with self.subTest(extra=extra):
                result = run("search", "systematic", data("octane.sdf"), "-o", output, *extra)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(bool(ESTIMATE.search(result.stderr)), shown, result.stderr)


class SuggestionTests(cli_support.Folder):
    def test_a_mistyped_option_gets_the_likely_one(self):
        search = ["search", data("octane.sdf"), "-o", self.path("out.sdf")]
        rows = [
            (search + ["--energy-windw", "3"], "unknown option --energy-windw; did you mean --energy-window?"),
            (search + ["--energy-windw=3"], "did you mean --energy-window?"),
            (
                ["search", "systematic", data("octane.sdf"), "-o", "x.sdf", "--closure-angel", "9"],
                "did you mean --closure-angle?",
            ),
            (["search", "mc", data("octane.sdf"), "-o", "x.sdf", "--temprature", "9"], "did you mean --temperature?"),
            (["rmsd", data("toluate.sdf"), data("toluate_probes.sdf"), "--heavy-olny"], "did you mean --heavy-only?"),
        ]
        for arguments, phrase in rows:
            with self.subTest(arguments=arguments[-2:]):
                result = run(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertIn(phrase, result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)

    def test_an_option_far_from_every_name_gets_no_guess(self):
        result = run("search", data("octane.sdf"), "-o", self.path("out.sdf"), "--colourful")
        self.assertEqual(result.returncode, 2)
        self.assertNotIn("did you mean", result.stderr)
        self.assertIn("--colourful", result.stderr)


class HelpTests(cli_support.Folder):
    def test_help_shows_choices_as_names(self):
        for method in ("auto", "random", "mc", "systematic"):
            with self.subTest(method=method):
                shown = run("search", method, "--help").stdout
                self.assertIn("--minimize {selective,all}=selective", shown)
                self.assertIn("--force-field {mmff94,mmff94s,uff}=mmff94", shown)
                # No parser internals.
                for internal in ("BOOLEAN", "ENUM", "->", "value in"):
                    self.assertNotIn(internal, shown)
                self.assertRegex(shown, r"--threads INT:\[0 to 1024\] +Search .*0: one per core")


class OutputTests(cli_support.Folder):
    SEARCH = ["search", "random", "IN", "--conformers", "5", "--quiet", "--json"]

    def setUp(self):
        super().setUp()
        self.SEARCH = [data("search_chains.sdf") if a == "IN" else a for a in OutputTests.SEARCH]

    def reference(self):
        output = self.path("reference.sdf")
        result = run(*self.SEARCH, "-o", output)
        self.assertEqual(result.returncode, 0, result.stderr)
        return read_molecules(output), result.stdout

    def assert_same_ensemble(self, molecules, expected):
        self.assertEqual(len(molecules), len(expected))
        for got, want in zip(molecules, expected):
            self.assertEqual(Chem.MolToSmiles(Chem.RemoveHs(got)), Chem.MolToSmiles(Chem.RemoveHs(want)))
            a, b = got.GetConformer().GetPositions(), want.GetConformer().GetPositions()
            self.assertLess(abs(a - b).max(), 1e-3)

    def test_standard_output_gets_the_molecules_and_standard_error_the_summaries(self):
        expected, lines = self.reference()
        result = subprocess.run([cli_support.VELKOR, *self.SEARCH, "-o", "-"], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, open(self.path("reference.sdf"), "rb").read())

        def timeless(lines):
            return [{k: v for k, v in s.items() if k != "seconds"} for s in summaries(lines)]

        summary_lines = "\n".join(line for line in result.stderr.decode().splitlines() if line.startswith("{"))
        self.assertEqual(timeless(summary_lines), timeless(lines))

    def test_standard_output_streams_through_a_pipe(self):
        command = subprocess.Popen(
            [cli_support.VELKOR, *self.SEARCH, "-o", "-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL
        )
        head = subprocess.run(["head", "-c", "100"], stdin=command.stdout, capture_output=True)
        command.stdout.close()
        command.wait(timeout=120)
        self.assertEqual(len(head.stdout), 100)

    def test_gzip_and_mol2_files_hold_the_same_ensemble(self):
        expected, _ = self.reference()
        compressed = self.path("out.sdf.gz")
        self.assertEqual(run(*self.SEARCH, "-o", compressed).returncode, 0)
        with gzip.open(compressed, "rb") as stream:
            self.assert_same_ensemble(list(Chem.ForwardSDMolSupplier(stream, removeHs=False)), expected)
        mol2 = self.path("out.mol2")
        self.assertEqual(run(*self.SEARCH, "-o", mol2).returncode, 0)
        blocks = ["@<TRIPOS>MOLECULE" + b for b in open(mol2).read().split("@<TRIPOS>MOLECULE")[1:]]
        self.assert_same_ensemble([Chem.MolFromMol2Block(b, removeHs=False) for b in blocks], expected)
        # The command reads its own MOL2 back.
        self.assertEqual(run("torsions", mol2).returncode, 0)

    def test_rmsd_keeps_standard_output_for_its_results(self):
        result = run("rmsd", data("toluate.sdf"), data("toluate_probes.sdf"), "-o", "-")
        self.assertEqual(result.returncode, 2)
        self.assertIn("-o - would mix the aligned probes with the results", result.stderr)
        self.assertEqual(result.stdout, "")

    def test_an_unknown_output_name_is_refused_before_any_work(self):
        result = run(*self.SEARCH, "-o", self.path("out.xyz"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("unknown output format", result.stderr)
        self.assertEqual(os.listdir(self.folder.name), [])


class RecordAndSummaryTests(cli_support.Folder):
    def test_every_conformer_names_its_input_record(self):
        # broken.sdf: record 2 cannot be read, so records 1 and 3 are written.
        output = self.path("out.sdf")
        run("search", "random", data("broken.sdf"), "-o", output, "--quiet", "--conformers", "5")
        by_title = {}
        for molecule in read_molecules(output):
            by_title.setdefault(molecule.GetProp("_Name"), set()).add(molecule.GetProp("velkor_record"))
        self.assertEqual(by_title, {"butane": {"1"}, "benzene": {"3"}})

    def test_the_summary_counts_every_conformer_it_writes(self):
        output = self.path("out.sdf")
        for method in ("random", "mc", "auto"):
            with self.subTest(method=method):
                result = run(
                    "search", method, data("search_chains.sdf"), "-o", output, "--quiet", "--json", "--conformers", "20"
                )
                written = {}
                for molecule in read_molecules(output):
                    written[molecule.GetProp("_Name")] = written.get(molecule.GetProp("_Name"), 0) + 1
                for summary in summaries(result.stdout):
                    self.assertEqual(summary["kept"], written[summary["title"]])
                    self.assertLessEqual(summary["kept"], summary["generated"] + summary["mirror_images"])
                lines = run(
                    "search", method, data("search_chains.sdf"), "-o", output, "--quiet", "--conformers", "20"
                ).stdout.splitlines()
                for line in lines:
                    counts = re.search(r"(\d+) generated(?: and (\d+) mirror images?)?, (\d+) kept", line)
                    self.assertIsNotNone(counts, line)
                    self.assertLessEqual(int(counts.group(3)), int(counts.group(1)) + int(counts.group(2) or 0))


class ThreadTests(cli_support.Folder):
    def test_every_thread_count_writes_the_same_file(self):
        outputs = []
        for threads in (["--threads", "1"], ["--threads", "0"], []):
            output = self.path("out%d.sdf" % len(outputs))
            result = run(
                "search", "random", data("search_chains.sdf"), "-o", output, "--quiet", "--conformers", "10", *threads
            )
            self.assertEqual(result.returncode, 0, result.stderr)
            outputs.append(open(output, "rb").read())
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(outputs[0], outputs[2])


if __name__ == "__main__":
    cli_support.main()
