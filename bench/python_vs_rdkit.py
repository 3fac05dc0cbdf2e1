#!/usr/bin/env python3
"""velkor's Python functions next to RDKit's in one process, on the same
molecules and conformers.

Per pair (median and worst over the set, microseconds per call):
  velkor.rmsd(heavy_only=True)   against rdMolAlign.GetBestRMS on the molecules without hydrogens
  velkor.rmsd()                  against rdMolAlign.GetBestRMS with hydrogens (also the whole set's sum)
  velkor.Aligner(ref).rmsd       the same with the reference analysed once
  velkor.align(symmetry=False)   against rdMolAlign.AlignMol
and velkor.rmsd_matrix of one molecule's conformers against the loop of
GetBestRMS over every pair. Also checks that both sides give the same RMS
(heavy atoms: velkor matches them by elements and connections alone, so it
may be below RDKit's bond-order matching, never above it).

velkor.rmsd and velkor.align keep the last reference's analysis for the
next call with the same reference, so each is timed twice: "again", the
same pair called repeatedly (the loop of one reference over many probes),
and "new reference", every timed call preceded by a call on another
molecule, so that it analyses its reference from scratch. RDKit keeps
nothing between calls; it is timed the same two ways.

Each ligand of MOLECULES.sdf (default: the CDK2 ligands that RDKit ships)
is the reference, its probe an ETKDG conformer (fixed seed) of the same
molecule. Molecules for which RDKit's hydrogen matching runs past
--hydrogen-limit seconds are left out of that comparison.

With --distinct N it measures instead what a user's loop over many
different molecules costs: N distinct hydrogen-free molecules from the NCI
set RDKit ships (10 to 40 heavy atoms, one fragment), two ETKDG conformers
each, and one call per pair of velkor.rmsd(probe, reference) and of
GetBestRMS(probe, reference) side by side, each call the first on its
molecule; median and quartiles of the per-call times.

Usage: PYTHONPATH=build/python bench/python_vs_rdkit.py [--molecules FILE]
       [--repeats N] [--matrix-conformers N] [--hydrogen-limit S]
       PYTHONPATH=build/python bench/python_vs_rdkit.py --distinct 400
"""
import argparse
import os
import statistics
import time

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem, rdMolAlign

import velkor

DEFAULT_MOLECULES = "/usr/share/RDKit/Contrib/Fastcluster/testdata/cdk2.sdf"
NCI_SMILES = "/usr/share/RDKit/Data/NCI/first_5K.smi"

ROWS = [
    "rmsd heavy-only vs GetBestRMS, again",
    "rmsd heavy-only vs GetBestRMS, new reference",
    "Aligner(heavy_only).rmsd vs GetBestRMS",
    "rmsd with H vs GetBestRMS, again",
    "rmsd with H vs GetBestRMS, new reference",
    "align(symmetry=False) vs AlignMol, again",
    "align(symmetry=False) vs AlignMol, new reference",
]


def per_call(function, repeats):
    """The fastest of `repeats` timings of one call, in microseconds, and its value."""
    best = float("inf")
    value = None
    for _ in range(repeats):
        start = time.perf_counter()
        value = function()
        best = min(best, time.perf_counter() - start)
    return best * 1e6, value


def cold_call(function, other, repeats):
    """As per_call, but each timed call follows a call of `other` (another
    molecule), so that nothing of the timed call's reference is kept."""
    best = float("inf")
    value = None
    for _ in range(repeats):
        other()
        start = time.perf_counter()
        value = function()
        best = min(best, time.perf_counter() - start)
    return best * 1e6, value


def pairs(path):
    for reference in Chem.SDMolSupplier(path, removeHs=False):
        if reference is None:
            continue
        probe = Chem.Mol(reference)
        probe.RemoveAllConformers()
        if AllChem.EmbedMolecule(probe, randomSeed=17) != 0:
            continue
        yield reference, probe


def row(name, ours, theirs):
    ratio = [t / o for o, t in zip(ours, theirs)]
    return "| %s | %d | %.1f | %.1f | %.1f | %.1f | %.1fx | %.1fx |" % (
        name,
        len(ours),
        statistics.median(ours),
        max(ours),
        statistics.median(theirs),
        max(theirs),
        statistics.median(theirs) / statistics.median(ours),
        min(ratio),
    )


def distinct_pairs(count):
    """`count` different hydrogen-free molecules, each with two conformers
    (ids 0 and 1) as separate molecules: (probe, reference)."""
    found = []
    for line in open(NCI_SMILES):
        if len(found) == count:
            break
        molecule = Chem.MolFromSmiles(line.split()[0])
        if molecule is None or len(Chem.GetMolFrags(molecule)) != 1 or not 10 <= molecule.GetNumAtoms() <= 40:
            continue
        with_h = Chem.AddHs(molecule)
        if len(AllChem.EmbedMultipleConfs(with_h, 2, randomSeed=11)) != 2:
            continue
        heavy = Chem.RemoveHs(with_h)
        found.append((Chem.Mol(heavy, confId=1), Chem.Mol(heavy, confId=0)))
    return found


def distinct_main(count):
    molecules = distinct_pairs(count)
    ours, theirs, largest = [], [], 0.0
    for probe, reference in molecules:
        start = time.perf_counter()
        value = velkor.rmsd(probe, reference)
        ours.append(time.perf_counter() - start)
        start = time.perf_counter()
        expected = rdMolAlign.GetBestRMS(probe, reference)
        theirs.append(time.perf_counter() - start)
        largest = max(largest, value - expected)

    def quartiles(values):
        return statistics.quantiles([v * 1e6 for v in values], n=4)

    print(
        "%d distinct hydrogen-free NCI molecules, one call per pair each; load %s"
        % (len(molecules), " ".join("%.2f" % load for load in os.getloadavg()))
    )
    print("| call | median us | quartiles us |")
    print("|---|---|---|")
    for name, times in (("velkor.rmsd(probe, reference)", ours), ("rdMolAlign.GetBestRMS(probe, reference)", theirs)):
        q = quartiles(times)
        print("| %s | %.1f | %.1f-%.1f |" % (name, q[1], q[0], q[2]))
    print(
        "median speed-up %.1fx (median of the per-pair ratios %.1fx); velkor above RDKit by at most %.2g A"
        % (
            statistics.median(theirs) / statistics.median(ours),
            statistics.median(t / o for o, t in zip(ours, theirs)),
            largest,
        )
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--distinct", type=int, default=0)
    parser.add_argument("--molecules", default=DEFAULT_MOLECULES)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--matrix-conformers", type=int, default=300)
    parser.add_argument("--hydrogen-limit", type=float, default=2.0)
    args = parser.parse_args()
    if args.distinct:
        distinct_main(args.distinct)
        return

    rows = {name: ([], []) for name in ROWS}
    h_skipped = 0
    differences = {"heavy (velkor above RDKit)": 0.0, "hydrogens": 0.0, "align": 0.0}
    molecules = list(pairs(args.molecules))
    for index, (reference, probe) in enumerate(molecules):
        other_reference, other_probe = molecules[index - 1]
        ref_heavy, probe_heavy = Chem.RemoveHs(reference), Chem.RemoveHs(probe)
        other_heavy = Chem.RemoveHs(other_reference), Chem.RemoveHs(other_probe)

        def record(name, ours, theirs):
            rows[name][0].append(ours)
            rows[name][1].append(theirs)

        ours_again, ours = per_call(lambda: velkor.rmsd(probe, reference, heavy_only=True), args.repeats)
        theirs_again, theirs = per_call(lambda: rdMolAlign.GetBestRMS(ref_heavy, probe_heavy), args.repeats)
        record("rmsd heavy-only vs GetBestRMS, again", ours_again, theirs_again)
        record(
            "rmsd heavy-only vs GetBestRMS, new reference",
            cold_call(
                lambda: velkor.rmsd(probe, reference, heavy_only=True),
                lambda: velkor.rmsd(other_probe, other_reference, heavy_only=True),
                args.repeats,
            )[0],
            cold_call(
                lambda: rdMolAlign.GetBestRMS(ref_heavy, probe_heavy),
                lambda: rdMolAlign.GetBestRMS(*other_heavy),
                args.repeats,
            )[0],
        )
        # The reference analysed once (velkor.Aligner), as for many probes.
        aligner = velkor.Aligner(reference, heavy_only=True)
        record(
            "Aligner(heavy_only).rmsd vs GetBestRMS",
            per_call(lambda: aligner.rmsd(probe), args.repeats)[0],
            theirs_again,
        )
        differences["heavy (velkor above RDKit)"] = max(differences["heavy (velkor above RDKit)"], ours - theirs)

        # RDKit's hydrogen matching can take seconds: it is timed once.
        start = time.perf_counter()
        theirs = rdMolAlign.GetBestRMS(reference, probe)
        t_rdkit = (time.perf_counter() - start) * 1e6
        if t_rdkit > args.hydrogen_limit * 1e6:
            h_skipped += 1
        else:
            ours_again, ours = per_call(lambda: velkor.rmsd(probe, reference), args.repeats)
            record("rmsd with H vs GetBestRMS, again", ours_again, t_rdkit)
            record(
                "rmsd with H vs GetBestRMS, new reference",
                cold_call(
                    lambda: velkor.rmsd(probe, reference),
                    lambda: velkor.rmsd(other_probe, other_reference),
                    args.repeats,
                )[0],
                t_rdkit,
            )
            differences["hydrogens"] = max(differences["hydrogens"], abs(ours - theirs))

        moved = Chem.Mol(probe)
        other_moved = Chem.Mol(other_probe)
        ours_again, ours = per_call(lambda: velkor.align(moved, reference, symmetry=False), args.repeats)
        ours_cold = cold_call(
            lambda: velkor.align(moved, reference, symmetry=False),
            lambda: velkor.align(other_moved, other_reference, symmetry=False),
            args.repeats,
        )[0]
        moved = Chem.Mol(probe)
        theirs_again, _ = per_call(lambda: rdMolAlign.AlignMol(moved, reference), args.repeats)
        theirs_cold = cold_call(
            lambda: rdMolAlign.AlignMol(moved, reference),
            lambda: rdMolAlign.AlignMol(other_moved, other_reference),
            args.repeats,
        )[0]
        record("align(symmetry=False) vs AlignMol, again", ours_again, theirs_again)
        record("align(symmetry=False) vs AlignMol, new reference", ours_cold, theirs_cold)
        # AlignMol without an atom map pairs the atoms by its first
        # substructure match, not always one to one; compare the values with
        # the one-to-one map (untimed: RDKit reads the map slowly).
        identity = [(i, i) for i in range(probe.GetNumAtoms())]
        theirs = rdMolAlign.AlignMol(Chem.Mol(probe), reference, atomMap=identity)
        differences["align"] = max(differences["align"], abs(ours - theirs))

    print(
        "%s: %d pairs, fastest of %d calls each; on cores %s of %d, load %s"
        % (
            os.path.basename(args.molecules),
            len(molecules),
            args.repeats,
            ",".join(map(str, sorted(os.sched_getaffinity(0)))),
            os.cpu_count(),
            " ".join("%.2f" % load for load in os.getloadavg()),
        )
    )
    print()
    print(
        "| call | pairs | velkor median us | velkor worst us | RDKit median us | RDKit worst us "
        "| median speed-up | lowest speed-up |"
    )
    print("|---|---|---|---|---|---|---|---|")
    for name in ROWS:
        print(row(name, *rows[name]))
    print()
    for name in ("rmsd with H vs GetBestRMS, new reference", "rmsd with H vs GetBestRMS, again"):
        ours, theirs = rows[name]
        print(
            "with hydrogens over the whole set (%s): velkor %.4f s, RDKit %.3f s (%.0fx); %d molecules left out "
            "(RDKit over %g s)"
            % (
                name.split(", ")[1],
                sum(ours) / 1e6,
                sum(theirs) / 1e6,
                sum(theirs) / sum(ours),
                h_skipped,
                args.hydrogen_limit,
            )
        )
    print(
        "largest difference between the two RMS values (A): "
        + ", ".join("%s %.2g" % item for item in differences.items())
    )

    # One molecule's conformers, every pair, heavy atoms over the symmetry.
    molecule = Chem.Mol(molecules[0][0])
    molecule.RemoveAllConformers()
    AllChem.EmbedMultipleConfs(molecule, args.matrix_conformers, randomSeed=5)
    count = molecule.GetNumConformers()
    start = time.perf_counter()
    matrix = velkor.rmsd_matrix(molecule, heavy_only=True)
    ours = time.perf_counter() - start
    heavy = Chem.RemoveHs(molecule)
    start = time.perf_counter()
    loop = np.zeros((count, count))
    for i in range(count):
        for j in range(i + 1, count):
            loop[i, j] = loop[j, i] = rdMolAlign.GetBestRMS(heavy, heavy, i, j)
    theirs = time.perf_counter() - start
    print()
    print(
        "rmsd_matrix of %d conformers (%d pairs, heavy atoms): velkor %.3f s, RDKit GetBestRMS loop %.3f s (%.0fx); "
        "largest difference %.2g A"
        % (count, count * (count - 1) // 2, ours, theirs, theirs / ours, np.abs(matrix - loop).max())
    )


if __name__ == "__main__":
    main()
