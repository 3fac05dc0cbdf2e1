"""velkor.search on molecules as users hand them in: without hydrogens,
without a conformer, with properties of their own, or with atoms MMFF94
cannot type."""
import numpy as np
import pytest
from rdkit import Chem
from rdkit.Chem import AllChem

import velkor


def rdkit_embedded(smiles):
    """RDKit's embedding with every hydrogen, seed 42: what search does with
    a molecule that has no conformer."""
    molecule = Chem.AddHs(Chem.MolFromSmiles(smiles))
    parameters = AllChem.ETKDGv3()
    parameters.randomSeed = 42
    assert AllChem.EmbedMolecule(molecule, parameters) == 0
    return molecule


def energies(ensemble):
    return [c.GetDoubleProp("velkor_energy") for c in ensemble.GetConformers()]


def elements(molecule):
    return [a.GetSymbol() for a in molecule.GetAtoms()]


SEARCH = dict(method="random", conformers=6, seed=2)


def without_hydrogens_in_3d():
    return Chem.RemoveHs(rdkit_embedded("CCCCO"))


# (what, the molecule as handed in, the same prepared by RDKit beforehand)
PREPARED = [
    ("no conformer", lambda: Chem.MolFromSmiles("CCCCO"), lambda: rdkit_embedded("CCCCO")),
    ("3D without hydrogens", without_hydrogens_in_3d, lambda: Chem.AddHs(without_hydrogens_in_3d(), addCoords=True)),
]


@pytest.mark.parametrize("given, prepared", [c[1:] for c in PREPARED], ids=[c[0] for c in PREPARED])
def test_a_molecule_searched_by_default_equals_it_prepared_by_rdkit_beforehand(given, prepared):
    found = velkor.search(given(), **SEARCH)
    expected = velkor.search(prepared(), **SEARCH)
    assert elements(found) == elements(expected)
    assert found.GetNumConformers() == expected.GetNumConformers()
    np.testing.assert_allclose(energies(found), energies(expected), atol=1e-6)


def test_add_hydrogens_false_searches_the_molecule_as_given():
    heavy = without_hydrogens_in_3d()
    with pytest.warns(RuntimeWarning, match="hydrogens are not in the file"):
        ensemble = velkor.search(heavy, add_hydrogens=False, **SEARCH)
    assert elements(ensemble) == elements(heavy)


def test_the_ensemble_keeps_the_molecules_properties():
    molecule = rdkit_embedded("CCCCO")
    molecule.SetProp("_Name", "butanol")
    molecule.SetProp("supplier", "ACME 123")
    molecule.SetIntProp("batch", 7)
    ensemble = velkor.search(molecule, **SEARCH)
    assert ensemble.GetProp("_Name") == "butanol"
    assert ensemble.GetProp("supplier") == "ACME 123"
    assert ensemble.GetIntProp("batch") == 7


def test_a_molecule_mmff94_cannot_type_is_searched_with_uff():
    dative = Chem.MolFromSmiles("N->[Pt](<-N)(Cl)Cl")
    with pytest.warns(RuntimeWarning, match=r"MMFF94 has no parameters for atom 2 \(Pt\); searched with UFF$"):
        ensemble = velkor.search(dative)
    assert ensemble.GetProp("velkor_forcefield") == "UFF"
    assert all(c.GetProp("velkor_forcefield") == "UFF" for c in ensemble.GetConformers())


def test_force_field_uff_gives_rdkits_uff_energies():
    ensemble = velkor.search(rdkit_embedded("CCCCO"), force_field="uff", **SEARCH)
    assert ensemble.GetProp("velkor_forcefield") == "UFF"
    for conformer in ensemble.GetConformers():
        field = AllChem.UFFGetMoleculeForceField(ensemble, vdwThresh=100.0, confId=conformer.GetId())
        assert field.CalcEnergy() == pytest.approx(conformer.GetDoubleProp("velkor_energy"), abs=1e-6)
