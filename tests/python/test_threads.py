"""The alignment calls and torsions() under another thread that changes the
molecules they read: no crash, and every error says what is wrong."""
import math
import re
import signal
import subprocess
import sys
import threading
import time

import numpy as np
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


def test_ctrl_c_ends_a_long_rmsd_matrix(tmp_path):
    # With its hydrogens a long chain takes seconds per row of pairs; the
    # call is ended between rows with KeyboardInterrupt.
    script = tmp_path / "matrix.py"
    script.write_text(
        "import sys, time\n"
        "from rdkit import Chem\n"
        "from rdkit.Chem import AllChem\n"
        "import velkor\n"
        "chain = Chem.AddHs(Chem.MolFromSmiles('C' * 24 + 'C(=O)OC'))\n"
        "AllChem.EmbedMultipleConfs(chain, 30, randomSeed=1)\n"
        "print('started', flush=True)\n"
        "start = time.perf_counter()\n"
        "try:\n"
        "    velkor.rmsd_matrix(chain, threads=1)\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted after %.1f s' % (time.perf_counter() - start), flush=True)\n"
        "    sys.exit(3)\n"
    )
    process = subprocess.Popen([sys.executable, str(script)], stdout=subprocess.PIPE, text=True)
    assert process.stdout.readline() == "started\n"
    time.sleep(1.0)
    process.send_signal(signal.SIGINT)
    out, _ = process.communicate(timeout=60)
    assert process.returncode == 3, out
    assert float(out.split()[2]) < 10.0


def chain_structure(positions):
    structure = velkor.ConformerStructure()
    for i, p in enumerate(positions, start=1):
        structure.AddAtom(i, 6, p)
        if i > 1:
            structure.AddBond(i - 1, i)
    return structure


@pytest.mark.parametrize("aligner, atoms", [(velkor.CKabschFit, 3000), (velkor.CAlignRmsSymmetry, 200)])
def test_a_superposition_of_structures_changed_by_another_thread_is_consistent(aligner, atoms):
    rng = np.random.default_rng(2)
    reference = rng.normal(size=(atoms, 3)) * 10.0
    references = [chain_structure(reference), chain_structure(reference[:5])]
    fit = aligner()
    fit.SetReference(references[0])
    moving = chain_structure(reference + 0.1)
    stop = threading.Event()

    def change():
        # New atoms move the structure's atom list; another reference replaces
        # the one the aligner keeps.
        k = 0
        while not stop.is_set():
            k += 1
            moving.AddAtom(10**6 + k, 6, (0.0, 0.0, float(k)))
            fit.SetReference(references[k % 2])

    changer = threading.Thread(target=change)
    changer.start()
    try:
        for _ in range(3000):
            rms, _, _ = fit.Align(moving)
            assert math.isfinite(rms)
            assert math.isfinite(fit.CalculateDifference(moving))
    finally:
        stop.set()
        changer.join()
