import itertools
import json
import re
import subprocess

import numpy as np
import pytest
from rdkit import Chem
from rdkit.Chem import rdFMCS, rdMolAlign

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
    """The molecule's atoms and bonds with every bond single, nothing aromatic
    and no charges: elements and connections alone."""
    graph = Chem.RWMol(molecule)
    for atom in graph.GetAtoms():
        atom.SetIsAromatic(False)
        atom.SetFormalCharge(0)
        atom.SetNoImplicit(True)
        atom.SetNumExplicitHs(0)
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
    shown = {
        r["record"]: r["rmsd"] for r in run_json("rmsd", data / "toluate.sdf", data / "toluate_probes.sdf", *flags)
    }
    reference = read_sdf(data / "toluate.sdf")[0]
    for record, probe in enumerate(read_sdf(data / "toluate_probes.sdf"), start=1):
        if record in shown:
            assert velkor.rmsd(probe, reference, **options) == pytest.approx(shown[record], abs=1e-12)
        else:
            with pytest.raises(ValueError, match="not the same molecule"):
                velkor.rmsd(probe, reference, **options)


def test_rmsd_with_hydrogens_is_rdkits_best_rms():
    # Small enough for RDKit to enumerate every matching of the hydrogens.
    molecule = embedded("CC(C)C(=O)O", 3)
    for ref_id, probe_id in [(0, 1), (1, 2)]:
        expected = rdMolAlign.GetBestRMS(molecule, molecule, ref_id, probe_id)
        assert velkor.rmsd(molecule, molecule, refId=ref_id, prbId=probe_id) == pytest.approx(expected, abs=1e-6)


def test_rmsd_without_symmetry_is_rdkits_alignment_and_never_below_the_symmetric_one(ibuprofen):
    for probe_id in range(1, 6):
        plain = velkor.rmsd(ibuprofen, ibuprofen, symmetry=False, prbId=probe_id)
        copy = Chem.Mol(ibuprofen)
        assert plain == pytest.approx(rdMolAlign.AlignMol(copy, copy, prbCid=probe_id, refCid=0), abs=1e-6)
        assert velkor.rmsd(ibuprofen, ibuprofen, prbId=probe_id) <= plain + 1e-9


def test_rmsd_in_place_measures_without_moving(ibuprofen):
    shifted = Chem.Mol(ibuprofen)
    conformer = shifted.GetConformer(1)
    for i, p in enumerate(positions(shifted, 1)):
        conformer.SetAtomPosition(i, (p + [3.0, -1.0, 2.0]).tolist())
    difference = positions(shifted, 1) - positions(ibuprofen, 0)
    expected = np.sqrt((difference**2).sum(axis=1).mean())
    found = velkor.rmsd(shifted, ibuprofen, in_place=True, symmetry=False, prbId=1)
    assert found == pytest.approx(expected, abs=1e-9)
    # Over the symmetry: the lowest of the plain values over every matching
    # of elements and bonds, whatever the bond orders (the isopropyl's
    # methyls swap, and so do the acid's OH and =O).
    heavy = [a.GetIdx() for a in ibuprofen.GetAtoms() if a.GetAtomicNum() > 1]
    pattern = element_graph(Chem.RemoveHs(ibuprofen))
    best = min(
        np.sqrt(((positions(shifted, 1)[heavy][list(match)] - positions(ibuprofen, 0)[heavy]) ** 2).sum(axis=1).mean())
        for match in pattern.GetSubstructMatches(pattern, uniquify=False)
    )
    symmetric = velkor.rmsd(shifted, ibuprofen, in_place=True, heavy_only=True, prbId=1)
    assert symmetric == pytest.approx(best, abs=1e-9)
    assert np.array_equal(positions(shifted, 1), positions(ibuprofen, 1) + [3.0, -1.0, 2.0])


@pytest.mark.parametrize("symmetry", [True, False])
def test_align_moves_the_probe_conformer_onto_the_reference(ibuprofen, symmetry):
    probe = Chem.Mol(ibuprofen)
    before = positions(probe, 2)
    rms = velkor.align(probe, ibuprofen, symmetry=symmetry, prbId=2)
    assert rms == pytest.approx(velkor.rmsd(ibuprofen, ibuprofen, symmetry=symmetry, prbId=2), abs=1e-9)
    assert velkor.rmsd(probe, ibuprofen, in_place=True, symmetry=symmetry, prbId=2) == pytest.approx(rms, abs=1e-6)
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
        single = velkor.rmsd(ibuprofen, ibuprofen, symmetry=symmetry, heavy_only=heavy_only, refId=i, prbId=j)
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
    assert velkor.rmsd_matrix(renumbered, heavy_only=True)[0, 1] == pytest.approx(
        velkor.rmsd(renumbered, renumbered, heavy_only=True, refId=7, prbId=3), abs=1e-12
    )


@pytest.mark.parametrize("options", [{}, {"symmetry": False}, {"heavy_only": True}])
def test_an_aligner_gives_what_rmsd_and_align_give_for_its_reference(data, options):
    reference = read_sdf(data / "toluate.sdf")[0]
    aligner = velkor.Aligner(reference, **options)
    for probe in read_sdf(data / "toluate_probes.sdf"):
        try:
            expected = velkor.rmsd(probe, reference, **options)
        except ValueError as error:
            with pytest.raises(ValueError, match=re.escape(str(error))):
                aligner.rmsd(probe)
            continue
        assert aligner.rmsd(probe) == expected
        assert aligner.rmsd(probe, in_place=True) == velkor.rmsd(probe, reference, in_place=True, **options)
        moved, expected_moved = Chem.Mol(probe), Chem.Mol(probe)
        assert aligner.align(moved) == velkor.align(expected_moved, reference, **options)
        assert np.array_equal(positions(moved), positions(expected_moved))


def test_an_aligner_keeps_its_reference_alive(ibuprofen):
    aligner = velkor.Aligner(Chem.Mol(ibuprofen), heavy_only=True)
    assert aligner.rmsd(ibuprofen, prbId=3) == pytest.approx(
        velkor.rmsd(ibuprofen, ibuprofen, heavy_only=True, prbId=3), abs=1e-12
    )


def fresh_rmsd(reference, probe, refId=-1, prbId=-1, **options):
    """The RMS from an aligner of its own, which analyses the reference afresh."""
    return velkor.Aligner(reference, refId=refId, **options).rmsd(probe, prbId=prbId)


@pytest.mark.parametrize("options", [{}, {"symmetry": False}, {"heavy_only": True}])
def test_a_reference_passed_again_is_read_again_where_it_changed(ibuprofen, options):
    # rmsd and align reuse the last reference's analysis: what changed in
    # the reference since must count all the same.
    reference = Chem.RWMol(ibuprofen)
    probe = Chem.Mol(ibuprofen)
    for ref_id, probe_id in [(0, 1), (2, 1), (2, 3)]:
        assert velkor.rmsd(probe, reference, refId=ref_id, prbId=probe_id, **options) == pytest.approx(
            fresh_rmsd(reference, probe, refId=ref_id, prbId=probe_id, **options), abs=1e-12
        )
    # Coordinates moved in place.
    conformer = reference.GetConformer(2)
    for i in range(reference.GetNumAtoms()):
        p = conformer.GetAtomPosition(i)
        conformer.SetAtomPosition(i, (p.x * 1.1, p.y, p.z + 0.3 * i))
    assert velkor.rmsd(probe, reference, refId=2, prbId=3, **options) == pytest.approx(
        fresh_rmsd(reference, probe, refId=2, prbId=3, **options), abs=1e-12
    )
    # A missing conformer, then the reference as before.
    with pytest.raises(ValueError, match="no conformer with id 9"):
        velkor.rmsd(probe, reference, refId=9, **options)
    assert velkor.rmsd(probe, reference, refId=2, **options) == pytest.approx(
        fresh_rmsd(reference, probe, refId=2, **options), abs=1e-12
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
    before = velkor.rmsd(swapped, reference, refId=0, prbId=0, **options)
    for molecule in (reference, swapped):
        molecule.GetAtomWithIdx(first).SetAtomicNum(16)
    after = velkor.rmsd(swapped, reference, refId=0, prbId=0, **options)
    assert after == pytest.approx(fresh_rmsd(reference, swapped, refId=0, prbId=0, **options), abs=1e-12)
    if options.get("heavy_only"):
        assert before == pytest.approx(0.0, abs=1e-6) and after > 0.1


def test_a_reference_that_the_library_refuses_is_refused_again(data):
    refused = read_sdf(data / "ten_bonds.sdf")[0]
    for _ in range(2):
        with pytest.raises(velkor.Error, match="more than 9 bonds"):
            velkor.rmsd(refused, refused, heavy_only=True)


@pytest.mark.parametrize("options", [{}, {"heavy_only": True}, {"symmetry": False}])
def test_alternating_references_give_what_a_fresh_aligner_gives(data, ibuprofen, options):
    # Each new reference is analysed where the last one was: nothing of the
    # last may stay, also after a reference that the library refuses.
    references = [ibuprofen, embedded("CC(C)(C)c1ccc(O)cc1", 3), embedded("OC(=O)CC(=O)O", 3)]
    expected = [fresh_rmsd(m, m, prbId=2, **options) for m in references]
    refused = read_sdf(data / "ten_bonds.sdf")[0]
    for _ in range(2):
        for molecule, value in zip(references, expected):
            assert velkor.rmsd(molecule, molecule, prbId=2, **options) == value
        if not options.get("symmetry", True):
            continue
        with pytest.raises(velkor.Error, match="more than 9 bonds"):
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
        assert velkor.rmsd(probe, reference, **options) == fresh_rmsd(reference, probe, **options)
    # The same atoms with other bonds: analysed again.
    acid = Chem.RWMol(poses[0])
    oxygen = next(a for a in acid.GetAtoms() if a.GetSymbol() == "O" and a.GetTotalNumHs() == 0)
    acid.GetBondBetweenAtoms(oxygen.GetIdx(), oxygen.GetNeighbors()[0].GetIdx()).SetBondType(Chem.BondType.SINGLE)
    assert velkor.rmsd(poses[2], poses[1], **options) == fresh_rmsd(poses[1], poses[2], **options)
    assert velkor.rmsd(poses[1], acid, **options) == fresh_rmsd(acid, poses[1], **options)


def outcome(call):
    try:
        return call()
    except Exception as error:  # noqa: BLE001 - the outcome is what is compared
        return type(error), str(error)


@pytest.mark.parametrize(
    "probe_of, options",
    [
        (lambda m: m, {}),
        (lambda m: m, {"symmetry": False, "heavy_only": True, "refId": 3, "prbId": 1}),
        (lambda m: m, {"in_place": True, "symmetry": False}),
        (lambda m: m, {"max_symmetry_states": 10, "heavy_only": True}),
        (lambda m: m, {"prbId": 9}),
        (lambda m: Chem.RemoveHs(m), {}),
        (lambda m: Chem.RenumberAtoms(m, list(range(m.GetNumAtoms()))[::-1]), {"symmetry": False}),
    ],
)
@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_the_quick_call_path_gives_what_the_general_one_gives(ibuprofen, probe_of, options):
    # Two molecules by position and Python's own bools and ints take a
    # quicker path into rmsd and align than the same call by keyword.
    probe = probe_of(ibuprofen)
    assert outcome(lambda: velkor.rmsd(probe, ibuprofen, **options)) == outcome(
        lambda: velkor.rmsd(reference=ibuprofen, probe=probe, **options)
    )
    options = {k: v for k, v in options.items() if k != "in_place"}
    quick, general = Chem.Mol(probe), Chem.Mol(probe)
    assert outcome(lambda: velkor.align(quick, ibuprofen, **options)) == outcome(
        lambda: velkor.align(reference=ibuprofen, probe=general, **options)
    )
    assert all(
        np.array_equal(a.GetPositions(), b.GetPositions())
        for a, b in zip(quick.GetConformers(), general.GetConformers())
    )


def without_hydrogens(molecule):
    """Every hydrogen removed, also those that RemoveHs keeps for the stereo
    of a double bond."""
    parameters = Chem.RemoveHsParameters()
    parameters.removeDefiningBondStereo = True
    return Chem.RemoveHs(molecule, parameters)


def kabsch_rms(fixed, moving):
    """The least-squares RMS of two point sets, by numpy's SVD."""
    fixed = fixed - fixed.mean(axis=0)
    moving = moving - moving.mean(axis=0)
    u, s, vt = np.linalg.svd(moving.T @ fixed)
    s[-1] *= np.sign(np.linalg.det(u @ vt))
    return np.sqrt(max(0.0, ((fixed**2).sum() + (moving**2).sum() - 2.0 * s.sum()) / len(fixed)))


def brute_force_heavy_rms(probe, reference, in_place=False):
    """The lowest RMS over every automorphism of the reference's heavy-atom
    graph (elements and connections), the probe's heavy atoms matched by the
    same graph."""
    graph = element_graph(without_hydrogens(reference))
    heavy_reference = [a.GetIdx() for a in reference.GetAtoms() if a.GetAtomicNum() > 1]
    heavy_probe = [a.GetIdx() for a in probe.GetAtoms() if a.GetAtomicNum() > 1]
    onto = element_graph(without_hydrogens(probe)).GetSubstructMatch(graph)
    assert len(onto) == len(heavy_reference)
    fixed = positions(reference)[heavy_reference]
    moving = positions(probe)[heavy_probe]
    values = []
    for automorphism in graph.GetSubstructMatches(graph, uniquify=False, maxMatches=100000):
        matched = moving[[onto[k] for k in automorphism]]
        if in_place:
            values.append(np.sqrt(((matched - fixed) ** 2).sum(axis=1).mean()))
        else:
            values.append(kabsch_rms(fixed, matched))
    return min(values)


@pytest.fixture(scope="module")
def heavy_atom_groups(data):
    """Reference and probe conformers of molecules whose symmetric groups
    differ only by bond orders and hydrogens."""
    molecules = read_sdf(data / "heavy_atom_groups.sdf")
    return {m.GetProp("_Name"): m for m in molecules}


def renumbered(molecule, seed):
    order = list(range(molecule.GetNumAtoms()))
    np.random.default_rng(seed).shuffle(order)
    return Chem.RenumberAtoms(molecule, order)


def heavy_rms_of_every_mode(probe, reference, run_json, tmp_path, in_place):
    """velkor's heavy-atom RMS of the pair by each front end that gives one."""
    found = {"rmsd": velkor.rmsd(probe, reference, heavy_only=True, in_place=in_place)}
    found["Aligner"] = velkor.Aligner(reference, heavy_only=True).rmsd(probe, in_place=in_place)
    paths = []
    for molecule, role in ((reference, "reference"), (probe, "probe")):
        paths.append(tmp_path / ("%s.sdf" % role))
        with Chem.SDWriter(str(paths[-1])) as writer:
            writer.write(molecule)
    flags = ["--heavy-only"] + (["--in-place"] if in_place else [])
    found["command"] = [r["rmsd"] for r in run_json("rmsd", paths[0], paths[1], *flags)][0]
    if not in_place:
        found["align"] = velkor.align(Chem.Mol(probe), reference, heavy_only=True)
    return found


GROUPS = ["carboxylic acid", "sulfonamide", "nitro", "amidine", "guanidine", "tetrazole"]


@pytest.mark.parametrize("in_place", [False, True], ids=["superposed", "in place"])
@pytest.mark.parametrize("hydrogens", [True, False], ids=["with H", "without H"])
@pytest.mark.parametrize("probe_order", ["as written", "renumbered"])
@pytest.mark.parametrize("group", GROUPS)
def test_heavy_atom_rmsd_is_the_brute_force_over_the_heavy_atom_graph(
    heavy_atom_groups, run_json, tmp_path, group, probe_order, hydrogens, in_place
):
    # The two oxygens of an acid, the nitrogens of an amidine or guanidine
    # and the tetrazole's ring atoms are equivalent in the heavy-atom graph
    # whatever the hydrogens or bond orders say; the answer must not depend
    # on either molecule's atom order.
    reference = heavy_atom_groups[group + " reference"]
    probe = heavy_atom_groups[group + " probe"]
    if not hydrogens:
        reference, probe = without_hydrogens(reference), without_hydrogens(probe)
    if probe_order == "renumbered":
        probe = renumbered(probe, 5)
    expected = brute_force_heavy_rms(probe, reference, in_place=in_place)
    found = heavy_rms_of_every_mode(probe, reference, run_json, tmp_path, in_place)
    assert found == {mode: pytest.approx(expected, abs=1e-6) for mode in found}


def test_heavy_atom_rmsd_does_not_depend_on_the_reference_atom_order(heavy_atom_groups):
    for group in GROUPS:
        reference = heavy_atom_groups[group + " reference"]
        probe = heavy_atom_groups[group + " probe"]
        expected = brute_force_heavy_rms(probe, reference)
        for seed in (1, 2):
            assert velkor.rmsd(probe, renumbered(reference, seed), heavy_only=True) == pytest.approx(
                expected, abs=1e-6
            ), group


def test_the_conformer_matrix_compares_heavy_atoms_over_their_graph(heavy_atom_groups):
    for group in GROUPS:
        both = Chem.Mol(heavy_atom_groups[group + " reference"])
        probe = heavy_atom_groups[group + " probe"]
        both.AddConformer(Chem.Conformer(probe.GetConformer()), assignId=True)
        expected = brute_force_heavy_rms(probe, heavy_atom_groups[group + " reference"])
        assert velkor.rmsd_matrix(both, heavy_only=True)[0, 1] == pytest.approx(expected, abs=1e-6), group


@pytest.mark.parametrize("symmetry", [False, True])
def test_align_moves_its_first_argument_as_rdkits_align_mol(ibuprofen, symmetry):
    probe = Chem.Mol(ibuprofen, confId=3)
    reference = Chem.Mol(ibuprofen, confId=0)
    rdkit_probe, rdkit_reference = Chem.Mol(probe), Chem.Mol(reference)
    expected = rdMolAlign.AlignMol(rdkit_probe, rdkit_reference)
    found = velkor.align(probe, reference, symmetry=symmetry)
    assert np.array_equal(positions(reference), positions(rdkit_reference))
    assert not np.allclose(positions(probe), positions(Chem.Mol(ibuprofen, confId=3)), atol=0.1)
    if symmetry:
        assert found <= expected + 1e-9
    else:
        assert found == pytest.approx(expected, abs=1e-6)
        assert np.allclose(positions(probe), positions(rdkit_probe), atol=1e-6)
    # The keywords name the same roles.
    again = Chem.Mol(ibuprofen, confId=3)
    assert velkor.align(reference=reference, probe=again, symmetry=symmetry) == pytest.approx(found, abs=1e-12)
    assert np.allclose(positions(again), positions(probe), atol=1e-9)


@pytest.mark.parametrize(
    "smiles",
    ["C12C3C4C1C5C2C3C45", "C12C3C1C4C2C34", "C1CCCCC1", "C12C3C4C5C1C6C7C2C8C3C9C4C%10C5C6C%11C7C8C9C%10%11"],
    ids=["cubane", "prismane", "cyclohexane", "dodecahedrane"],
)
@pytest.mark.parametrize("heavy_only", [True, False])
def test_a_turned_renumbered_copy_of_a_highly_symmetric_conformer_is_at_zero(smiles, heavy_only):
    # The symmetric matching that undoes the renumbering is exact; bounds
    # of the search that round above it would settle for another one.
    molecule = embedded(smiles, 1, seed=3)
    for seed in range(6):
        rng = np.random.default_rng(seed)
        rotation, _ = np.linalg.qr(rng.normal(size=(3, 3)))
        rotation[:, 0] *= np.sign(np.linalg.det(rotation))
        copy = Chem.Mol(molecule)
        moved = positions(copy) @ rotation.T + rng.normal(size=3) * 3
        for i, p in enumerate(moved):
            copy.GetConformer().SetAtomPosition(i, p.tolist())
        for probe in (copy, renumbered(copy, seed)):
            assert velkor.rmsd(probe, molecule, heavy_only=heavy_only) == pytest.approx(0.0, abs=1e-6), seed


def test_coordinates_too_large_to_square_are_refused():
    molecule = embedded("CCCO", 1)
    conformer = molecule.GetConformer()
    for i in range(molecule.GetNumAtoms()):
        p = conformer.GetAtomPosition(i)
        conformer.SetAtomPosition(i, (p.x * 1e200, p.y, p.z))
    for call in (
        lambda: velkor.rmsd(Chem.Mol(molecule), molecule),
        lambda: velkor.rmsd(Chem.Mol(molecule), molecule, symmetry=False),
        lambda: velkor.rmsd(Chem.Mol(molecule), molecule, heavy_only=True),
    ):
        with pytest.raises(velkor.Error, match="not a finite number: the coordinates are too large"):
            call()


def pairs_rms(probe, reference, mapping, in_place=False):
    """The RMS over the given (probe atom, reference atom) pairs, by numpy."""
    moving = positions(probe)[[p for p, _ in mapping]]
    fixed = positions(reference)[[r for _, r in mapping]]
    if in_place:
        return np.sqrt(((moving - fixed) ** 2).sum(axis=1).mean())
    return kabsch_rms(fixed, moving)


@pytest.mark.parametrize("in_place", [False, True], ids=["superposed", "in place"])
@pytest.mark.parametrize("heavy_only", [True, False])
@pytest.mark.parametrize("group", GROUPS)
def test_the_mapping_is_the_best_match_between_the_molecules(heavy_atom_groups, group, heavy_only, in_place):
    reference = heavy_atom_groups[group + " reference"]
    probe = renumbered(heavy_atom_groups[group + " probe"], 3)
    rms, mapping = velkor.rmsd(probe, reference, heavy_only=heavy_only, in_place=in_place, return_mapping=True)
    assert rms == velkor.rmsd(probe, reference, heavy_only=heavy_only, in_place=in_place)
    compared = [a.GetIdx() for a in reference.GetAtoms() if not heavy_only or a.GetAtomicNum() > 1]
    assert sorted(r for _, r in mapping) == compared
    assert len({p for p, _ in mapping}) == len(mapping)
    # Elements and bonds kept: the pairs are an automorphism's.
    probe_of = {r: p for p, r in mapping}
    for r, p in probe_of.items():
        assert probe.GetAtomWithIdx(p).GetAtomicNum() == reference.GetAtomWithIdx(r).GetAtomicNum()
    for bond in reference.GetBonds():
        ends = (bond.GetBeginAtomIdx(), bond.GetEndAtomIdx())
        if all(end in probe_of for end in ends):
            assert probe.GetBondBetweenAtoms(probe_of[ends[0]], probe_of[ends[1]]) is not None
    assert pairs_rms(probe, reference, mapping, in_place) == pytest.approx(rms, abs=1e-6)
    if not in_place:
        moved = Chem.Mol(probe)
        assert velkor.align(moved, reference, heavy_only=heavy_only, return_mapping=True) == (
            pytest.approx(rms, abs=1e-9),
            mapping,
        )
        assert velkor.Aligner(reference, heavy_only=heavy_only).rmsd(probe, return_mapping=True)[1] == mapping


def test_the_mapping_without_symmetry_is_the_graph_match(heavy_atom_groups):
    reference = heavy_atom_groups["guanidine reference"]
    probe = renumbered(heavy_atom_groups["guanidine probe"], 4)
    rms, mapping = velkor.rmsd(probe, reference, symmetry=False, return_mapping=True)
    assert rms == pytest.approx(velkor.rmsd(probe, reference, symmetry=False), abs=1e-12)
    assert pairs_rms(probe, reference, mapping) == pytest.approx(rms, abs=1e-6)


def common_substructure_rms(probe, reference, in_place):
    """RDKit's FMCS on elements and connections of the heavy atoms, then the
    lowest RMS over every placement of it in the probe."""
    fixed_graph = element_graph(without_hydrogens(reference))
    moving_graph = element_graph(without_hydrogens(probe))
    common = rdFMCS.FindMCS(
        [fixed_graph, moving_graph],
        atomCompare=rdFMCS.AtomCompare.CompareElements,
        bondCompare=rdFMCS.BondCompare.CompareAny,
        ringMatchesRingOnly=False,
        completeRingsOnly=False,
        timeout=60,
    )
    query = Chem.MolFromSmarts(common.smartsString)
    fixed = positions(reference)[[a.GetIdx() for a in reference.GetAtoms() if a.GetAtomicNum() > 1]]
    moving = positions(probe)[[a.GetIdx() for a in probe.GetAtoms() if a.GetAtomicNum() > 1]]
    best = np.inf
    for r in fixed_graph.GetSubstructMatches(query):
        for p in moving_graph.GetSubstructMatches(query, uniquify=False, maxMatches=100000):
            if in_place:
                best = min(best, np.sqrt(((fixed[list(r)] - moving[list(p)]) ** 2).sum(axis=1).mean()))
            else:
                best = min(best, kabsch_rms(fixed[list(r)], moving[list(p)]))
    return common.numAtoms, best


@pytest.mark.parametrize("in_place", [False, True], ids=["superposed", "in place"])
def test_a_crystal_ligand_with_missing_atoms_is_compared_over_the_common_substructure(
    data, run_json, velkor_command, in_place
):
    # The 1C9 ligand of PDB 4i23 (22 heavy atoms resolved) against a docked
    # pose of the whole ligand (33).
    crystal, pose = data / "1c9_crystal_4i23.pdb", data / "1c9_docked_3w2p.pdb"

    def read(path):
        return Chem.MolFromPDBFile(str(path), removeHs=False, sanitize=False)

    atoms, expected = common_substructure_rms(read(pose), read(crystal), in_place)
    assert atoms == 22
    flags = ["--heavy-only", "--mcs", "--mapping"] + (["--in-place"] if in_place else [])
    [shown] = run_json("rmsd", crystal, pose, *flags)
    assert shown["atoms"] == atoms
    assert shown["rmsd"] == pytest.approx(expected, abs=1e-6)
    mapping = [(p - 1, r - 1) for p, r in shown["mapping"]]
    assert pairs_rms(read(pose), read(crystal), mapping, in_place) == pytest.approx(expected, abs=1e-6)
    text = subprocess.run([velkor_command, "rmsd", crystal, pose, *flags[:2]], capture_output=True, text=True)
    assert text.returncode == 0 and text.stdout.endswith("(over 22 common atoms)\n"), text
    refused = subprocess.run([velkor_command, "rmsd", crystal, pose, "--heavy-only"], capture_output=True, text=True)
    assert refused.returncode != 0 and "33 heavy atoms against 22" in refused.stderr


def numpy_kabsch_rms(reference, moving):
    """Least-squares superposition RMS by SVD, any number of points."""
    r = reference - reference.mean(axis=0)
    m = moving - moving.mean(axis=0)
    u, _, vt = np.linalg.svd(m.T @ r)
    d = np.sign(np.linalg.det(u @ vt))
    rotation = u @ np.diag([1.0, 1.0, d]) @ vt
    return float(np.sqrt(((m @ rotation - r) ** 2).sum(axis=1).mean()))


# Fewer than three compared atoms: one heavy atom (methane, water), two
# (ethane), or a molecule of two atoms compared with its hydrogens.
@pytest.mark.parametrize(
    "smiles, heavy_only", [("C", True), ("O", True), ("CC", True), ("[H][H]", False), ("[H]Cl", False)]
)
def test_one_or_two_compared_atoms_are_fitted_in_every_front_end(tmp_path, velkor_command, smiles, heavy_only):
    written = embedded(smiles, 1)
    Chem.MolToMolFile(written, str(tmp_path / "reference.sdf"))
    rng = np.random.default_rng(4)
    moved = positions(written) * 1.1 + rng.normal(scale=0.05, size=(written.GetNumAtoms(), 3)) + [2.0, -1.0, 0.5]
    for k, p in enumerate(moved):
        written.GetConformer().SetAtomPosition(k, p.tolist())
    Chem.MolToMolFile(written, str(tmp_path / "probe.sdf"))
    reference, probe = (read_sdf(tmp_path / name)[0] for name in ("reference.sdf", "probe.sdf"))
    compared = [a.GetIdx() for a in reference.GetAtoms() if a.GetAtomicNum() > 1 or not heavy_only]
    fixed, moving = positions(reference)[compared], positions(probe)[compared]
    best = numpy_kabsch_rms(fixed, moving)
    one_element = len({reference.GetAtomWithIdx(i).GetAtomicNum() for i in compared}) == 1
    pairings = [moving, moving[::-1]] if one_element else [moving]
    in_place = min(float(np.sqrt(((fixed - m) ** 2).sum(axis=1).mean())) for m in pairings)

    flags = ["--heavy-only"] if heavy_only else []
    for extra, expected in (([], best), (["--in-place"], in_place)):
        done = subprocess.run(
            [
                velkor_command,
                "rmsd",
                str(tmp_path / "reference.sdf"),
                str(tmp_path / "probe.sdf"),
                *flags,
                *extra,
                "--json",
            ],
            capture_output=True,
            text=True,
        )
        assert done.returncode == 0, done.stderr
        assert json.loads(done.stdout)["rmsd"] == pytest.approx(expected, abs=1e-9)
    options = {"heavy_only": heavy_only}
    assert velkor.rmsd(probe, reference, **options) == pytest.approx(best, abs=1e-9)
    assert velkor.rmsd(probe, reference, in_place=True, **options) == pytest.approx(in_place, abs=1e-12)
    aligner = velkor.Aligner(reference, **options)
    assert aligner.rmsd(probe) == pytest.approx(best, abs=1e-9)
    assert aligner.rmsd(probe, in_place=True) == pytest.approx(in_place, abs=1e-12)
    assert velkor.align(probe, reference, **options) == pytest.approx(best, abs=1e-9)
    # align moved the probe by a transform that achieves the value.
    assert velkor.rmsd(probe, reference, in_place=True, symmetry=False, **options) == pytest.approx(best, abs=1e-9)
