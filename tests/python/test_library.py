"""The library's own classes from Python: structures, searches with a
Python client, properties, and the superpositions."""
import math

import numpy as np
import pytest

import velkor
from conftest import embedded


def structure_with_torsions(smiles, seed=1):
    structure = velkor.ConformerStructure.FromMolecule(embedded(smiles, 1, seed=seed))
    velkor.CFindTorsions().FindTorsions(structure)
    return structure


def bonded_distances(structure):
    positions = structure.positions
    index = {atom_id: i for i, atom_id in enumerate(structure.atom_ids)}
    return np.array([np.linalg.norm(positions[index[a]] - positions[index[b]]) for _, a, b, _, _ in structure.bonds])


class RecordingClient(velkor.ConformerClient):
    """Keeps every conformer; energies from a function of the positions."""

    def __init__(self, stop_after=None):
        super().__init__()
        self.conformers = []
        self.energies = []
        self.progress = []
        self.messages = []
        self.energy_calls = 0
        self.stop_after = stop_after

    def CalculateEnergy(self, structure):
        self.energy_calls += 1
        return float(np.linalg.norm(structure.positions - structure.positions.mean(axis=0), axis=1).sum())

    def AddConformer(self, structure, energy, flags):
        assert flags == 0
        self.conformers.append(structure)
        self.energies.append(energy)

    def StopRequested(self):
        return self.stop_after is not None and len(self.conformers) >= self.stop_after

    def UpdateProgress(self, done, total):
        self.progress.append((done, total))

    def ReportMessage(self, text):
        self.messages.append(text)


def run(search, structure, client, **properties):
    for name, value in properties.items():
        search.GetProperties()[name] = value
    search.SetClient(client)
    search.SetReferenceStructure(structure)
    search.Search()
    return client


@pytest.mark.parametrize(
    "search, properties, expected",
    [
        (velkor.CSearchRandomSampling, {"number of conformers": 12, "random seed": 4}, 12),
        (velkor.CSearchBoltzmannJump, {"number of conformers": 5, "perturbations per jump": 3, "random seed": 4}, 5),
        # Three torsions, each on a 120 degree grid, no screening: 27.
        (velkor.CSearchSystematic, {}, 27),
    ],
)
def test_a_python_client_receives_every_conformer(search, properties, expected):
    structure = structure_with_torsions("CCCCCO")
    assert len(structure.torsions) == 3
    for torsion in structure.torsions:
        structure.SetTorsionGrid(torsion[0], 0.0, 360.0, 120.0)
    client = run(search(), structure, RecordingClient(), **properties)
    assert len(client.conformers) == expected
    reference_lengths = bonded_distances(structure)
    angles = set()
    for conformer in client.conformers:
        assert conformer.IsConformer(structure)
        # Turned about its bonds only.
        assert np.allclose(bonded_distances(conformer), reference_lengths, atol=1e-9)
        conformer.CalculateTorsionAngles()
        angles.add(tuple(round(conformer.TorsionAngle(t[0]), 3) for t in conformer.torsions))
    assert len(angles) > 1
    assert client.progress[-1][0] == client.progress[-1][1]
    if search is velkor.CSearchBoltzmannJump:
        # Its energies come from the client.
        assert client.energy_calls > expected
        for conformer, energy in zip(client.conformers, client.energies):
            assert energy == pytest.approx(RecordingClient().CalculateEnergy(conformer))


def test_the_client_stops_a_search():
    client = run(
        velkor.CSearchRandomSampling(),
        structure_with_torsions("CCCCCO"),
        RecordingClient(stop_after=4),
        **{"number of conformers": 50},
    )
    assert len(client.conformers) == 4


def test_an_exception_in_the_client_reaches_the_caller_unchanged():
    class Failing(velkor.ConformerClient):
        def AddConformer(self, structure, energy, flags):
            raise KeyError("from the client")

    with pytest.raises(KeyError, match="from the client"):
        run(velkor.CSearchRandomSampling(), structure_with_torsions("CCCCO"), Failing())


def test_optimised_structures_from_the_client_are_where_the_next_conformer_starts():
    # Under "perturb from" optimized each conformer starts from the one the
    # client handed back: a client that hands back the reference every time
    # gives the conformers of "perturb from" reference with the same seed.
    structure = structure_with_torsions("CCCCCO")

    class HandsBackReference(RecordingClient):
        def AddConformer(self, conformer, energy, flags):
            super().AddConformer(conformer, energy, flags)
            return structure

    def conformers(client, perturb_label):
        search = velkor.CSearchRandomSampling()
        labels = search.GetProperties().EnumValues(velkor.CSearchRandomSampling.PropPerturb)
        value = next(v for v, label in labels.items() if label == perturb_label)
        settings = {"number of conformers": 10, "perturb from": value, "torsion angle window": 60.0, "random seed": 2}
        return [c.positions for c in run(search, structure, client, **settings).conformers]

    from_reference = conformers(RecordingClient(), "perturb reference")
    from_handed_back = conformers(HandsBackReference(), "perturb optimized conformer")
    from_previous = conformers(RecordingClient(), "perturb unoptimized conformer")
    assert all(np.allclose(a, b, atol=1e-9) for a, b in zip(from_reference, from_handed_back))
    assert not all(np.allclose(a, b, atol=1e-6) for a, b in zip(from_reference, from_previous))


PROPERTY_CASES = [
    ("number of conformers", 1.5, TypeError, "takes an integer"),
    ("torsion angle window", "wide", TypeError, "takes a number"),
    ("perturb from", 99, ValueError, "EnumValues"),
    ("no such setting", 1, velkor.Error, 'Unknown property "no such setting"'),
]


@pytest.mark.parametrize("name, value, error, message", PROPERTY_CASES)
def test_properties_refuse_values_of_another_kind(name, value, error, message):
    properties = velkor.CSearchRandomSampling().GetProperties()
    with pytest.raises(error, match=message):
        properties[name] = value


def test_properties_are_the_searchs_own_settings():
    search = velkor.CSearchBoltzmannJump()
    properties = search.GetProperties()
    assert list(properties) == [
        "number of conformers",
        "adjust torsion angle window",
        "torsion angle window",
        "torsion angle window acceptance rate",
        "perturbations per jump",
        "temperature",
        "random seed",
    ]
    properties[velkor.CSearchBoltzmannJump.PropTemperature] = 300
    assert search.GetProperties()["temperature"] == 300.0
    assert isinstance(properties["adjust torsion angle window"], bool)
    del search
    # The view keeps its search alive.
    assert properties["temperature"] == 300.0


def test_structures_refuse_what_the_library_refuses():
    structure = velkor.ConformerStructure()
    structure.AddAtom(1, 6, (0.0, 0.0, 0.0))
    with pytest.raises(velkor.Error, match="Atom id 1 is already in use."):
        structure.AddAtom(1, 6, (1.0, 0.0, 0.0))
    with pytest.raises(velkor.Error, match="not in the structure"):
        structure.AddBond(1, 2)
    with pytest.raises(ValueError, match="three numbers"):
        structure.AddAtom(2, 6, (1.0, 0.0))
    with pytest.raises(ValueError, match=r"shape \(1, 3\)"):
        structure.positions = np.zeros((2, 3))


def test_a_structure_from_a_molecule_takes_rdkit_indices_plus_one_and_gives_positions_back():
    molecule = embedded("CCO", 2)
    structure = velkor.ConformerStructure.FromMolecule(molecule, conf_id=1)
    assert structure.atom_ids == [i + 1 for i in range(molecule.GetNumAtoms())]
    assert structure.atomic_numbers == [a.GetAtomicNum() for a in molecule.GetAtoms()]
    assert np.array_equal(structure.positions, molecule.GetConformer(1).GetPositions())
    heavy = velkor.ConformerStructure.FromMolecule(molecule, heavy_only=True)
    assert heavy.atom_ids == [1, 2, 3]
    structure.positions = structure.positions + 1.0
    structure.CopyPositionsTo(molecule, conf_id=0)
    assert np.allclose(molecule.GetConformer(0).GetPositions(), molecule.GetConformer(1).GetPositions() + 1.0)


def numpy_kabsch(reference, moving):
    """RMS after the best superposition, by SVD."""
    r = reference - reference.mean(axis=0)
    m = moving - moving.mean(axis=0)
    u, s, vt = np.linalg.svd(m.T @ r)
    d = np.sign(np.linalg.det(u @ vt))
    e = (r**2).sum() + (m**2).sum() - 2 * (s[0] + s[1] + d * s[2])
    return math.sqrt(max(e, 0.0) / len(reference))


def structure_at(positions):
    """A chain of carbons at these positions."""
    structure = velkor.ConformerStructure()
    for i, p in enumerate(positions, start=1):
        structure.AddAtom(i, 6, p)
        if i > 1:
            structure.AddBond(i - 1, i)
    return structure


@pytest.mark.parametrize("aligner", [velkor.CKabschFit, velkor.CAlignRmsSymmetry])
def test_superpositions_agree_with_numpy_and_map_the_structure_onto_the_reference(aligner):
    rng = np.random.default_rng(5)
    reference = rng.normal(size=(9, 3)) * 2.0
    angle = 0.7
    rotation = np.array([[math.cos(angle), -math.sin(angle), 0], [math.sin(angle), math.cos(angle), 0], [0, 0, 1]])
    moving = reference @ rotation.T + [4.0, -2.0, 1.0] + rng.normal(scale=0.05, size=(9, 3))
    fit = aligner()
    fit.SetReference(structure_at(reference))
    rms, u, t = fit.Align(structure_at(moving))
    assert rms == pytest.approx(numpy_kabsch(reference, moving), abs=1e-9)
    moved = structure_at(moving)
    moved.Transform(u, t)
    assert np.allclose(moved.positions, (moving + t) @ u.T)
    assert math.sqrt(((moved.positions - reference) ** 2).sum(axis=1).mean()) == pytest.approx(rms, abs=1e-9)


def test_the_kabsch_accumulator_gives_the_fit_of_its_pairs():
    rng = np.random.default_rng(8)
    reference = rng.normal(size=(7, 3))
    moving = reference[:, ::-1] + rng.normal(scale=0.1, size=(7, 3))
    first, second = velkor.CKabschFit(), velkor.CKabschFit()
    for r, m in zip(reference[:4], moving[:4]):
        first.SumAtomAlign(r, m)
    for r, m in zip(reference[4:], moving[4:]):
        second.SumAtomAlign(r, m)
    first += second
    rms, _, _ = first.Calculate()
    assert rms == pytest.approx(numpy_kabsch(reference, moving), abs=1e-9)


def test_the_symmetry_cap_is_the_callers_to_lift():
    neopentane = velkor.ConformerStructure.FromMolecule(embedded("CC(C)(C)C", 1))
    capped = velkor.CAlignRmsSymmetry()
    capped.SetReference(neopentane)
    with pytest.warns(RuntimeWarning), pytest.raises(velkor.Error, match="Maximum number of symmetry mappings"):
        capped.Align(neopentane)
    for configure in (lambda a: a.SetMaxSearchStates(0), lambda a: a.SetFactorTerminalAtoms(True)):
        aligner = velkor.CAlignRmsSymmetry()
        configure(aligner)
        aligner.SetReference(neopentane)
        assert aligner.Align(neopentane)[0] == pytest.approx(0.0, abs=1e-6)


def test_the_defaults_of_a_client_give_energies_of_0_and_ignore_the_rest():
    class EnergyOnly(velkor.ConformerClient):
        def CalculateEnergy(self, structure):
            return 5.0

    structure = structure_with_torsions("CCCC")
    before = structure.positions
    for client, energy in [(velkor.ConformerClient(), 0.0), (EnergyOnly(), 5.0)]:
        assert client.CalculateEnergy(structure) == energy
        # Nothing optimised, and 0 whatever CalculateEnergy gives.
        assert client.OptimizeStructure(structure) == 0.0
        assert np.array_equal(structure.positions, before)
        assert client.AddConformer(structure, None, 0) is None
        assert client.StopRequested() is False
        assert client.UpdateProgress(1, 2) is None and client.ReportMessage("text") is None
