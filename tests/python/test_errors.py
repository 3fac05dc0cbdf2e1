"""Bad input to every function: a Python exception with a clear message."""
import warnings

import pytest
from rdkit import Chem

import velkor
from conftest import embedded

BUTANOL = embedded("CCCCO", 2)
PROPANOL = embedded("CCCO", 1)
NO_COORDINATES = Chem.MolFromSmiles("CCCCO")
NEOPENTANE = embedded("CC(C)(C)C", 2)

CASES = [
    ("torsions of a number", lambda: velkor.torsions(42), TypeError, "RDKit molecule"),
    ("torsions without coordinates", lambda: velkor.torsions(NO_COORDINATES), ValueError, "no coordinates"),
    (
        "torsions of a missing conformer",
        lambda: velkor.torsions(BUTANOL, conf_id=5),
        ValueError,
        "no conformer with id 5",
    ),
    ("rmsd of a string", lambda: velkor.rmsd("CCCCO", BUTANOL), TypeError, "probe must be an RDKit molecule"),
    ("rmsd of None", lambda: velkor.rmsd(BUTANOL, None), TypeError, "reference must be an RDKit molecule"),
    ("rmsd of another molecule", lambda: velkor.rmsd(PROPANOL, BUTANOL), ValueError, "not the same molecule"),
    (
        "rmsd of a probe without its hydrogens",
        lambda: velkor.rmsd(Chem.RemoveHs(BUTANOL), BUTANOL),
        ValueError,
        r"5 atoms against 15 \(the heavy atoms agree in number; heavy_only=True compares them alone\)$",
    ),
    (
        "rmsd without coordinates",
        lambda: velkor.rmsd(NO_COORDINATES, BUTANOL),
        ValueError,
        "not the same molecule|no coordinates",
    ),
    (
        "rmsd of a missing probe conformer",
        lambda: velkor.rmsd(BUTANOL, BUTANOL, prbId=2),
        ValueError,
        "no conformer with id 2",
    ),
    (
        "rmsd of a negative conformer id",
        lambda: velkor.rmsd(BUTANOL, BUTANOL, refId=-2),
        ValueError,
        "no conformer with id -2",
    ),
    (
        "rmsd of a conformer id too large for C",
        lambda: velkor.rmsd(BUTANOL, BUTANOL, refId=2**40),
        TypeError,
        "incompatible",
    ),
    ("rmsd with an unknown option", lambda: velkor.rmsd(BUTANOL, BUTANOL, symmetric=True), TypeError, "incompatible"),
    ("align onto another molecule", lambda: velkor.align(BUTANOL, PROPANOL), ValueError, "not the same molecule"),
    ("rmsd_matrix without conformers", lambda: velkor.rmsd_matrix(NO_COORDINATES), ValueError, "no conformers"),
    ("rmsd_matrix of a list", lambda: velkor.rmsd_matrix([BUTANOL]), TypeError, "RDKit molecule"),
]


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("call, error, message", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_bad_input_raises(call, error, message):
    with pytest.raises(error, match=message):
        call()


# The last call's aligner is reused for another reference under the same
# settings ("after a call"); on either path the reference is judged first.
@pytest.mark.parametrize("heavy_only", [True, 1], ids=["quick front", "pybind11"])
@pytest.mark.parametrize("after_a_call", [False, True])
@pytest.mark.parametrize(
    "reference, probe, error, message",
    [
        (embedded("[H][H]", 1), "CCCCO", ValueError, "^the reference has no heavy atoms to align$"),
        (PROPANOL, "CCCCO", TypeError, "^probe must be an RDKit molecule"),
        (PROPANOL, BUTANOL, ValueError, "^not the same molecule"),
    ],
    ids=["reference without heavy atoms", "probe of a string", "another molecule"],
)
def test_a_new_reference_is_judged_before_its_probe(reference, probe, error, message, heavy_only, after_a_call):
    if after_a_call:
        velkor.rmsd(NEOPENTANE, NEOPENTANE, heavy_only=heavy_only)
    with pytest.raises(error, match=message):
        velkor.rmsd(probe, reference, heavy_only=heavy_only)
    # Nothing of the refused call stays behind.
    assert velkor.rmsd(BUTANOL, BUTANOL, heavy_only=heavy_only, prbId=1) == pytest.approx(
        velkor.Aligner(BUTANOL, heavy_only=True).rmsd(BUTANOL, prbId=1), abs=1e-12
    )


def with_nan_atom(molecule, index):
    broken = Chem.Mol(molecule)
    broken.GetConformer().SetAtomPosition(index, (float("nan"), 0.0, 0.0))
    return broken


# Butanol's oxygen (atom 5), in the reference's atom order and renumbered
# (which takes the graph match).
NAN_PROBES = {
    "same order": with_nan_atom(BUTANOL, 4),
    "renumbered": with_nan_atom(Chem.RenumberAtoms(BUTANOL, list(range(14, -1, -1))), 10),
}
NAN_CALLS = {
    "rmsd": lambda probe: velkor.rmsd(probe, BUTANOL),
    "rmsd heavy_only": lambda probe: velkor.rmsd(probe, BUTANOL, heavy_only=True),
    "rmsd without symmetry": lambda probe: velkor.rmsd(probe, BUTANOL, symmetry=False),
    "rmsd in place": lambda probe: velkor.rmsd(probe, BUTANOL, in_place=True),
    "align": lambda probe: velkor.align(probe, BUTANOL),
    "align without symmetry": lambda probe: velkor.align(probe, BUTANOL, symmetry=False),
    "Aligner": lambda probe: velkor.Aligner(BUTANOL).rmsd(probe),
}


@pytest.mark.parametrize("order", NAN_PROBES)
@pytest.mark.parametrize("call", NAN_CALLS)
def test_a_probe_atom_without_finite_coordinates_is_refused_and_nothing_moves(order, call):
    probe = Chem.Mol(NAN_PROBES[order])
    before = probe.GetConformer().GetPositions()
    with pytest.raises(
        ValueError, match=r"^the probe's atom %d has no finite coordinates$" % (5 if order == "same order" else 11)
    ):
        NAN_CALLS[call](probe)
    after = probe.GetConformer().GetPositions()
    assert ((before == after) | ((before != before) & (after != after))).all()


def test_library_errors_are_velkor_errors_and_nothing_else():
    assert issubclass(velkor.Error, Exception)
    assert not issubclass(velkor.Error, (ValueError, TypeError))


def test_much_symmetry_is_answered_without_warnings():
    # Hydrogens are matched per carbon once the carbons are: neopentane's
    # 31104 automorphisms stay far below the cap.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert velkor.rmsd(NEOPENTANE, NEOPENTANE, prbId=1) > 0.0
        assert velkor.rmsd(NEOPENTANE, NEOPENTANE) == pytest.approx(0.0, abs=1e-6)


@pytest.mark.parametrize(
    "call",
    [
        lambda: velkor.rmsd(NEOPENTANE, NEOPENTANE, prbId=1, max_symmetry_states=10),
        lambda: velkor.align(Chem.Mol(NEOPENTANE), NEOPENTANE, prbId=1, max_symmetry_states=10),
        lambda: velkor.rmsd_matrix(NEOPENTANE, heavy_only=False, max_symmetry_states=10),
    ],
)
def test_a_symmetry_cap_too_low_warns_then_raises_the_librarys_error(call):
    with pytest.warns(RuntimeWarning, match="TOPSYM"), pytest.raises(
        velkor.Error, match="^Maximum number of symmetry mappings exceeded.$"
    ):
        call()


def test_no_symmetry_cap_at_all():
    assert velkor.rmsd(NEOPENTANE, NEOPENTANE, prbId=1, max_symmetry_states=0) == pytest.approx(
        velkor.rmsd(NEOPENTANE, NEOPENTANE, prbId=1), abs=1e-12
    )
