"""velkor cluster: the clusters, representatives and diverse subsets it
writes, against RDKit's Butina and a brute-force max-min over a matrix
computed here with numpy (atom by atom, and over the graph automorphisms
for the ester)."""
import os
import shlex
import subprocess

import numpy as np
from rdkit.ML.Cluster import Butina

import cli_support
from cli_support import Folder, data, read_molecules, run


def ensembles():
    """The two molecules of ensembles.sdf: {title: [records]}."""
    return cli_support.by_title(read_molecules(data("ensembles.sdf")))


def heavy_positions(molecule):
    heavy = [a.GetIdx() for a in molecule.GetAtoms() if a.GetAtomicNum() > 1]
    return molecule.GetConformer().GetPositions()[heavy]


def condensed(records, symmetric):
    values = []
    for i in range(len(records)):
        for j in range(i):
            if symmetric:
                values.append(cli_support.symmetric_rms(records[i], records[j], hydrogens=False))
            else:
                values.append(cli_support.kabsch_rms(heavy_positions(records[i]), heavy_positions(records[j])))
    return values


def written_indices(records, written):
    """Each written record as the index of the input record with its positions."""
    index = {records[k].GetConformer().GetPositions().round(4).tobytes(): k for k in range(len(records))}
    return [index[m.GetConformer().GetPositions().round(4).tobytes()] for m in written]


class ClusterTests(Folder):
    def cluster(self, *options):
        out = self.path("out.sdf")
        done = run("cluster", data("ensembles.sdf"), "-o", out, *options)
        self.assertEqual(done.returncode, 0, done.stderr)
        return cli_support.by_title(read_molecules(out)), done

    def test_clusters_are_rdkit_butina_on_the_same_matrix(self):
        for options, symmetric, titles in [
            (("--no-symmetry",), False, ("acid_ether", "ester")),
            ((), True, ("ester",)),
        ]:
            for threshold in (0.5, 1.2):
                groups, _ = self.cluster("--threshold", str(threshold), *options)
                for title in titles:
                    records = ensembles()[title]
                    energies = [float(r.GetProp("velkor_energy")) for r in records]
                    expected = Butina.ClusterData(
                        condensed(records, symmetric), len(records), threshold, isDistData=True
                    )
                    written = groups[title]
                    order = written_indices(records, written)
                    self.assertEqual(sorted(order), list(range(len(records))))
                    clusters = {}
                    for record, k in zip(written, order):
                        clusters.setdefault(int(record.GetProp("velkor_cluster")), []).append(k)
                        size = int(record.GetProp("velkor_cluster_size"))
                        self.assertEqual(size, len([c for c in expected if k in c][0]))
                    got = [clusters[c] for c in sorted(clusters)]
                    self.assertEqual([sorted(c) for c in got], [sorted(c) for c in expected])
                    for cluster in got:
                        # Written cluster by cluster, the lowest in energy first.
                        self.assertEqual(cluster[0], min(cluster, key=lambda k: energies[k]))
                        self.assertEqual(cluster[1:], sorted(cluster[1:]))

    def test_molecules_with_fewer_than_three_heavy_atoms_cluster(self):
        # Methane and water: one heavy atom; ethane: two, its C-C bond
        # stretched by 0.3 and 0.9 A, so pairs lie 0.15, 0.3 and 0.45 apart.
        path = data("few_heavy_atoms.sdf")
        molecules = cli_support.by_title(read_molecules(path))
        for threshold in (0.2, 0.4):
            out = self.path("few.sdf")
            done = run("cluster", path, "-o", out, "--threshold", str(threshold), "--json")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stderr, "")
            summaries = {s["title"]: s for s in cli_support.summaries(done.stdout)}
            for title, records in molecules.items():
                expected = Butina.ClusterData(condensed(records, False), len(records), threshold, isDistData=True)
                self.assertEqual(summaries[title]["clusters"], len(expected), (title, threshold))
        report = self.path("few.html")
        done = run("report", path, "-o", report)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.exists(report))

    def test_representatives_only_writes_one_record_per_cluster(self):
        all_groups, _ = self.cluster("--threshold", "0.8")
        groups, done = self.cluster("--threshold", "0.8", "--representatives-only", "--json")
        summaries = {s["title"]: s for s in cli_support.summaries(done.stdout)}
        for title, written in groups.items():
            numbers = [int(r.GetProp("velkor_cluster")) for r in written]
            self.assertEqual(numbers, list(range(1, len(written) + 1)))
            self.assertEqual(summaries[title]["clusters"], len(written))
            self.assertEqual(summaries[title]["conformers"], len(ensembles()[title]))
            firsts = {}
            for record in all_groups[title]:
                firsts.setdefault(record.GetProp("velkor_cluster"), record)
            self.assertEqual(
                [r.GetProp("velkor_energy") for r in written],
                [firsts[str(n)].GetProp("velkor_energy") for n in numbers],
            )

    def test_select_is_max_min_from_the_lowest_energy(self):
        for count in (1, 4, 100):
            groups, _ = self.cluster("--select", str(count), "--no-symmetry")
            for title, records in ensembles().items():
                values = condensed(records, False)
                n = len(records)
                full = np.zeros((n, n))
                full[np.tril_indices(n, -1)] = values
                full = full + full.T
                energies = [float(r.GetProp("velkor_energy")) for r in records]
                chosen = [int(np.argmin(energies))]
                while len(chosen) < min(count, n):
                    nearest = full[:, chosen].min(axis=1)
                    nearest[chosen] = -1.0
                    chosen.append(int(np.argmax(nearest)))
                self.assertEqual(written_indices(records, groups[title]), chosen)

    def test_thread_counts_write_the_same_file(self):
        outputs = []
        for threads in ("1", "4"):
            out = self.path("threads%s.sdf" % threads)
            done = run("cluster", data("ensembles.sdf"), "-o", out, "--threads", threads, "--linkage", "complete")
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(out) as written:
                outputs.append(written.read())
        self.assertEqual(outputs[0], outputs[1])

    def test_clustering_again_replaces_the_items(self):
        first, again = self.path("first.sdf"), self.path("again.sdf")
        self.assertEqual(run("cluster", data("ensembles.sdf"), "-o", first, "--threshold", "0.5").returncode, 0)
        done = run("cluster", first, "-o", again, "--threshold", "1.5")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(again) as text:
            written = text.read()
        self.assertEqual(written.count("<velkor_cluster>"), 32)
        self.assertEqual(written.count("<velkor_cluster_size>"), 32)
        expected, _ = self.cluster("--threshold", "1.5")
        got = cli_support.by_title(read_molecules(again))
        for title in expected:
            self.assertEqual(
                [r.GetProp("velkor_cluster") for r in got[title]],
                [r.GetProp("velkor_cluster") for r in expected[title]],
            )

    def test_pdb_output_has_every_conformer(self):
        out = self.path("out.pdb")
        done = run("cluster", data("ensembles.sdf"), "-o", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(out) as text:
            self.assertEqual(text.read().count("ENDMDL"), 32)

    def test_bad_usage(self):
        out = self.path("out.sdf")
        for arguments, status, words in [
            (("--select", "3", "--representatives-only"), 2, "excludes"),
            (("--threshold", "-1"), 2, "--threshold must be at least 0"),
            (("--linkage", "single"), 2, "--linkage"),
        ]:
            done = run("cluster", data("ensembles.sdf"), "-o", out, *arguments)
            self.assertEqual(done.returncode, status, done.stderr)
            self.assertIn(words, done.stderr)
        done = run("cluster", self.path("missing.sdf"), "-o", out)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(len(done.stderr.strip().splitlines()), 1, done.stderr)


class ClusterReadmeTests(Folder):
    """The examples of the README's section on clusters and reports, run as
    written in a folder where tests/data is the repository's."""

    def test_examples_print_what_the_readme_shows(self):
        os.symlink(os.path.dirname(cli_support.DATA), self.path("tests"))
        examples = cli_support.readme_examples("## Clusters and reports")
        self.assertGreaterEqual(len(examples), 4)
        for command, expected in examples:
            with self.subTest(command=command):
                arguments = shlex.split(command)
                done = subprocess.run(
                    [cli_support.VELKOR] + arguments[1:],
                    cwd=self.folder.name,
                    stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT,
                    text=True,
                )
                self.assertEqual(done.returncode, 0, done.stdout)
                self.assertEqual(done.stdout.splitlines(), expected)


if __name__ == "__main__":
    cli_support.main()
