import pytest

import velkor
from conftest import read_sdf


@pytest.mark.parametrize(
    "options",
    [
        {},
        {"rings": True},
        {"double_bonds": True},
        {"terminal_hydrogens": True},
        {"rings": True, "double_bonds": True, "terminal_hydrogens": True},
    ],
)
def test_torsions_are_those_of_the_command_with_rdkit_indices(data, run_json, options):
    flags = ["--" + name.replace("_", "-") for name in options]
    expected = run_json("torsions", data / "molecules.sdf", *flags)
    molecules = read_sdf(data / "molecules.sdf")
    assert len(expected) == len(molecules)
    for molecule, shown in zip(molecules, expected):
        found = velkor.torsions(molecule, **options)
        assert found == [tuple(a - 1 for a in t["atoms"]) for t in shown["torsions"]]
        for torsion in found:
            assert molecule.GetBondBetweenAtoms(torsion[1], torsion[2]) is not None


def test_torsions_of_another_conformer_are_the_same_bonds(data):
    molecule = read_sdf(data / "molecules.sdf")[0]
    from rdkit import Chem

    molecule.AddConformer(Chem.Conformer(molecule.GetConformer()), assignId=True)
    assert velkor.torsions(molecule, conf_id=1) == velkor.torsions(molecule)
