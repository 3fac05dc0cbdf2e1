#!/usr/bin/env python3
"""Ring shapes of macrocycles: `velkor search` next to RDKit's ETKDGv3 with
its macrocycle torsions (300 embeddings, each MMFF94-minimised).

Each macrocycle below (10 to 30 ring atoms) starts from one RDKit embedding
(ETKDGv3, seed 7, MMFF94-minimised) and is searched with `velkor search
METHOD --threads 1`; RDKit embeds the same start's molecule 300 times (seed
42, one thread) and minimises every embedding. RDKit's conformers whose
stereo elements or amides (cis/trans) differ from the start's are left out:
velkor keeps those as given. Per molecule:
  - lowest energy of each (kcal/mol) and velkor's minus RDKit's;
  - RDKit's distinct ring shapes within 3 kcal/mol of its lowest (ring atoms
    within 0.75 A RMS, over the ring's symmetry are one shape) and the
    fraction of them that velkor has a conformer within 0.75 A of;
  - CPU seconds of each (velkor: the child process's user + system time;
    RDKit: this process's time for the embedding and the minimisation).

Usage: macrocycle_shapes.py [--velkor PATH] [--method auto] [--jobs 4] [--only NAME,...]
Run it with /usr/bin/python3 (Debian's RDKit).
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem
from rdkit.Chem import rdMolTransforms

MACROCYCLES = [
    ("cyclodecane", "C1CCCCCCCCC1"),
    ("cyclododecane", "C1CCCCCCCCCCC1"),
    ("13-membered lactam", "O=C1CCCCCCCCCCCN1"),
    ("14-membered lactone", "O=C1CCCCCCCCCCCCO1"),
    ("cyclopentadecanolide", "O=C1CCCCCCCCCCCCCCO1"),
    ("18-crown-6", "C1COCCOCCOCCOCCOCCO1"),
    ("cyclic tetrapeptide", "C[C@@H]1NC(=O)CNC(=O)[C@H](C)NC(=O)CNC1=O"),
    ("cyclic pentapeptide", "CC(C)C[C@@H]1NC(=O)CNC(=O)[C@H](C)NC(=O)CNC(=O)CNC1=O"),
    ("cyclic hexapeptide", "C[C@@H]1NC(=O)CNC(=O)CNC(=O)[C@H](Cc2ccccc2)NC(=O)CNC(=O)CNC1=O"),
    ("kinase-inhibitor-like ring", "C1CCOc2cccc(c2)Nc2nccc(n2)-c2cccc(c2)OCC1"),
    ("macrolide-like ring", "C[C@@H]1C[C@H](C)C(=O)O[C@H](CC)[C@@H](C)[C@H](O)[C@@H](C)C(=O)[C@H](C)[C@@H](O)[C@H]1C"),
    ("22-membered unsaturated lactone", "O=C1CCCCCCCCC/C=C/CCCCCCCCCO1"),
    ("cyclophane urea", "O=C1NCCCCCCc2ccc(cc2)CCCCCCN1"),
    ("cyclotriacontane", "C1CCCCCCCCCCCCCCCCCCCCCCCCCCCCC1"),
]

SHAPE_RMS = 0.75
SHAPE_WINDOW = 3.0


def start_molecule(name, smiles):
    molecule = Chem.AddHs(Chem.MolFromSmiles(smiles))
    parameters = AllChem.ETKDGv3()
    parameters.randomSeed = 7
    if AllChem.EmbedMolecule(molecule, parameters) < 0:
        raise RuntimeError("no embedding of " + name)
    AllChem.MMFFOptimizeMolecule(molecule, maxIters=2000)
    molecule.SetProp("_Name", name)
    return molecule


def macrocycle_atoms(molecule):
    """The atoms of the rings of more than eight atoms."""
    atoms = set()
    for ring in molecule.GetRingInfo().AtomRings():
        if len(ring) > 8:
            atoms.update(ring)
    return sorted(atoms)


def ring_maps(molecule, ring):
    """The ring atoms' images under the heavy-atom graph's symmetry."""
    heavy = Chem.RemoveHs(molecule)
    matches = heavy.GetSubstructMatches(heavy, uniquify=False, useChirality=False, maxMatches=100000)
    return [np.array([match[a] for a in ring]) for match in matches] or [np.array(ring)]


def kabsch_rms(p, q):
    p = p - p.mean(axis=0)
    q = q - q.mean(axis=0)
    u, s, vt = np.linalg.svd(p.T @ q)
    d = np.sign(np.linalg.det(u @ vt))
    s[-1] *= d
    value = (np.sum(p * p) + np.sum(q * q) - 2.0 * np.sum(s)) / len(p)
    return float(np.sqrt(max(value, 0.0)))


def ring_rms(a, b, ring, maps):
    """Ring-atom RMS over the symmetry (positions as arrays of the whole molecule)."""
    p = a[ring]
    return min(kabsch_rms(p, b[m]) for m in maps)


def amide_torsions(molecule):
    pattern = Chem.MolFromSmarts("O=C-[NX3;!a]-[#6,#7,#8]")
    return molecule.GetSubstructMatches(pattern)


def configuration(molecule, conformer_id, amides):
    """Stereo labels from 3D and each amide's cis (True) or trans."""
    copy = Chem.Mol(molecule)
    copy.RemoveAllConformers()
    copy.AddConformer(Chem.Conformer(molecule.GetConformer(conformer_id)), assignId=True)
    Chem.AssignStereochemistryFrom3D(copy)
    stereo = Chem.MolToSmiles(Chem.RemoveHs(copy))
    conformer = copy.GetConformer()
    cis = tuple(abs(rdMolTransforms.GetDihedralDeg(conformer, *a)) < 90.0 for a in amides)
    return stereo, cis


def run_rdkit(start):
    molecule = Chem.Mol(start)
    began = time.process_time()
    parameters = AllChem.ETKDGv3()
    parameters.useMacrocycleTorsions = True
    parameters.randomSeed = 42
    parameters.numThreads = 1
    ids = list(AllChem.EmbedMultipleConfs(molecule, 300, parameters))
    results = AllChem.MMFFOptimizeMoleculeConfs(molecule, numThreads=1, maxIters=2000)
    seconds = time.process_time() - began
    energies = {i: e for i, (_, e) in zip(ids, results)}
    return molecule, energies, seconds


def run_velkor(velkor, method, start, folder):
    source = os.path.join(folder, "start.sdf")
    output = os.path.join(folder, "out.sdf")
    writer = Chem.SDWriter(source)
    writer.write(start)
    writer.close()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    result = subprocess.run(
        [velkor, "search", method, source, "-o", output, "--threads", "1", "--quiet", "--json"],
        capture_output=True,
        text=True,
    )
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        raise RuntimeError(result.stderr)
    seconds = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    conformers = [m for m in Chem.SDMolSupplier(output, removeHs=False)]
    warnings = [line for line in result.stderr.splitlines() if "warning" in line]
    return conformers, seconds, warnings


def measure(task):
    name, smiles, velkor, method = task
    start = start_molecule(name, smiles)
    ring = macrocycle_atoms(start)
    maps = ring_maps(start, ring)
    amides = amide_torsions(start)
    wanted = configuration(start, start.GetConformer().GetId(), amides)

    rdkit, energies, rdkit_seconds = run_rdkit(start)
    kept = {i: e for i, e in energies.items() if configuration(rdkit, i, amides) == wanted}
    rdkit_lowest = min(kept.values()) if kept else float("nan")
    # RDKit's distinct shapes near its lowest, greedily by energy.
    shapes = []
    for i in sorted(kept, key=kept.get):
        if kept[i] > rdkit_lowest + SHAPE_WINDOW:
            break
        positions = rdkit.GetConformer(i).GetPositions()
        if all(ring_rms(positions, other, ring, maps) >= SHAPE_RMS for other in shapes):
            shapes.append(positions)

    with tempfile.TemporaryDirectory() as folder:
        conformers, velkor_seconds, warnings = run_velkor(velkor, method, start, folder)
    velkor_lowest = min(float(c.GetProp("velkor_energy")) for c in conformers)
    ours = [c.GetConformer().GetPositions() for c in conformers]
    found = sum(1 for shape in shapes if any(ring_rms(shape, other, ring, maps) < SHAPE_RMS for other in ours))
    return {
        "name": name,
        "ring": len(ring),
        "velkor": velkor_lowest,
        "rdkit": rdkit_lowest,
        "shapes": len(shapes),
        "found": found,
        "kept": len(conformers),
        "velkor_cpu": velkor_seconds,
        "rdkit_cpu": rdkit_seconds,
        "warnings": warnings,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--velkor", default=os.path.join(here, "..", "build", "cli", "velkor"))
    parser.add_argument("--method", default="auto")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--only", default="", help="comma-separated parts of the names to measure")
    args = parser.parse_args()
    parts = [p for p in args.only.split(",") if p]
    tasks = [
        (name, smiles, args.velkor, args.method)
        for name, smiles in MACROCYCLES
        if not parts or any(p in name for p in parts)
    ]
    with ProcessPoolExecutor(max_workers=args.jobs) as pool:
        rows = list(pool.map(measure, tasks))

    print(
        "| macrocycle | ring | velkor lowest | RDKit lowest | difference | RDKit shapes <= 3 | found | velkor kept "
        "| velkor CPU s | RDKit CPU s |"
    )
    print("|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        print(
            "| %s | %d | %.2f | %.2f | %+.2f | %d | %d (%.0f%%) | %d | %.1f | %.1f |"
            % (
                r["name"],
                r["ring"],
                r["velkor"],
                r["rdkit"],
                r["velkor"] - r["rdkit"],
                r["shapes"],
                r["found"],
                100.0 * r["found"] / max(r["shapes"], 1),
                r["kept"],
                r["velkor_cpu"],
                r["rdkit_cpu"],
            )
        )
        for warning in r["warnings"]:
            print("  ", warning, file=sys.stderr)
    best = [min(r["velkor"], r["rdkit"]) for r in rows]
    above = sum(1 for r, b in zip(rows, best) if r["velkor"] > b + 1.0)
    fractions = [r["found"] / r["shapes"] for r in rows if r["shapes"] > 0]
    velkor_cpu = sum(r["velkor_cpu"] for r in rows)
    rdkit_cpu = sum(r["rdkit_cpu"] for r in rows)
    print()
    print("velkor more than 1 kcal/mol above the best either found: %d of %d" % (above, len(rows)))
    print("median fraction of RDKit's ring shapes found: %.0f%%" % (100.0 * statistics.median(fractions)))
    print("CPU: velkor %.1f s, RDKit %.1f s (%.2fx)" % (velkor_cpu, rdkit_cpu, velkor_cpu / rdkit_cpu))


if __name__ == "__main__":
    main()
