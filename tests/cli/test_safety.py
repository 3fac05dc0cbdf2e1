#!/usr/bin/env python3
"""End-to-end tests of what the velkor command promises about a user's data:
inputs are never overwritten, wrong options are refused before any work,
records that cannot be handled fail alone with one readable line, and every
signal ends a run with complete output or none, never a temporary file.

Usage: test_safety.py --velkor PATH --data DIR [unittest arguments]
"""
import glob
import hashlib
import json
import os
import resource
import signal
import subprocess
import sys
import time

import numpy as np
from rdkit import Chem

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_support  # noqa: E402
from cli_support import data  # noqa: E402


def run(*args, **options):
    return subprocess.run([cli_support.VELKOR, *args], capture_output=True, text=True, timeout=60, **options)


def digest(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def records(path):
    """The SD records of a file, each with its "$$$$" line."""
    with open(path) as file:
        text = file.read()
    return [part.lstrip("\n") + "$$$$\n" for part in text.split("$$$$\n") if part.strip()]


def titles(path):
    molecules = list(Chem.SDMolSupplier(path, removeHs=False))
    assert all(m is not None for m in molecules), "the output has a record RDKit cannot read"
    return [m.GetProp("_Name") for m in molecules]


def messages(stderr):
    """The command's own lines (a sanitizer build adds its reports)."""
    return [line for line in stderr.splitlines() if line.startswith("velkor: ")]


def with_title(record, title):
    return title + record[record.index("\n") :]


class Folder(cli_support.Folder):
    def setUp(self):
        super().setUp()
        self.dir = self.folder.name

    def write(self, name, text, mode="w"):
        with open(self.path(name), mode) as file:
            file.write(text)
        return self.path(name)

    def assert_no_temporary_file(self):
        self.assertEqual(glob.glob(os.path.join(self.dir, "*.velkor-*")), [])


class CommandLineTests(Folder):
    """Wrong command lines: exit status 2, one line naming the fault, the
    inputs unchanged byte for byte and no output."""

    def setUp(self):
        super().setUp()
        for name, source in [
            ("in.sdf", "search_chains.sdf"),
            ("ref.sdf", "toluate.sdf"),
            ("probes.sdf", "toluate_probes.sdf"),
        ]:
            with open(data(source), "rb") as original:
                self.write(name, original.read(), "wb")
        os.symlink("in.sdf", self.path("link.sdf"))
        os.link(self.path("probes.sdf"), self.path("hard.sdf"))
        os.mkdir(self.path("sub"))

    def test_refused_before_any_work(self):
        out = self.path("out.sdf")
        search = ["search", "random", self.path("in.sdf"), "-o", out]
        systematic = ["search", "systematic", self.path("in.sdf"), "-o", out]
        mc = ["search", "mc", self.path("in.sdf"), "-o", out]
        rmsd = ["rmsd", self.path("ref.sdf"), self.path("probes.sdf")]
        rows = [
            # The output is an input, by any path.
            (["search", "random", self.path("in.sdf"), "-o", self.path("in.sdf")], "is the input file"),
            (["search", "random", self.path("in.sdf"), "-o", self.path("sub/../link.sdf")], "is the input file"),
            (["search", "mc", self.path("link.sdf"), "-o", self.path("in.sdf")], "is the input file"),
            (rmsd + ["-o", self.path("probes.sdf")], "is the input file"),
            (rmsd + ["-o", self.path("hard.sdf")], "is the input file"),
            (rmsd + ["-o", self.path("sub/../ref.sdf")], "is the input file"),
            # Values that are no finite number, or out of range.
            (search + ["--window", "nan"], "--window must be a finite number"),
            (search + ["--rmsd", "nan"], "--rmsd must be a finite number"),
            (search + ["--energy-window", "NaN"], "--energy-window must be a finite number"),
            (search + ["--max-time", "nan"], "--max-time must be a finite number"),
            (search + ["--window", "inf"], "--window must be a finite number"),
            (systematic + ["--step", "nan"], "--step must be a finite number"),
            (systematic + ["--hbond", "nan"], "--hbond must be a finite number"),
            (systematic + ["--vdw", "nan"], "--vdw must be a finite number"),
            (systematic + ["--vicinal", "-nan"], "--vicinal must be a finite number"),
            (systematic + ["--closure-distance", "nan"], "--closure-distance must be a finite number"),
            (systematic + ["--closure-angle", "nan"], "--closure-angle must be a finite number"),
            (mc + ["--temperature", "nan"], "--temperature must be a finite number"),
            (mc + ["--target-acceptance", "nan"], "--target-acceptance must be a finite number"),
            (search + ["--rmsd", "-1"], "--rmsd must be at least 0"),
            (search + ["--max-conformers", "-1"], "--max-conformers must be at least 0"),
            (search + ["--conformers", "0"], "--conformers must be at least 1"),
            (search + ["--conformers", "1.5"], "--conformers must be a whole number"),
            (search + ["--conformers", "1e12"], "--conformers must be at most 2147483647"),
            (search + ["--threads", "-1"], "--threads must be between 0 and 1024"),
            (systematic + ["--step", "0.5"], "--step must be between 1 and 360"),
            (systematic + ["--anchor", "0"], "--anchor must be at least 1"),
            (mc + ["--target-acceptance", "101"], "--target-acceptance must be between 0 and 100"),
            (rmsd + ["--max-symmetry-states", "-1"], "--max-symmetry-states must be at least 0"),
            # Options that contradict each other.
            (search + ["--no-minimize", "--perturb-from", "optimized"], "--no-minimize"),
            (systematic + ["--no-minimize", "--perturb-from", "optimized"], "--no-minimize"),
            (systematic + ["--rigid-rings", "--ring-step", "30"], "--rigid-rings"),
            (mc + ["--fixed-window", "--target-acceptance", "30"], "--fixed-window"),
            # Subcommands that do not exist.
            (
                ["frobnicate"],
                "unknown subcommand 'frobnicate' of velkor (expected torsions, rmsd, search, cluster or report)",
            ),
            (["serch", self.path("in.sdf")], "did you mean 'search'?"),
            (["search", "anneal", self.path("in.sdf"), "-o", out], "unknown subcommand 'anneal' of velkor search"),
        ]
        inputs = {name: digest(self.path(name)) for name in ("in.sdf", "ref.sdf", "probes.sdf")}
        for arguments, phrase in rows:
            with self.subTest(arguments=arguments[:2] + arguments[-3:]):
                result = run(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(phrase, result.stderr)
                self.assertEqual(len(messages(result.stderr)), 1, result.stderr)
                self.assertLess(len(result.stderr), 300)  # no bound of 309 digits
                self.assertEqual(result.stdout, "")
                self.assertFalse(os.path.exists(out))
                self.assert_no_temporary_file()
                self.assertEqual({name: digest(self.path(name)) for name in inputs}, inputs)


class OutputFileTests(Folder):
    """An output that cannot be written fails before the search, and a write
    that fails says why."""

    # A search that would run for minutes: only an early refusal ends it in time.
    LONG = ["--conformers", "1000000", "--quiet"]

    def test_unwritable_outputs_fail_before_the_work(self):
        os.mkdir(self.path("taken.sdf"))
        self.write("plain", "x")
        for output, phrase in [
            (self.path("taken.sdf"), "it is a directory"),
            (self.path("plain/out.sdf"), "Not a directory"),
            (self.path("missing/out.sdf"), "No such file or directory"),
        ]:
            with self.subTest(output=output):
                started = time.monotonic()
                result = run("search", "random", data("search_chains.sdf"), "-o", output, *self.LONG)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(phrase, result.stderr)
                self.assertLess(time.monotonic() - started, 30)
                self.assert_no_temporary_file()

    def test_a_failed_write_names_the_reason_and_leaves_nothing(self):
        def small_file_limit():
            # Writes beyond 4 kB fail with EFBIG instead of killing the process.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

        output = self.path("out.sdf")
        for arguments in [
            ["search", "random", data("search_chains.sdf"), "-o", output, "--conformers", "20", "--quiet"],
            ["rmsd", data("toluate.sdf"), data("toluate_probes.sdf"), "-o", output],
        ]:
            with self.subTest(command=arguments[0]):
                result = run(*arguments, preexec_fn=small_file_limit)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("writing the output file failed: File too large", result.stderr)
                self.assertFalse(os.path.exists(output))
                self.assert_no_temporary_file()

    def test_coordinates_wider_than_the_fields_are_written_whole_or_refused(self):
        # Octane 12000 A from the origin: wider than V2000's 10 columns and PDB's 8.
        far = Chem.MolFromMolFile(data("octane.sdf"), removeHs=False)
        conformer = far.GetConformer()
        for atom, position in enumerate(conformer.GetPositions() - [12000.0, 0.0, 0.0]):
            conformer.SetAtomPosition(atom, position.tolist())
        path = self.path("far.sdf")
        with open(path, "w") as file:
            file.write(Chem.MolToMolBlock(far, forceV3000=True))
        pdb = self.path("out.pdb")
        result = run("search", "random", path, "-o", pdb, "--quiet", "--conformers", "5")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(
            "record 1 (octane): a coordinate lies outside what the PDB format's 8-column fields hold",
            messages(result.stderr)[0],
        )
        self.assertFalse(os.path.exists(pdb))
        self.assert_no_temporary_file()
        sdf = self.path("out.sdf")
        result = run("search", "random", path, "-o", sdf, "--quiet", "--conformers", "5")
        self.assertEqual(result.returncode, 0, result.stderr)
        for molecule in Chem.SDMolSupplier(sdf, removeHs=False):
            positions = molecule.GetConformer().GetPositions()
            self.assertAlmostEqual(positions[:, 0].mean(), -12000.0, delta=10.0)
            for bond in molecule.GetBonds():
                length = np.linalg.norm(positions[bond.GetBeginAtomIdx()] - positions[bond.GetEndAtomIdx()])
                self.assertTrue(0.9 < length < 1.7, length)
        # The molecule written by rmsd reads back onto itself.
        moved = self.path("moved.sdf")
        self.assertEqual(run("rmsd", path, path, "-o", moved).returncode, 0)
        result = run("rmsd", path, moved, "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertLess(json.loads(result.stdout)["rmsd"], 1e-3)

    def test_threads_the_system_refuses_end_the_run_with_one_line(self):
        def few_processes():
            if os.geteuid() == 0:
                # Root is not held to the limit: run as nobody.
                os.setgid(65534)
                os.setuid(65534)
            uid = os.getuid()
            running = 0
            for status in glob.glob("/proc/[0-9]*/status"):
                try:
                    with open(status) as file:
                        fields = dict(line.split(":", 1) for line in file if ":" in line)
                except OSError:
                    continue
                if int(fields["Uid"].split()[0]) == uid:
                    running += int(fields["Threads"])
            resource.setrlimit(resource.RLIMIT_NPROC, (running + 16, running + 16))

        os.chmod(self.dir, 0o777)
        output = self.path("out.sdf")
        result = run(
            "search",
            "random",
            data("octane.sdf"),
            "-o",
            output,
            "--quiet",
            "--conformers",
            "5",
            "--threads",
            "1024",
            preexec_fn=few_processes,
        )
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(len(messages(result.stderr)), 1, result.stderr)
        self.assertRegex(result.stderr, r"velkor: cannot start 10\d\d threads \(\d+ started\): ")
        self.assertFalse(os.path.exists(output))
        self.assert_no_temporary_file()

    def test_when_every_record_fails_an_older_output_is_named(self):
        output = self.write("out.sdf", "from an earlier run\n")
        broken = self.write(
            "broken.sdf", with_title(records(data("octane.sdf"))[0], "x").replace("  1  2  1  0", "  1 99  1  0", 1)
        )
        result = run("search", "random", broken, "-o", output, "--quiet")
        self.assertEqual(result.returncode, 1)
        self.assertIn(
            "not written, no molecule went through; the file of that name is from before this run", result.stderr
        )
        with open(output) as file:
            self.assertEqual(file.read(), "from an earlier run\n")


class RecordTests(Folder):
    """Records that cannot be handled fail alone, in words a user reads; a
    record reported as failed is never in the output, and a title never makes
    a record fail."""

    def test_atoms_at_one_place_fail_before_the_force_field(self):
        octane = records(data("octane.sdf"))[0]
        molecule = Chem.MolFromMolBlock(octane, removeHs=False)
        for k in range(molecule.GetNumAtoms()):
            molecule.GetConformer().SetAtomPosition(k, (1.0, 2.0, 3.0))
        one_point = Chem.MolToMolBlock(molecule)
        molecule = Chem.MolFromMolBlock(octane, removeHs=False)
        molecule.GetConformer().SetAtomPosition(4, molecule.GetConformer().GetAtomPosition(3))
        two_atoms = Chem.MolToMolBlock(molecule)
        path = self.write(
            "in.sdf",
            with_title(octane, "octane")
            + with_title(one_point, "one-point")
            + "$$$$\n"
            + with_title(two_atoms, "two-atoms")
            + "$$$$\n",
        )
        output = self.path("out.sdf")
        for arguments in [
            ["search", "random", path, "-o", output, "--quiet", "--conformers", "5"],
            ["search", "systematic", path, "-o", output, "--quiet"],
            ["torsions", path],
        ]:
            with self.subTest(command=arguments[:2]):
                result = run(*arguments)
                self.assertEqual(result.returncode, 1, result.stderr)
                errors = [e for e in messages(result.stderr) if "sterically allowed" not in e]
                self.assertEqual(len(errors), 2, result.stderr)
                self.assertIn("record 2 (one-point): atoms 1 and 2 are at one place", errors[0])
                self.assertIn("record 3 (two-atoms): atoms 4 and 5 are at one place", errors[1])
                if arguments[0] == "search":
                    self.assertEqual(set(titles(output)), {"octane"})
                else:
                    self.assertEqual(
                        [line.split(":")[0] for line in result.stdout.splitlines() if not line.startswith(" ")],
                        ["octane"],
                    )

    def test_titles_that_are_not_utf8_or_hold_control_characters(self):
        octane = records(data("octane.sdf"))[0]
        latin1 = with_title(octane, "TITLE").encode().replace(b"TITLE", b"caf\xe9 latin-1")
        # A control character is in no molecule file: the record is refused
        # (with its line), not read or cut short.
        controls = with_title(octane, "TITLE").encode().replace(b"TITLE", b"caf\xe9 \x07bell \x1b[31mred")
        path = self.write("in.sdf", latin1 + controls, "wb")
        output = self.path("out.sdf")
        for arguments in [
            ["search", "mc", path, "-o", output, "--quiet", "--json", "--conformers", "5"],
            ["torsions", path, "--json"],
            ["rmsd", data("octane.sdf"), path, "--json", "-o", output],
        ]:
            with self.subTest(command=arguments[0]):
                result = subprocess.run([cli_support.VELKOR, *arguments], capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 1, result.stderr)
                lines = result.stdout.decode("utf-8").splitlines()
                self.assertEqual(len(lines), 1)
                self.assertEqual(json.loads(lines[0])["title"], "caf\ufffd latin-1")
                self.assertEqual(json.loads(lines[0])["record"], 1)
                # Escaped in the error line: no byte that moves a terminal.
                title_line = latin1.count(b"\n") + 1
                self.assertIn(
                    b"record 2 (caf\\xE9 \\x07bell \\x1B[31mred): line %d: a control character (byte 0x07)"
                    % title_line,
                    result.stderr,
                )
                self.assertNotIn(b"\x07", result.stderr)
                self.assertNotIn(b"\x1b", result.stderr)
                if arguments[0] != "torsions":
                    # The searched record is in the output, the refused one not.
                    self.assertEqual(
                        len(list(Chem.SDMolSupplier(output, removeHs=False))),
                        1 if arguments[0] == "rmsd" else json.loads(lines[0])["kept"],
                    )

    def test_rdkit_internals_stay_out_and_lines_count_in_the_file(self):
        octane = records(data("octane.sdf"))[0]
        bad_bond = with_title(octane, "bad-bond").replace("  1  2  1  0", "  1 99  1  0", 1)
        lines = octane.splitlines(keepends=True)
        lines[4] = lines[4][:10] + "   nan" + lines[4][16:]
        bad_coordinate = with_title("".join(lines), "bad-coordinate")
        path = self.write("in.sdf", octane + bad_bond + bad_coordinate)
        result = run("torsions", path)
        self.assertEqual(result.returncode, 1)
        errors = messages(result.stderr)
        self.assertEqual(len(errors), 2, result.stderr)
        self.assertIn("record 2 (bad-bond): ", errors[0])
        self.assertIn("a bond names an atom the record does not have", errors[0])
        for code in ("->", "()", "_pin"):
            self.assertNotIn(code, result.stderr)
        # The coordinate is on the fifth line of the third record.
        line = 2 * len(lines) + 5
        self.assertTrue(errors[1].endswith("on line %d" % line), errors[1])
        with open(path) as file:
            self.assertIn("nan", file.read().splitlines()[line - 1])

    def test_what_would_read_as_a_records_end_is_written_so_or_refused(self):
        octane = records(data("octane.sdf"))[0]
        with open(data("molecules.mol2")) as file:
            mol2 = file.read()
        butane = mol2[: mol2.index("@<TRIPOS>MOLECULE", 1)]
        cases = [
            # Read, as RDKit reads it, and written: RDKit's readers all read it back.
            ("in.sdf", with_title(octane, "M  END"), None),
            # Read, as RDKit's forward reader reads it, but not written:
            # RDKit's indexing reader would end the record at the title.
            ("in.sdf", with_title(octane, "$$$$"), 'the title begins with "$$$$"'),
            # A MOL2 charge type goes to an SD data item: "$$$$" would end the record there.
            ("in.mol2", butane.replace("GASTEIGER", "$$$$"), '"_TriposChargeType" has a line "$$$$"'),
        ]
        for k, (name, text, refusal) in enumerate(cases):
            with self.subTest(text=text[:30]):
                path = self.write(name, text)
                read = run("torsions", path)
                self.assertEqual(read.returncode, 0, read.stderr)
                output = self.path("out-%d.sdf" % k)
                result = run("search", "random", path, "-o", output, "--quiet", "--conformers", "3")
                if refusal is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(set(titles(output)), {"M  END"})
                    again = run("torsions", output)
                    self.assertEqual(again.returncode, 0, again.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(refusal, messages(result.stderr)[0])
                    self.assertFalse(os.path.exists(output))

    def test_nothing_to_turn_keeps_the_input_in_every_method(self):
        ring = self.write("ring.sdf", "")
        molecule = Chem.AddHs(Chem.MolFromSmiles("c1ccc2ccccc2c1"))  # rings that cannot change shape
        from rdkit.Chem import AllChem

        AllChem.EmbedMolecule(molecule, randomSeed=1)
        molecule.SetProp("_Name", "naphthalene")
        Chem.MolToMolFile(molecule, ring)
        output = self.path("out.sdf")
        for method in ["random", "mc", "systematic"]:
            with self.subTest(method=method):
                result = run("search", method, ring, "-o", output, "--quiet", "--json")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("the input is the only conformer", result.stderr)
                self.assertEqual(json.loads(result.stdout)["kept"], 1)
                self.assertEqual(titles(output), ["naphthalene"])

    def test_a_time_limit_before_the_first_conformer_is_no_failure(self):
        output = self.path("out.sdf")
        for method in ["random", "mc", "systematic"]:
            with self.subTest(method=method):
                result = run(
                    "search", method, data("search_chains.sdf"), "-o", output, "--quiet", "--json", "--max-time", "1e-9"
                )
                self.assertEqual(result.returncode, 0, result.stderr)
                summaries = [json.loads(line) for line in result.stdout.splitlines()]
                self.assertEqual(len(summaries), len(records(data("search_chains.sdf"))))
                for summary in summaries:
                    self.assertTrue(summary["stopped"])
                    self.assertEqual(summary["kept"], 1)

    def test_an_anchor_that_names_no_atom(self):
        result = run(
            "search", "systematic", data("search_chains.sdf"), "-o", self.path("out.sdf"), "--quiet", "--anchor", "999"
        )
        self.assertEqual(result.returncode, 1)
        self.assertIn("the anchor atom 999 names no atom", result.stderr)
        self.assertFalse(os.path.exists(self.path("out.sdf")))


class SignalTests(Folder):
    """Signals while the command waits for its next record (a FIFO as input):
    the records finished are written complete, nothing half-done stays."""

    def start(self, arguments, **options):
        self.fifo = self.path("fifo-%d.sdf" % len(glob.glob(self.path("fifo-*"))))
        os.mkfifo(self.fifo)
        process = subprocess.Popen(
            [cli_support.VELKOR, *arguments(self.fifo)],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            **options,
        )
        self.feed = open(self.fifo, "w")
        return process

    def send(self, text):
        self.feed.write(text)
        self.feed.flush()

    def close_feed(self):
        try:
            self.feed.close()
        except BrokenPipeError:
            pass

    def search(self, output):
        return lambda fifo: ["search", "random", fifo, "-o", output, "--quiet", "--json", "--conformers", "5"]

    def test_sighup_and_sigint_keep_the_molecules_finished(self):
        chains = records(data("search_chains.sdf")) + records(data("octane.sdf"))
        probes = records(data("toluate_probes.sdf"))
        output = self.path("out.sdf")
        cases = [
            ("search", self.search(output), chains, signal.SIGHUP, "hung up (SIGHUP)"),
            ("search", self.search(output), chains, signal.SIGINT, "interrupted (SIGINT)"),
            (
                "rmsd",
                lambda fifo: ["rmsd", data("toluate.sdf"), fifo, "-o", output, "--json"],
                probes,
                signal.SIGINT,
                "interrupted (SIGINT)",
            ),
        ]
        for command, arguments, inputs, number, said in cases:
            with self.subTest(command=command, signal=number):
                process = self.start(arguments)
                self.send(inputs[0] + inputs[1])
                done = [json.loads(process.stdout.readline())["title"] for _ in range(2)]
                process.send_signal(number)
                time.sleep(0.2)
                self.send(inputs[2])  # read, but not handled: the run stops first
                self.close_feed()
                stdout, stderr = process.communicate(timeout=60)
                self.assertEqual(process.returncode, 128 + number, stderr)
                self.assertIn("velkor: %s; 2 molecules written" % said, stderr)
                self.assertEqual(stdout, "")
                self.assertEqual(sorted(set(titles(output))), sorted(done))
                self.assert_no_temporary_file()
                os.remove(output)

    def test_a_signal_the_run_was_started_to_ignore_stays_ignored(self):
        # As under nohup: SIGHUP ignored by the parent before the command starts.
        chains = records(data("search_chains.sdf")) + records(data("octane.sdf"))
        output = self.path("out.sdf")
        process = self.start(self.search(output), preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        self.send(chains[0])
        process.stdout.readline()
        process.send_signal(signal.SIGHUP)
        time.sleep(0.2)
        self.send("".join(chains[1:]))
        self.close_feed()
        stdout, stderr = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0, stderr)
        self.assertEqual(len(stdout.splitlines()), len(chains) - 1)
        # Every molecule searched to its end and written.
        self.assertEqual(set(titles(output)), set(record.split("\n", 1)[0] for record in chains))
        self.assert_no_temporary_file()

    def test_a_closed_standard_output_ends_the_run_with_what_is_done(self):
        chains = records(data("search_chains.sdf")) + records(data("octane.sdf"))
        output = self.path("out.sdf")
        process = self.start(self.search(output))
        self.send(chains[0])
        first = json.loads(process.stdout.readline())["title"]
        process.stdout.close()  # as `| head -1` does
        self.send(chains[1])  # searched and written; its summary meets the closed pipe
        time.sleep(0.2)
        self.send(chains[2])
        self.close_feed()
        process.wait(timeout=60)
        stderr = process.stderr.read()
        process.stderr.close()
        self.assertEqual(process.returncode, 128 + signal.SIGPIPE, stderr)
        self.assertIn("standard output closed (SIGPIPE)", stderr)
        second = Chem.MolFromMolBlock(chains[1]).GetProp("_Name")
        self.assertEqual(sorted(set(titles(output))), sorted({first, second}))
        self.assert_no_temporary_file()

    def test_a_second_interrupt_ends_at_once_without_a_temporary_file(self):
        output = self.path("out.sdf")
        process = self.start(self.search(output))
        self.send(records(data("search_chains.sdf"))[0])
        process.stdout.readline()
        self.assertNotEqual(glob.glob(output + ".velkor-*"), [])
        process.send_signal(signal.SIGINT)
        # Two signals pending at once count as one: repeat until one lands
        # after the first was handled.
        for _ in range(300):
            time.sleep(0.1)
            if process.poll() is not None:
                break
            process.send_signal(signal.SIGINT)
        process.wait(timeout=60)
        self.close_feed()
        self.assertEqual(process.returncode, -signal.SIGINT)
        self.assertFalse(os.path.exists(output))
        self.assert_no_temporary_file()


class SlowMinimizationTests(Folder):
    """A molecule whose starting minimisation takes minutes still stops at
    the time limit, and keeps its input."""

    def test_the_time_limit_stops_the_starting_minimisation(self):
        # 902 atoms at rough positions: thousands of minimiser iterations of
        # about 0.1 s each.
        molecule = Chem.AddHs(Chem.MolFromSmiles("C" * 300))
        random = np.random.default_rng(5)
        conformer = Chem.Conformer(molecule.GetNumAtoms())
        for atom in molecule.GetAtoms():
            k = atom.GetIdx()
            if atom.GetAtomicNum() == 6:
                position = np.array([1.25 * k, 0.9 * (k % 2), 0.0])
            else:
                carbon = atom.GetNeighbors()[0].GetIdx()
                position = np.array([1.25 * carbon, 1.5 if carbon % 2 else -0.6, 0.9 if k % 2 else -0.9])
            conformer.SetAtomPosition(k, (position + random.normal(0.0, 0.35, 3)).tolist())
        conformer.Set3D(True)
        molecule.AddConformer(conformer)
        molecule.SetProp("_Name", "long-chain")
        path = self.path("chain.sdf")
        Chem.MolToMolFile(molecule, path)
        output = self.path("out.sdf")
        started = time.monotonic()
        result = run("search", "random", path, "-o", output, "--json", "--max-time", "1", "--conformers", "5")
        elapsed = time.monotonic() - started
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("the time limit came during the minimisation of the input", result.stderr)
        self.assertLess(elapsed, 30)  # the full minimisation takes minutes
        summary = json.loads(result.stdout)
        self.assertTrue(summary["stopped"])
        self.assertEqual(titles(output), ["long-chain"])


if __name__ == "__main__":
    cli_support.main()
