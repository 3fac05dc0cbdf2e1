#!/usr/bin/env python3
"""Measures the systematic search's steric scale factors (--vdw, --vicinal,
--hbond) on a set of molecules: for each setting, how many grid combinations
pass the screen, how long the search takes, whether the raw (unminimised)
conformers are free of clashes, and whether the minimised ensemble still
holds the lowest-energy conformers that the unscreened search finds.

Pairs of atoms at least three bonds apart are judged by the sum of their van
der Waals radii: in raw conformers an overlap is a pair closer than 0.5 times
the sum (0.4 for a polar hydrogen and an acceptor, which may form a hydrogen
bond); in minimised ones a clash is a pair closer than 0.7 times it (0.55).

Usage: screening_factors.py --velkor PATH MOLECULES.sdf [--step 120] [--ring-step 30]
(a uniform chain step of 120 degrees keeps the unscreened searches short)
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from rdkit import Chem

RADII = {1: 1.20, 6: 1.70, 7: 1.55, 8: 1.52, 9: 1.47, 15: 1.80, 16: 1.80, 17: 1.75, 35: 1.85}
ACCEPTORS = {7, 8, 9, 16, 17, 35}


def polar_hydrogen(atom):
    return atom.GetAtomicNum() == 1 and any(n.GetAtomicNum() in ACCEPTORS for n in atom.GetNeighbors())


_limits = {}


def clash_limits(molecule, scale, hbond_scale):
    """Squared clash distances of every atom pair at least three bonds apart
    (zero for the others), computed once per molecule and scale."""
    key = (molecule.GetProp("_Name"), scale, hbond_scale)
    if key not in _limits:
        atoms = list(molecule.GetAtoms())
        n = len(atoms)
        limits = np.zeros((n, n))
        far = Chem.GetDistanceMatrix(molecule) >= 3
        for i, a in enumerate(atoms):
            for j, b in enumerate(atoms):
                if not far[i][j]:
                    continue
                factor = scale
                if (polar_hydrogen(a) and b.GetAtomicNum() in ACCEPTORS) or (
                    polar_hydrogen(b) and a.GetAtomicNum() in ACCEPTORS
                ):
                    factor = hbond_scale
                limit = factor * (RADII.get(a.GetAtomicNum(), 1.8) + RADII.get(b.GetAtomicNum(), 1.8))
                limits[i][j] = limit * limit
        _limits[key] = limits
    return _limits[key]


def clashes(molecule, scale, hbond_scale):
    """Number of atom pairs of the molecule's conformer closer than the
    scaled radius sum."""
    positions = molecule.GetConformer().GetPositions()
    difference = positions[:, None, :] - positions[None, :, :]
    squared = (difference * difference).sum(axis=2)
    return int((squared < clash_limits(molecule, scale, hbond_scale)).sum() // 2)


def search(velkor, molecules, factors, extra, output):
    vdw, vicinal, hbond = factors
    command = [
        velkor,
        "search",
        "systematic",
        molecules,
        "-o",
        output,
        "--json",
        "--quiet",
        "--vdw",
        str(vdw),
        "--vicinal",
        str(vicinal),
        "--hbond",
        str(hbond),
        *extra,
    ]
    if os.path.exists(output):
        os.remove(output)
    result = subprocess.run(command, capture_output=True, text=True)
    summaries = {}
    for line in result.stdout.splitlines():
        summary = json.loads(line)
        summaries[summary["record"]] = summary
    conformers = {}
    if os.path.exists(output):
        for molecule in Chem.SDMolSupplier(output, removeHs=False):
            conformers.setdefault(molecule.GetProp("_Name"), []).append(molecule)
    return summaries, conformers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velkor", required=True)
    parser.add_argument("molecules")
    parser.add_argument("--step", default="120")
    parser.add_argument("--ring-step", default="30")
    parser.add_argument("--threads", default="6")
    parser.add_argument(
        "--window", type=float, default=2.0, help="conformers this close to the lowest energy count as low-energy"
    )
    parser.add_argument(
        "--settings",
        help="settings to measure besides no screening, as vdw,vicinal,hbond "
        "triples separated by blanks (default: each factor in turn)",
    )
    arguments = parser.parse_args()
    common = ["--step", arguments.step, "--ring-step", arguments.ring_step, "--threads", arguments.threads]
    # No screening, then each factor in turn.
    settings = [(0.0, 0.0, 0.0)]
    if arguments.settings:
        settings += [tuple(float(f) for f in triple.split(",")) for triple in arguments.settings.split()]
    else:
        settings += [(v, 0.0, v) for v in (0.3, 0.5, 0.55, 0.6, 0.65, 0.7)]
        settings += [(0.6, v, 0.6) for v in (0.7, 0.8, 0.85)]
        settings += [(0.6, 0.8, h) for h in (0.3, 0.5)]

    results = {}
    with tempfile.TemporaryDirectory() as folder:
        for factors in settings:
            raw_summaries, raw = search(
                arguments.velkor,
                arguments.molecules,
                factors,
                common + ["--no-minimize", "--rmsd", "0", "--energy-window", "1e9"],
                os.path.join(folder, "raw.sdf"),
            )
            summaries, minimised = search(
                arguments.velkor, arguments.molecules, factors, common, os.path.join(folder, "min.sdf")
            )
            results[factors] = (raw_summaries, raw, summaries, minimised)
            print("measured", factors, file=sys.stderr)

    titles = {}
    for raw_summaries, _, summaries, _ in results.values():
        for record, summary in summaries.items():
            titles[record] = summary["title"]
    # The reference minimum of each molecule: the lowest energy any setting found.
    best = {}
    for _, _, summaries, _ in results.values():
        for record, summary in summaries.items():
            best[record] = min(best.get(record, float("inf")), summary["lowest_energy"])
    # Low-energy conformers of the unscreened search, which a setting should keep.
    reference = results[(0.0, 0.0, 0.0)][3]

    print(
        "| vdw | vicinal | hbond | passing combinations | seconds | raw conformers with an overlap "
        "| minimised conformers with a clash | molecules at the lowest energy | low-energy conformers kept |"
    )
    print("|---|---|---|---|---|---|---|---|---|")
    for factors, (raw_summaries, raw, summaries, minimised) in results.items():
        generated = sum(s["generated"] for s in raw_summaries.values())
        seconds = sum(s["seconds"] for s in summaries.values())
        overlapping = sum(1 for ms in raw.values() for m in ms if clashes(m, 0.5, 0.4) > 0)
        total_raw = sum(len(ms) for ms in raw.values())
        clashing = sum(1 for ms in minimised.values() for m in ms if clashes(m, 0.7, 0.55) > 0)
        total_minimised = sum(len(ms) for ms in minimised.values())
        at_best = sum(1 for r, s in summaries.items() if s["lowest_energy"] <= best[r] + 0.01)
        low_kept = 0
        low_reference = 0
        for record, title in titles.items():
            cut = best[record] + arguments.window
            low_reference += sum(1 for m in reference.get(title, []) if float(m.GetProp("velkor_energy")) <= cut)
            low_kept += sum(1 for m in minimised.get(title, []) if float(m.GetProp("velkor_energy")) <= cut)
        print(
            "| %.2f | %.2f | %.2f | %d | %.1f | %d of %d | %d of %d | %d of %d | %d (unscreened %d) |"
            % (
                *factors,
                generated,
                seconds,
                overlapping,
                total_raw,
                clashing,
                total_minimised,
                at_best,
                len(titles),
                low_kept,
                low_reference,
            )
        )


if __name__ == "__main__":
    main()
