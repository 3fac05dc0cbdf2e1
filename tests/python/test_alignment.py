import itertools
import re

import numpy as np
import pytest
from rdkit import Chem
from rdkit.Chem import rdMolAlign

import velkor
from conftest import embedded, read_sdf

# A carboxylic acid (its oxygens swap when bond orders and hydrogens are
# left out), an isopropyl group and a ring that flips: RMS values over the
# symmetry differ from those atom by atom.
IBUPROFEN = "CC(C)Cc1ccc(cc1)C(C)C(=O)O"


@pytest.fixture(scope="module")
def ibuprofen():
    return embedded(IBUPROFEN, 6)


def element_graph(molecule):
    """The molecule's atoms and bonds with every bond single, nothing aromatic,
    each atom marked (as an isotope) with its number of hydrogens."""
    graph = Chem.RWMol(molecule)
    for atom in graph.GetAtoms():
        atom.SetIsotope(1 + atom.GetTotalNumHs())
        atom.SetIsAromatic(False)
    for bond in graph.GetBonds():
        bond.SetBondType(Chem.BondType.SINGLE)
        bond.SetIsAromatic(False)
    return graph


def positions(molecule, conformer_id=-1):
    return np.array(molecule.GetConformer(conformer_id).GetPositions())


@pytest.mark.parametrize(
    "flags, options",
    [
        ([], {}),
        (["--no-symmetry"], {"symmetry": False}),
        (["--heavy-only"], {"heavy_only": True}),
        (["--no-symmetry", "--heavy-only"], {"symmetry": False, "heavy_only": True}),
    ],
)
def test_rmsd_is_the_value_the_command_prints(data, run_json, flags, options):
    shown = {r["record"]: r["rmsd"] for r in run_json("rmsd", data / "toluate.sdf", data / "toluate_probes.sdf", *flags)}
    reference = read_sdf(data / "toluate.sdf")[0]
    for record, probe in enumerate(read_sdf(data / "toluate_probes.sdf"), start=1):
        if record in shown:
            assert velkor.rmsd(reference, probe, **options) == pytest.approx(shown[record], abs=1e-12)
        else:
            with pytest.raises(ValueError, match="not the same molecule"):
                velkor.rmsd(reference, probe, **options)


def test_heavy_atom_rmsd_is_rdkits_best_rms(ibuprofen):
    # The acid's OH and =O stay apart by their hydrogen as RDKit keeps them
    # apart by bond order, with its terminal groups not symmetrised.
    heavy = Chem.RemoveHs(ibuprofen)
    for ref_id, probe_id in [(0, 1), (2, 3), (4, 5), (1, 0)]:
        expected = rdMolAlign.GetBestRMS(heavy, heavy, ref_id, probe_id, symmetrizeConjugatedTerminalGroups=False)
        found = velkor.rmsd(ibuprofen, ibuprofen, heavy_only=True, ref_conf_id=ref_id, probe_conf_id=probe_id)
        assert found == pytest.approx(expected, abs=1e-6)


def test_rmsd_with_hydrogens_is_rdkits_best_rms():
    # Small enough for RDKit to enumerate every matching of the hydrogens.
    molecule = embedded("CC(C)C(=O)O", 3)
    for ref_id, probe_id in [(0, 1), (1, 2)]:
        expected = rdMolAlign.GetBestRMS(molecule, molecule, ref_id, probe_id)
        assert velkor.rmsd(molecule, molecule, ref_conf_id=ref_id, probe_conf_id=probe_id) == pytest.approx(
            expected, abs=1e-6
        )


def test_rmsd_without_symmetry_is_rdkits_alignment_and_never_below_the_symmetric_one(ibuprofen):
    for probe_id in range(1, 6):
        plain = velkor.rmsd(ibuprofen, ibuprofen, symmetry=False, probe_conf_id=probe_id)
        copy = Chem.Mol(ibuprofen)
        assert plain == pytest.approx(rdMolAlign.AlignMol(copy, copy, prbCid=probe_id, refCid=0), abs=1e-6)
        assert velkor.rmsd(ibuprofen, ibuprofen, probe_conf_id=probe_id) <= plain + 1e-9


def test_rmsd_in_place_measures_without_moving(ibuprofen):
    shifted = Chem.Mol(ibuprofen)
    conformer = shifted.GetConformer(1)
    for i, p in enumerate(positions(shifted, 1)):
        conformer.SetAtomPosition(i, (p + [3.0, -1.0, 2.0]).tolist())
    difference = positions(shifted, 1) - positions(ibuprofen, 0)
    expected = np.sqrt((difference**2).sum(axis=1).mean())
    found = velkor.rmsd(ibuprofen, shifted, in_place=True, symmetry=False, probe_conf_id=1)
    assert found == pytest.approx(expected, abs=1e-9)
    # Over the symmetry: the lowest of the plain values over every matching
    # of elements, bonds and hydrogen counts, whatever the bond orders (the
    # isopropyl's methyls swap, the acid's OH and =O do not).
    heavy = [a.GetIdx() for a in ibuprofen.GetAtoms() if a.GetAtomicNum() > 1]
    pattern = element_graph(Chem.RemoveHs(ibuprofen))
    best = min(
        np.sqrt(((positions(shifted, 1)[heavy][list(match)] - positions(ibuprofen, 0)[heavy]) ** 2).sum(axis=1).mean())
        for match in pattern.GetSubstructMatches(pattern, uniquify=False)
    )
    symmetric = velkor.rmsd(ibuprofen, shifted, in_place=True, heavy_only=True, probe_conf_id=1)
    assert symmetric == pytest.approx(best, abs=1e-9)
    assert np.array_equal(positions(shifted, 1), positions(ibuprofen, 1) + [3.0, -1.0, 2.0])


@pytest.mark.parametrize("symmetry", [True, False])
def test_align_moves_the_probe_conformer_onto_the_reference(ibuprofen, symmetry):
    probe = Chem.Mol(ibuprofen)
    before = positions(probe, 2)
    rms = velkor.align(ibuprofen, probe, symmetry=symmetry, probe_conf_id=2)
    assert rms == pytest.approx(velkor.rmsd(ibuprofen, ibuprofen, symmetry=symmetry, probe_conf_id=2), abs=1e-9)
    assert velkor.rmsd(ibuprofen, probe, in_place=True, symmetry=symmetry, probe_conf_id=2) == pytest.approx(
        rms, abs=1e-6
    )
    # A rigid motion: the distances within the conformer stay.
    after = positions(probe, 2)
    assert np.allclose(np.linalg.norm(after[:, None] - after, axis=2), np.linalg.norm(before[:, None] - before, axis=2))
    for other in (0, 1, 3):
        assert np.array_equal(positions(probe, other), positions(ibuprofen, other))
    if not symmetry:
        expected = Chem.Mol(ibuprofen)
        rdMolAlign.AlignMol(expected, ibuprofen, prbCid=2, refCid=0)
        assert np.allclose(after, positions(expected, 2), atol=1e-6)


@pytest.mark.parametrize("symmetry, heavy_only", [(True, True), (False, True), (True, False)])
def test_rmsd_matrix_holds_the_rmsd_of_every_pair(ibuprofen, symmetry, heavy_only):
    matrix = velkor.rmsd_matrix(ibuprofen, symmetry=symmetry, heavy_only=heavy_only)
    count = ibuprofen.GetNumConformers()
    assert matrix.shape == (count, count)
    assert np.array_equal(matrix, matrix.T)
    assert np.all(np.diag(matrix) == 0.0)
    for i, j in itertools.combinations(range(count), 2):
        single = velkor.rmsd(
            ibuprofen, ibuprofen, symmetry=symmetry, heavy_only=heavy_only, ref_conf_id=i, probe_conf_id=j
        )
        assert matrix[i, j] == pytest.approx(single, abs=1e-9)


def test_rmsd_matrix_follows_the_conformer_order_whatever_their_ids():
    molecule = embedded("CCCCO", 3)
    renumbered = Chem.Mol(molecule)
    renumbered.RemoveAllConformers()
    for new_id, old_id in zip((7, 3, 5), (0, 1, 2)):
        conformer = Chem.Conformer(molecule.GetConformer(old_id))
        conformer.SetId(new_id)
        renumbered.AddConformer(conformer)
    assert np.allclose(velkor.rmsd_matrix(renumbered), velkor.rmsd_matrix(molecule), atol=1e-12)
    assert velkor.rmsd_matrix(renumbered)[0, 1] == pytest.approx(
        velkor.rmsd(renumbered, renumbered, heavy_only=True, ref_conf_id=7, probe_conf_id=3), abs=1e-12
    )


@pytest.mark.parametrize("options", [{}, {"symmetry": False}, {"heavy_only": True}])
def test_an_aligner_gives_what_rmsd_and_align_give_for_its_reference(data, options):
    reference = read_sdf(data / "toluate.sdf")[0]
    aligner = velkor.Aligner(reference, **options)
    for probe in read_sdf(data / "toluate_probes.sdf"):
        try:
            expected = velkor.rmsd(reference, probe, **options)
        except ValueError as error:
            with pytest.raises(ValueError, match=re.escape(str(error))):
                aligner.rmsd(probe)
            continue
        assert aligner.rmsd(probe) == expected
        assert aligner.rmsd(probe, in_place=True) == velkor.rmsd(reference, probe, in_place=True, **options)
        moved, expected_moved = Chem.Mol(probe), Chem.Mol(probe)
        assert aligner.align(moved) == velkor.align(reference, expected_moved, **options)
        assert np.array_equal(positions(moved), positions(expected_moved))


def test_an_aligner_keeps_its_reference_alive(ibuprofen):
    aligner = velkor.Aligner(Chem.Mol(ibuprofen), heavy_only=True)
    assert aligner.rmsd(ibuprofen, probe_conf_id=3) == pytest.approx(
        velkor.rmsd(ibuprofen, ibuprofen, heavy_only=True, probe_conf_id=3), abs=1e-12
    )


def fresh_rmsd(reference, probe, ref_conf_id=-1, probe_conf_id=-1, **options):
    """The RMS from an aligner of its own, which analyses the reference afresh."""
    return velkor.Aligner(reference, ref_conf_id=ref_conf_id, **options).rmsd(probe, probe_conf_id=probe_conf_id)


@pytest.mark.parametrize("options", [{}, {"symmetry": False}, {"heavy_only": True}])
def test_a_reference_passed_again_is_read_again_where_it_changed(ibuprofen, options):
    # rmsd and align reuse the last reference's analysis: what changed in
    # the reference since must count all the same.
    reference = Chem.RWMol(ibuprofen)
    probe = Chem.Mol(ibuprofen)
    for ref_id, probe_id in [(0, 1), (2, 1), (2, 3)]:
        assert velkor.rmsd(reference, probe, ref_conf_id=ref_id, probe_conf_id=probe_id, **options) == pytest.approx(
            fresh_rmsd(reference, probe, ref_conf_id=ref_id, probe_conf_id=probe_id, **options), abs=1e-12
        )
    # Coordinates moved in place.
    conformer = reference.GetConformer(2)
    for i in range(reference.GetNumAtoms()):
        p = conformer.GetAtomPosition(i)
        conformer.SetAtomPosition(i, (p.x * 1.1, p.y, p.z + 0.3 * i))
    assert velkor.rmsd(reference, probe, ref_conf_id=2, probe_conf_id=3, **options) == pytest.approx(
        fresh_rmsd(reference, probe, ref_conf_id=2, probe_conf_id=3, **options), abs=1e-12
    )
    # A missing conformer, then the reference as before.
    with pytest.raises(ValueError, match="no conformer with id 9"):
        velkor.rmsd(reference, probe, ref_conf_id=9, **options)
    assert velkor.rmsd(reference, probe, ref_conf_id=2, **options) == pytest.approx(
        fresh_rmsd(reference, probe, ref_conf_id=2, **options), abs=1e-12
    )
    # The graph edited in place: a methyl carbon of the isopropyl group made
    # a sulphur, in the probe as well, whose two methyl carbons have swapped
    # places. Before the edit the symmetry of the heavy atoms swaps them
    # back; an analysis kept from before the edit still would.
    first, second = 0, 2
    assert {n.GetIdx() for n in reference.GetAtomWithIdx(1).GetNeighbors() if n.GetAtomicNum() == 6} >= {0, 2}
    swapped = Chem.RWMol(reference)
    conformer = swapped.GetConformer(0)
    p, q = conformer.GetAtomPosition(first), conformer.GetAtomPosition(second)
    conformer.SetAtomPosition(first, q)
    conformer.SetAtomPosition(second, p)
    before = velkor.rmsd(reference, swapped, ref_conf_id=0, probe_conf_id=0, **options)
    for molecule in (reference, swapped):
        molecule.GetAtomWithIdx(first).SetAtomicNum(16)
    after = velkor.rmsd(reference, swapped, ref_conf_id=0, probe_conf_id=0, **options)
    assert after == pytest.approx(fresh_rmsd(reference, swapped, ref_conf_id=0, probe_conf_id=0, **options), abs=1e-12)
    if options.get("heavy_only"):
        assert before == pytest.approx(0.0, abs=1e-6) and after > 0.1


def test_a_reference_that_the_library_refuses_is_refused_again():
    methane = embedded("C", 1)
    for _ in range(2):
        with pytest.raises(velkor.Error, match="at least three atoms"):
            velkor.rmsd(methane, methane, heavy_only=True)


@pytest.mark.parametrize("options", [{}, {"heavy_only": True}, {"symmetry": False}])
def test_alternating_references_give_what_a_fresh_aligner_gives(ibuprofen, options):
    # Each new reference is analysed where the last one was: nothing of the
    # last may stay, also after a reference that the library refuses.
    references = [ibuprofen, embedded("CC(C)(C)c1ccc(O)cc1", 3), embedded("OC(=O)CC(=O)O", 3)]
    expected = [fresh_rmsd(m, m, probe_conf_id=2, **options) for m in references]
    refused = embedded("C", 1)
    for _ in range(2):
        for molecule, value in zip(references, expected):
            assert velkor.rmsd(molecule, molecule, probe_conf_id=2, **options) == value
        if not options.get("symmetry", True):
            continue
        with pytest.raises(velkor.Error, match="at least three atoms"):
            velkor.rmsd(refused, refused, heavy_only=True)


@pytest.mark.parametrize("options", [{}, {"heavy_only": True}])
def test_another_object_of_the_same_molecule_is_read_at_its_own_positions(ibuprofen, options):
    # Poses compared pair by pair: each reference is another object of one
    # molecule, whose analysis is kept, but whose coordinates are its own.
    poses = []
    for conformer in ibuprofen.GetConformers():
        pose = Chem.Mol(ibuprofen, confId=conformer.GetId())
        poses.append(pose)
    for reference, probe in itertools.permutations(poses, 2):
        assert velkor.rmsd(reference, probe, **options) == fresh_rmsd(reference, probe, **options)
    # The same atoms with other bonds: analysed again.
    acid = Chem.RWMol(poses[0])
    oxygen = next(a for a in acid.GetAtoms() if a.GetSymbol() == "O" and a.GetTotalNumHs() == 0)
    acid.GetBondBetweenAtoms(oxygen.GetIdx(), oxygen.GetNeighbors()[0].GetIdx()).SetBondType(Chem.BondType.SINGLE)
    assert velkor.rmsd(poses[1], poses[2], **options) == fresh_rmsd(poses[1], poses[2], **options)
    assert velkor.rmsd(acid, poses[1], **options) == fresh_rmsd(acid, poses[1], **options)


def outcome(call):
    try:
        return call()
    except Exception as error:  # noqa: BLE001 - the outcome is what is compared
        return type(error), str(error)


@pytest.mark.parametrize(
    "probe_of, options",
    [
        (lambda m: m, {}),
        (lambda m: m, {"symmetry": False, "heavy_only": True, "ref_conf_id": 3, "probe_conf_id": 1}),
        (lambda m: m, {"in_place": True, "symmetry": False}),
        (lambda m: m, {"max_symmetry_states": 10, "heavy_only": True}),
        (lambda m: m, {"probe_conf_id": 9}),
        (lambda m: Chem.RemoveHs(m), {}),
        (lambda m: Chem.RenumberAtoms(m, list(range(m.GetNumAtoms()))[::-1]), {"symmetry": False}),
    ],
)
@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_the_quick_call_path_gives_what_the_general_one_gives(ibuprofen, probe_of, options):
    # Two molecules by position and Python's own bools and ints take a
    # quicker path into rmsd and align than the same call by keyword.
    probe = probe_of(ibuprofen)
    assert outcome(lambda: velkor.rmsd(ibuprofen, probe, **options)) == outcome(
        lambda: velkor.rmsd(ref=ibuprofen, probe=probe, **options)
    )
    options = {k: v for k, v in options.items() if k != "in_place"}
    quick, general = Chem.Mol(probe), Chem.Mol(probe)
    assert outcome(lambda: velkor.align(ibuprofen, quick, **options)) == outcome(
        lambda: velkor.align(ref=ibuprofen, probe=general, **options)
    )
    assert all(np.array_equal(a.GetPositions(), b.GetPositions()) for a, b in zip(quick.GetConformers(), general.GetConformers()))


def without_hydrogens(molecule):
    """Every hydrogen removed, also those that RemoveHs keeps for the stereo
    of a double bond."""
    parameters = Chem.RemoveHsParameters()
    parameters.removeDefiningBondStereo = True
    return Chem.RemoveHs(molecule, parameters)


# Reference and probe pairs of heavy_only_symmetry.sdf. Without hydrogens the
# bond graph alone would let the cyclohexene ring flip C=C onto C-C and the
# amidine's =NH and the acid's =O change places with NH2 and OH; with their
# hydrogen counts they stay apart, as RDKit keeps them by bond order
# (terminal groups not symmetrised). The carboxylate's two oxygens carry no
# hydrogen and stay equivalent, as in RDKit's symmetrised terminal groups;
# RDKit by bond order alone gives a higher value there.
HEAVY_SYMMETRY_CASES = [
    ("cyclohexenyl ether", False),
    ("benzamidine", False),
    ("toluic acid", False),
    ("toluate", True),
]


@pytest.fixture(scope="module")
def heavy_symmetry_pairs(data):
    molecules = read_sdf(data / "heavy_only_symmetry.sdf")
    return {m.GetProp("_Name"): m for m in molecules}


@pytest.mark.parametrize("name, symmetrized", HEAVY_SYMMETRY_CASES)
def test_heavy_atom_rmsd_keeps_the_symmetry_of_the_molecule_with_hydrogens(
    data, run_json, tmp_path, heavy_symmetry_pairs, name, symmetrized
):
    reference = heavy_symmetry_pairs[name + " reference"]
    probe = heavy_symmetry_pairs[name + " probe"]
    expected = rdMolAlign.GetBestRMS(
        without_hydrogens(probe), without_hydrogens(reference), symmetrizeConjugatedTerminalGroups=symmetrized
    )
    if symmetrized:
        by_bond_order = rdMolAlign.GetBestRMS(
            without_hydrogens(probe), without_hydrogens(reference), symmetrizeConjugatedTerminalGroups=False
        )
        assert expected < by_bond_order - 0.5
    assert velkor.rmsd(reference, probe, heavy_only=True) == pytest.approx(expected, abs=1e-6)
    assert velkor.Aligner(reference, heavy_only=True).rmsd(probe) == pytest.approx(expected, abs=1e-6)
    moved = Chem.Mol(probe)
    assert velkor.align(reference, moved, heavy_only=True) == pytest.approx(expected, abs=1e-6)

    both = Chem.Mol(reference)
    both.AddConformer(Chem.Conformer(probe.GetConformer()), assignId=True)
    assert velkor.rmsd_matrix(both)[0, 1] == pytest.approx(expected, abs=1e-6)

    paths = []
    for molecule, role in ((reference, "reference"), (probe, "probe")):
        paths.append(tmp_path / ("%s.sdf" % role))
        with Chem.SDWriter(str(paths[-1])) as writer:
            writer.write(molecule)
    shown = run_json("rmsd", paths[0], paths[1], "--heavy-only")
    assert [r["rmsd"] for r in shown] == [pytest.approx(expected, abs=1e-6)]


def test_heavy_atom_rmsd_of_a_reference_without_bond_orders_keeps_its_charged_group_symmetric(heavy_symmetry_pairs):
    # As a PDB file without bond orders gives it: single bonds, the charge
    # on one oxygen. Hydrogens made up from those bonds would give the
    # neutral oxygen one and part it from its charged twin.
    def single_bonds(molecule):
        bare = Chem.RWMol(without_hydrogens(molecule))
        for atom in bare.GetAtoms():
            atom.SetIsAromatic(False)
        for bond in bare.GetBonds():
            bond.SetBondType(Chem.BondType.SINGLE)
            bond.SetIsAromatic(False)
        bare.UpdatePropertyCache(strict=False)
        return bare

    reference = heavy_symmetry_pairs["toluate reference"]
    probe = heavy_symmetry_pairs["toluate probe"]
    expected = rdMolAlign.GetBestRMS(without_hydrogens(probe), without_hydrogens(reference))
    found = velkor.rmsd(single_bonds(reference), single_bonds(probe), heavy_only=True)
    assert found == pytest.approx(expected, abs=1e-6)


def test_hydrogens_recorded_on_a_reference_changed_in_place_count_again(heavy_symmetry_pairs):
    # Without hydrogen atoms the acid's OH is told from its =O by the
    # hydrogen RDKit records on it; that hydrogen taken away in place, both
    # oxygens carry none and may change places.
    reference = without_hydrogens(heavy_symmetry_pairs["toluic acid reference"])
    probe = without_hydrogens(heavy_symmetry_pairs["toluic acid probe"])
    before = velkor.rmsd(reference, probe, heavy_only=True)
    hydroxyl = [a for a in reference.GetAtoms() if a.GetSymbol() == "O" and a.GetTotalNumHs() == 1][0]
    hydroxyl.SetNoImplicit(True)
    hydroxyl.SetNumExplicitHs(0)
    after = velkor.rmsd(reference, probe, heavy_only=True)
    assert after == pytest.approx(fresh_rmsd(reference, probe, heavy_only=True), abs=1e-12)
    assert after < before - 0.5
