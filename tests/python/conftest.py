import json
import os
import pathlib
import subprocess

import pytest
from rdkit import Chem
from rdkit.Chem import AllChem


@pytest.fixture(scope="session")
def data():
    """The folder of test molecules."""
    return pathlib.Path(os.environ.get("VELKOR_TEST_DATA", pathlib.Path(__file__).parents[1] / "data"))


@pytest.fixture(scope="session")
def velkor_command():
    """The built velkor program, for comparisons with the module."""
    return os.environ["VELKOR_COMMAND"]


@pytest.fixture(scope="session")
def run_json(velkor_command):
    """Runs the velkor program with --json; one parsed object per output line."""

    def run(*args):
        done = subprocess.run([velkor_command, *map(str, args), "--json"], capture_output=True, text=True)
        return [json.loads(line) for line in done.stdout.splitlines()]

    return run


def read_sdf(path):
    return [m for m in Chem.SDMolSupplier(str(path), removeHs=False)]


def embedded(smiles, conformers, seed=7):
    """The molecule with hydrogens and `conformers` ETKDG conformers."""
    molecule = Chem.AddHs(Chem.MolFromSmiles(smiles))
    ids = AllChem.EmbedMultipleConfs(molecule, conformers, randomSeed=seed)
    assert len(ids) == conformers
    return molecule
