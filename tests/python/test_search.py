import signal
import subprocess
import sys
import threading

import numpy as np
import pytest
from rdkit import Chem
from rdkit.Chem import AllChem

import velkor
from conftest import embedded, read_sdf


@pytest.fixture(scope="module")
def ester(tmp_path_factory):
    """Methyl hexanoate as the command reads it from a file."""
    path = tmp_path_factory.mktemp("search") / "ester.sdf"
    molecule = embedded("CCCCCC(=O)OC", 1, seed=3)
    molecule.SetProp("_Name", "methyl hexanoate")
    with Chem.SDWriter(str(path)) as writer:
        writer.write(molecule)
    return path, read_sdf(path)[0]


def mmff_energy(molecule, conformer_id):
    properties = AllChem.MMFFGetMoleculeProperties(molecule)
    return AllChem.MMFFGetMoleculeForceField(molecule, properties, confId=conformer_id).CalcEnergy()


@pytest.mark.parametrize(
    "method, options",
    [
        ("random", {"conformers": 40, "seed": 5}),
        ("mc", {"conformers": 20, "steps_per_jump": 10, "seed": 9}),
        ("systematic", {"step": 120.0, "max_conformers": 15}),
        ("random", {"conformers": 30, "no_minimize": True, "energy_window": 4.0, "rmsd": 0.3}),
        ("auto", {"conformers": 30, "seed": 3}),
        ("mc", {"conformers": 15, "minimize": "all", "rigid_rings": True}),
        ("random", {"conformers": 20, "seed": 5, "dielectric": "distance", "dielectric_constant": 4.0}),
        ("systematic", {"step": 120.0, "force_field": "MMFF94s", "force_field_engine": "RDKit"}),
    ],
)
def test_search_finds_the_ensemble_the_command_writes(ester, velkor_command, tmp_path, method, options):
    path, molecule = ester
    output = tmp_path / "ensemble.sdf"
    flags = []
    for name, value in options.items():
        flags += ["--" + name.replace("_", "-")] + ([] if value is True else [str(value)])
    subprocess.run([velkor_command, "search", method, str(path), "-o", str(output), "--quiet", *flags], check=True)
    assert method == "auto" or read_sdf(output)[0].GetProp("velkor_method") == method
    written = read_sdf(output)

    ensemble = velkor.search(molecule, method, **options)
    assert ensemble.GetNumConformers() == len(written)
    assert ensemble.GetProp("velkor_method") == written[0].GetProp("velkor_method")
    assert ensemble.GetProp("velkor_forcefield") == written[0].GetProp("velkor_forcefield")
    for conformer, record in zip(ensemble.GetConformers(), written):
        assert conformer.GetProp("velkor_forcefield") == record.GetProp("velkor_forcefield")
        assert conformer.GetDoubleProp("velkor_energy") == pytest.approx(
            float(record.GetProp("velkor_energy")), abs=1e-4
        )
        assert conformer.GetIntProp("velkor_rank") == int(record.GetProp("velkor_rank"))
        assert np.allclose(conformer.GetPositions(), record.GetConformer().GetPositions(), atol=2e-4)


def test_ensemble_properties_agree_with_rdkit_and_rmsd(ester):
    _, molecule = ester
    ensemble = velkor.search(molecule, "random", conformers=40, seed=11)
    conformers = list(ensemble.GetConformers())
    assert [c.GetId() for c in conformers] == list(range(len(conformers)))
    assert [c.GetIntProp("velkor_rank") for c in conformers] == list(range(1, len(conformers) + 1))
    energies = [c.GetDoubleProp("velkor_energy") for c in conformers]
    assert energies == sorted(energies)
    assert energies[-1] - energies[0] <= 10.0
    for c in conformers:
        assert c.GetDoubleProp("velkor_energy") == pytest.approx(mmff_energy(ensemble, c.GetId()), abs=1e-6)
        expected = velkor.rmsd(ensemble, molecule, heavy_only=True, prbId=c.GetId())
        assert c.GetDoubleProp("velkor_rmsd_to_input") == pytest.approx(expected, abs=1e-9)
    matrix = velkor.rmsd_matrix(ensemble, heavy_only=True)
    assert np.all(matrix[np.triu_indices(len(conformers), 1)] >= 0.5)
    # The input stays as it was.
    assert molecule.GetNumConformers() == 1
    assert Chem.MolToSmiles(ensemble) == Chem.MolToSmiles(molecule)
    assert ensemble.GetProp("_Name") == "methyl hexanoate"


def test_a_list_of_molecules_gives_the_ensembles_of_each_on_any_number_of_threads(ester):
    _, molecule = ester
    others = [embedded("CCOC(=O)CC", 1), molecule, embedded("OCCCN", 1)]
    alone = [velkor.search(m, "random", conformers=15, seed=2) for m in others]
    together = velkor.search(others, "random", threads=3, conformers=15, seed=2)
    assert len(together) == len(alone)
    for a, b in zip(alone, together):
        assert a.GetNumConformers() == b.GetNumConformers()
        for ca, cb in zip(a.GetConformers(), b.GetConformers()):
            assert np.array_equal(ca.GetPositions(), cb.GetPositions())


def assert_valid_partial(ensemble, molecule, stopped):
    assert ensemble.GetProp("velkor_stopped") == stopped
    assert 0 < ensemble.GetNumConformers()
    assert ensemble.GetIntProp("velkor_generated") < 100000
    energies = [c.GetDoubleProp("velkor_energy") for c in ensemble.GetConformers()]
    assert energies == sorted(energies)
    # Whole conformers: every bond of sensible length.
    for conformer in ensemble.GetConformers():
        positions = conformer.GetPositions()
        for bond in molecule.GetBonds():
            length = np.linalg.norm(positions[bond.GetBeginAtomIdx()] - positions[bond.GetEndAtomIdx()])
            assert 0.9 < length < 1.7


def test_a_search_stopped_from_another_thread_returns_what_it_kept(ester):
    _, molecule = ester
    stop = velkor.SearchStop()
    timer = threading.Timer(1.0, stop.set)
    timer.start()
    try:
        ensemble = velkor.search(molecule, "mc", conformers=100000, stop=stop)
    finally:
        timer.cancel()
    assert stop.is_set()
    assert_valid_partial(ensemble, molecule, "interrupted")


def test_a_search_in_another_thread_can_be_stopped_from_this_one(ester):
    _, molecule = ester
    stop = velkor.SearchStop()
    found = {}
    worker = threading.Thread(
        target=lambda: found.update(e=velkor.search(molecule, "random", conformers=100000, stop=stop))
    )
    worker.start()
    # The GIL is free while the search runs: this thread goes on.
    threading.Event().wait(1.0)
    assert worker.is_alive()
    stop.set()
    # A search that ignores the stop hangs here until ctest's time limit.
    worker.join()
    assert_valid_partial(found["e"], molecule, "interrupted")


# A script that searches a molecule four times over, as a user's loop does;
# each search would run for half a minute unless a signal stops it.
SIGNALLED_LOOP = r"""
import signal, sys
from rdkit import Chem
import velkor

molecule = Chem.MolFromMolFile(sys.argv[1], removeHs=False)
handled = []
if sys.argv[2] == "own handler":
    signal.signal(signal.SIGTERM, lambda number, frame: handled.append(number))
for k in range(4):
    print("searching", k, flush=True)
    try:
        ensemble = velkor.search(molecule, "random", conformers=100000, max_time=30)
    except KeyboardInterrupt:
        print("KeyboardInterrupt", flush=True)
        sys.exit(3)
    print("returned", ensemble.GetProp("velkor_stopped"), ensemble.GetNumConformers(), handled, flush=True)
    if handled:
        break
"""


@pytest.mark.parametrize(
    "number, handler, status, last_line",
    [
        (signal.SIGINT, "python's", 3, "KeyboardInterrupt"),
        (signal.SIGTERM, "python's", -signal.SIGTERM, "searching 0"),
        (signal.SIGHUP, "python's", -signal.SIGHUP, "searching 0"),
        (signal.SIGTERM, "own handler", 0, "returned interrupted"),
    ],
)
def test_a_signal_stops_the_search_and_reaches_pythons_handler(ester, tmp_path, number, handler, status, last_line):
    path, _ = ester
    script = tmp_path / "loop.py"
    script.write_text(SIGNALLED_LOOP)
    process = subprocess.Popen(
        [sys.executable, str(script), str(path), handler], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    )
    assert process.stdout.readline() == "searching 0\n"
    threading.Event().wait(2.0)
    process.send_signal(number)
    stdout, stderr = process.communicate(timeout=120)
    assert process.returncode == status, stderr
    lines = ["searching 0", *stdout.splitlines()]
    # The first search ends the loop: no other one starts.
    assert lines[-1].startswith(last_line), stdout
    assert "searching 1" not in lines
    if handler == "own handler":
        # The script's handler ran, and the search kept what it found.
        assert int(lines[-1].split()[2]) > 0
        assert lines[-1].endswith("[%d]" % number)


def test_python_handlers_are_back_after_a_search(ester):
    _, molecule = ester
    velkor.search(molecule, "random", conformers=3)
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    assert signal.getsignal(signal.SIGTERM) is signal.SIG_DFL


def test_max_time_ends_the_search(ester):
    _, molecule = ester
    ensemble = velkor.search(molecule, "random", conformers=100000, max_time=0.5)
    assert_valid_partial(ensemble, molecule, "time limit")


NO_COORDINATES = Chem.MolFromSmiles("CCCC")
BUTANE = embedded("CCCC", 2)

BAD = [
    ("unknown method", lambda: velkor.search(BUTANE, "annealing"), ValueError, "unknown search method 'annealing'"),
    (
        "unknown minimisation",
        lambda: velkor.search(BUTANE, minimize="some"),
        ValueError,
        "minimize must be 'selective' or 'all'",
    ),
    ("option auto does not take", lambda: velkor.search(BUTANE, vdw=0.5), TypeError, "auto search has no option 'vdw'"),
    (
        "option of another method",
        lambda: velkor.search(BUTANE, "random", vdw=0.5),
        TypeError,
        "random search has no option 'vdw'",
    ),
    (
        "unknown option",
        lambda: velkor.search(BUTANE, "random", colour=1),
        TypeError,
        "unexpected keyword argument 'colour'",
    ),
    (
        "wrong type of option",
        lambda: velkor.search(BUTANE, "random", conformers="many"),
        TypeError,
        "conformers cannot be str",
    ),
    (
        "negative count",
        lambda: velkor.search(BUTANE, "random", conformers=-3),
        ValueError,
        "conformers must be at least 1",
    ),
    (
        "window beyond the circle",
        lambda: velkor.search(BUTANE, "mc", window=400),
        ValueError,
        "window must be between 0 and 360 degrees",
    ),
    (
        "unknown perturbation",
        lambda: velkor.search(BUTANE, "systematic", perturb_from="conformer"),
        ValueError,
        "perturb_from must be 'reference' or 'optimized', not 'conformer'",
    ),
    (
        "unknown force field",
        lambda: velkor.search(BUTANE, force_field="gaff"),
        ValueError,
        "force_field must be 'mmff94', 'mmff94s' or 'uff', not 'gaff'",
    ),
    (
        "unknown dielectric",
        lambda: velkor.search(BUTANE, "mc", dielectric="water"),
        ValueError,
        "dielectric must be 'constant' or 'distance'",
    ),
    (
        "dielectric constant of zero",
        lambda: velkor.search(BUTANE, "systematic", dielectric_constant=0.0),
        ValueError,
        "dielectric_constant must be greater than 0",
    ),
    (
        "dielectric constant not a number",
        lambda: velkor.search(BUTANE, dielectric_constant="4"),
        TypeError,
        "dielectric_constant cannot be str",
    ),
    (
        "unknown engine",
        lambda: velkor.search(BUTANE, "random", force_field_engine="openmm"),
        ValueError,
        "force_field_engine must be 'own' or 'rdkit'",
    ),
    (
        "a conformer id of a molecule without any",
        lambda: velkor.search(NO_COORDINATES, "random", conf_id=0),
        ValueError,
        "no coordinates",
    ),
    ("missing conformer", lambda: velkor.search(BUTANE, "random", conf_id=4), ValueError, "no conformer with id 4"),
    ("not a molecule", lambda: velkor.search("CCCC", "random"), TypeError, "RDKit molecule"),
    ("a list holding no molecule", lambda: velkor.search([BUTANE, 3], "random"), TypeError, "RDKit molecule"),
    (
        "negative threads",
        lambda: velkor.search(BUTANE, "random", threads=-1),
        ValueError,
        "threads must be between 0 and 1024",
    ),
    (
        "a stop that is no SearchStop",
        lambda: velkor.search(BUTANE, "random", stop=threading.Event()),
        TypeError,
        "incompatible",
    ),
]


@pytest.mark.parametrize("call, error, message", [c[1:] for c in BAD], ids=[c[0] for c in BAD])
def test_bad_search_input_raises(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_a_search_the_library_refuses_raises_velkor_error_with_its_message():
    decane = embedded("CCCCCCCCCC", 1)
    with pytest.raises(velkor.Error, match="exceeds the maximum possible for a conformer search"):
        velkor.search(decane, "systematic", step=1.0, no_coarsen=True)


def test_warnings_name_what_python_offers_not_the_commands_options():
    # Butane's hydrogens left implicit and kept so: MMFF94 leaves them out.
    implicit = Chem.RemoveHs(BUTANE)
    with pytest.warns(RuntimeWarning, match=r"10 hydrogens are not in the file .*; add_hydrogens=True adds them$"):
        velkor.search(implicit, "random", conformers=3, seed=1, add_hydrogens=False)
