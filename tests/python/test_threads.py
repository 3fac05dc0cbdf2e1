"""The alignment calls and torsions() under another thread that changes the
molecules they read: no crash, and every error says what is wrong."""
import re
import threading

import pytest
from rdkit import Chem

import velkor
from conftest import embedded

ESTER = "CCCCCCCCC(=O)OCCCC"


def churn(molecule, stop):
    """Changes the molecule's conformers and atoms until told to stop."""
    template = Chem.Mol(molecule)
    editable = Chem.RWMol(molecule)
    while not stop.is_set():
        molecule.RemoveAllConformers()
        for conformer in template.GetConformers():
            molecule.AddConformer(Chem.Conformer(conformer), assignId=True)
        editable.AddAtom(Chem.Atom(6))
        editable.RemoveAtom(editable.GetNumAtoms() - 1)


CALLS = {
    "rmsd": lambda probe, reference: velkor.rmsd(probe, reference),
    "rmsd heavy_only": lambda probe, reference: velkor.rmsd(probe, reference, heavy_only=True),
    "align": lambda probe, reference: velkor.align(probe, reference),
    "Aligner": lambda probe, reference: velkor.Aligner(reference).rmsd(probe),
    "rmsd_matrix": lambda probe, reference: velkor.rmsd_matrix(reference),
    "torsions": lambda probe, reference: velkor.torsions(reference),
}


@pytest.mark.parametrize("name", sorted(CALLS))
def test_a_call_on_a_molecule_changed_by_another_thread_is_consistent(name):
    reference = embedded(ESTER, 12)
    probe = embedded(ESTER, 2, seed=3)
    stop = threading.Event()
    changers = [threading.Thread(target=churn, args=(m, stop)) for m in (reference, probe)]
    for changer in changers:
        changer.start()
    errors = []
    try:
        for _ in range(3000):
            try:
                CALLS[name](probe, reference)
            except (ValueError, velkor.Error) as error:
                errors.append(str(error))
    finally:
        stop.set()
        for changer in changers:
            changer.join()
    # Between two changes a molecule may have no conformers: that is the one
    # thing a call may be told.
    assert all(re.search("no conformers?|no coordinates", message) for message in errors), set(errors)
