"""velkor.search with a fixed core (core=, template=) and with every
stereoisomer (enumerate_stereo=True), checked with RDKit and numpy."""
import numpy as np
import pytest
from rdkit import Chem

import velkor
from conftest import embedded

SERIES_CORE = "c1ccc(Nc2ncccn2)cc1"


@pytest.fixture(scope="module")
def template(data):
    return Chem.MolFromMolFile(str(data / "core_template.sdf"), removeHs=False)


def core_deviation(template, molecule, conformer_id, smarts):
    """The largest distance of a core atom from the template's, over the
    closest mapping, without superposition."""
    core = Chem.MolFromSmarts(smarts)
    reference = template.GetConformer().GetPositions()[list(template.GetSubstructMatch(core))]
    positions = molecule.GetConformer(conformer_id).GetPositions()
    return min(
        float(np.linalg.norm(positions[list(match)] - reference, axis=1).max())
        for match in molecule.GetSubstructMatches(core, uniquify=False)
    )


# The core is the largest common substructure unless a SMARTS is given.
@pytest.mark.parametrize(
    "method, options, held",
    [
        ("random", {"conformers": 20}, SERIES_CORE),
        ("systematic", {}, SERIES_CORE),
        ("mc", {"conformers": 10, "steps_per_jump": 10, "core": "c1ncccn1"}, "c1ncccn1"),
    ],
)
def test_every_conformer_keeps_the_core_on_the_template(template, method, options, held):
    molecule = embedded("COc1ccc(Nc2nccc(n2)CCCO)cc1", 1)
    ensemble = velkor.search(molecule, method, template=template, **options)
    assert ensemble.GetNumConformers() > 1
    for conformer in ensemble.GetConformers():
        assert core_deviation(template, ensemble, conformer.GetId(), held) < 0.01


def test_core_errors_are_the_modules_errors(template):
    molecule = embedded("CCCCC(=O)N", 1)
    with pytest.raises(velkor.Error, match="shares no core with the template"):
        velkor.search(molecule, "random", template=template, conformers=5)
    with pytest.raises(velkor.Error, match="does not match it"):
        velkor.search(molecule, "random", core="c1ccccc1", conformers=5)
    flat = Chem.MolFromSmiles("c1ccc(Nc2ncccn2)cc1")
    with pytest.raises(ValueError, match="template has no 3D coordinates"):
        velkor.search(molecule, "random", template=flat)
    with pytest.raises(ValueError, match="not a SMARTS pattern"):
        velkor.search(molecule, "random", core="c1cc(")


def test_enumerate_stereo_gives_one_ensemble_per_stereoisomer():
    molecule = embedded("CC(O)C(Cl)C=CC", 1)
    ensembles = velkor.search(molecule, "random", conformers=10, enumerate_stereo=True)
    tags = [e.GetProp("velkor_stereoisomer") for e in ensembles]
    assert len(set(tags)) == 8
    for ensemble, tag in zip(ensembles, tags):
        for conformer in ensemble.GetConformers():
            copy = Chem.Mol(ensemble, confId=conformer.GetId())
            Chem.AssignStereochemistryFrom3D(copy)
            assert Chem.MolToSmiles(Chem.RemoveHs(copy)) == tag
    # A list of molecules gives a list per molecule; a given centre, one.
    given = embedded("C[C@H](O)CCc1ccccc1", 1)
    lists = velkor.search([molecule, given], "random", conformers=5, enumerate_stereo=True, max_stereoisomers=2)
    assert [len(group) for group in lists] == [2, 1]
    assert lists[1][0].GetProp("velkor_stereoisomer") == "C[C@H](O)CCc1ccccc1"


def test_unspecified_stereo_is_warned_of():
    molecule = embedded("CC(O)CCc1ccccc1", 1)
    with pytest.warns(RuntimeWarning, match="stereo not given for atom 2: .*enumerate_stereo=True"):
        velkor.search(molecule, "random", conformers=5)
