"""velkor.cluster, velkor.diverse_conformers, rmsd_matrix(condensed=True) and
velkor.report, against RDKit's Butina, SciPy's complete linkage and a
brute-force max-min, each over the same matrix."""
import json
import re

import numpy as np
import pytest
from rdkit import Chem
from rdkit.ML.Cluster import Butina

import velkor
from conftest import embedded

# Flexible enough that clusters of several sizes form at 0.5-1.5 Angstrom.
LIGAND = "CCOC(=O)C(C)Oc1ccc(CCN)cc1"
COUNT = 40


@pytest.fixture(scope="module")
def ensemble():
    return embedded(LIGAND, COUNT)


@pytest.fixture(scope="module")
def condensed(ensemble):
    return velkor.rmsd_matrix(ensemble, heavy_only=True, condensed=True)


def square(condensed, n):
    matrix = np.zeros((n, n))
    matrix[np.tril_indices(n, -1)] = condensed
    return matrix + matrix.T


def with_energies(molecule, energies):
    copy = Chem.Mol(molecule)
    for conformer, energy in zip(copy.GetConformers(), energies):
        conformer.SetDoubleProp("velkor_energy", float(energy))
    return copy


def test_condensed_matrix_is_the_lower_triangle_for_any_thread_count(ensemble, condensed):
    full = velkor.rmsd_matrix(ensemble, heavy_only=True)
    assert condensed.shape == (COUNT * (COUNT - 1) // 2,)
    assert np.array_equal(condensed, full[np.tril_indices(COUNT, -1)])
    for threads in (1, 3, 7):
        assert np.array_equal(velkor.rmsd_matrix(ensemble, heavy_only=True, condensed=True, threads=threads), condensed)


@pytest.mark.parametrize("threshold", [0.0, 0.5, 1.0, 1.5, 100.0])
def test_butina_equals_rdkit_on_the_same_matrix(ensemble, condensed, threshold):
    expected = Butina.ClusterData(list(condensed), COUNT, threshold, isDistData=True)
    got = velkor.cluster(ensemble, threshold=threshold)
    # Without energies the leader is RDKit's centroid; members in increasing order.
    assert [c[0] for c in got] == [c[0] for c in expected]
    assert [sorted(c) for c in got] == [sorted(c) for c in expected]
    assert all(list(c[1:]) == sorted(c[1:]) for c in got)


def test_lowest_energy_represents_each_butina_cluster(ensemble, condensed):
    energies = np.random.default_rng(3).uniform(0.0, 10.0, COUNT)
    expected = Butina.ClusterData(list(condensed), COUNT, 1.0, isDistData=True)
    got = velkor.cluster(with_energies(ensemble, energies), threshold=1.0)
    assert [sorted(c) for c in got] == [sorted(c) for c in expected]
    for cluster in got:
        assert cluster[0] == min(cluster, key=lambda k: energies[k])
        assert list(cluster[1:]) == sorted(cluster[1:])


@pytest.mark.parametrize("threshold", [0.3, 0.8, 1.5])
def test_complete_linkage_equals_scipy(ensemble, condensed, threshold):
    hierarchy = pytest.importorskip("scipy.cluster.hierarchy")
    distance = pytest.importorskip("scipy.spatial.distance")
    full = square(condensed, COUNT)
    labels = hierarchy.fcluster(
        hierarchy.linkage(distance.squareform(full, checks=False), "complete"), threshold, criterion="distance"
    )
    expected = sorted(sorted(np.flatnonzero(labels == label).tolist()) for label in set(labels))
    got = velkor.cluster(ensemble, threshold=threshold, linkage="complete")
    assert sorted(sorted(c) for c in got) == expected
    assert [len(c) for c in got] == sorted((len(c) for c in got), reverse=True)
    for cluster in got:
        members = list(cluster)
        assert full[np.ix_(members, members)].max() <= threshold
        sums = full[np.ix_(members, members)].sum(axis=1)
        assert sums[0] == sums.min()


def brute_force_max_min(full, count, first):
    chosen = [first]
    while len(chosen) < min(count, len(full)):
        nearest = full[:, chosen].min(axis=1)
        nearest[chosen] = -1.0
        chosen.append(int(np.argmax(nearest)))
    return chosen


@pytest.mark.parametrize("count", [1, 5, COUNT, COUNT + 3])
def test_diverse_conformers_are_max_min_from_the_lowest_energy(ensemble, condensed, count):
    full = square(condensed, COUNT)
    assert list(velkor.diverse_conformers(ensemble, count)) == brute_force_max_min(full, count, 0)
    energies = np.linspace(5.0, 0.0, COUNT)
    got = velkor.diverse_conformers(with_energies(ensemble, energies), count)
    assert list(got) == brute_force_max_min(full, count, COUNT - 1)


@pytest.mark.parametrize("smiles", ["C", "CC", "O"])
def test_fewer_than_three_heavy_atoms_need_no_superposition(smiles):
    molecule = embedded(smiles, 4)
    heavy = [a.GetIdx() for a in molecule.GetAtoms() if a.GetAtomicNum() > 1]
    positions = [c.GetPositions()[heavy] for c in molecule.GetConformers()]
    # One atom: 0; two: each atom off by half the change of their distance.
    length = [np.linalg.norm(p[-1] - p[0]) for p in positions]
    expected = [abs(length[i] - length[j]) / 2 for i in range(4) for j in range(i)]
    assert np.allclose(velkor.rmsd_matrix(molecule, condensed=True, heavy_only=True), expected, atol=1e-9)
    assert len(velkor.cluster(molecule, threshold=0.5, heavy_only=True)) >= 1


def test_one_conformer_is_one_cluster(ensemble):
    single = Chem.Mol(ensemble, confId=3)
    assert velkor.cluster(single) == ((0,),)
    assert velkor.rmsd_matrix(single, condensed=True).shape == (0,)


@pytest.mark.parametrize(
    "arguments, message",
    [
        ({"linkage": "single"}, "linkage must be 'butina' or 'complete'"),
        ({"threshold": -0.1}, "threshold must be a finite number"),
        ({"threshold": float("nan")}, "threshold must be a finite number"),
    ],
)
def test_bad_arguments_are_refused(ensemble, arguments, message):
    with pytest.raises(ValueError, match=message):
        velkor.cluster(ensemble, **arguments)


def test_a_molecule_without_conformers_is_refused(ensemble):
    bare = Chem.Mol(ensemble)
    bare.RemoveAllConformers()
    for call in (velkor.cluster, velkor.rmsd_matrix, lambda m: velkor.diverse_conformers(m, 2)):
        with pytest.raises(ValueError, match="no conformers"):
            call(bare)


def ensemble_json(html):
    found = re.findall(r'<script type="application/json" class="ensemble">(.*?)</script>', html, re.S)
    return [json.loads(text.replace("<\\/", "</")) for text in found]


def test_report_holds_every_conformer_and_its_properties(ensemble, tmp_path):
    energies = np.linspace(0.0, 3.9, COUNT)
    molecule = with_energies(ensemble, energies)
    molecule.SetProp("_Name", "ether <ester>")
    other = with_energies(Chem.Mol(ensemble, confId=0), [1.5])
    path = tmp_path / "report.html"
    velkor.report([molecule, other], str(path), threshold=1.0)
    html = path.read_text()
    first, second = ensemble_json(html)
    assert len(first["coordinates"]) == COUNT and len(second["coordinates"]) == 1
    # Superposed for the viewer: each conformer keeps its own shape.
    xyz = np.array(first["coordinates"][7]).reshape(-1, 3)
    own = ensemble.GetConformer(7).GetPositions()
    distances = lambda p: np.linalg.norm(p[:, None] - p[None], axis=2)  # noqa: E731
    assert np.abs(distances(xyz) - distances(own)).max() < 0.01
    sizes = sorted(len(c) for c in velkor.cluster(molecule, threshold=1.0))
    assert sorted(first["heatmap"]["clusters"]) == sizes
    assert "<h2>ether &lt;ester&gt;</h2>" in html and "<h2>molecule 2</h2>" in html
    assert html.count("<th>velkor_energy</th>") == 2
    assert '<a href="#molecule-2">' in html


def test_report_refuses_what_it_cannot_write(ensemble, tmp_path):
    with pytest.raises(ValueError, match="is a directory"):
        velkor.report(ensemble, str(tmp_path))
    with pytest.raises(ValueError, match="no molecules"):
        velkor.report([], str(tmp_path / "none.html"))
    bare = Chem.Mol(ensemble)
    bare.RemoveAllConformers()
    with pytest.raises(ValueError, match="no conformers"):
        velkor.report(bare, str(tmp_path / "none.html"))
    assert list(tmp_path.iterdir()) == []
