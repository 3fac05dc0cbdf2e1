#!/usr/bin/env python3
"""How close `velkor search` comes to bioactive conformations in each energy
model (force field variant and dielectric).

Two sets: the 47 CDK2 ligands and the ligands of the CalcLigRMSD PDB files
(every crystal ligand file whose bond orders one of search_audit's templates
fits, copies of the same coordinates counted once). Each molecule starts
from an RDKit embedding (closeness.py's: ETKDG seed 7, MMFF94-minimised) and
is searched with `velkor search METHOD --threads 1` once per model and
seed, JOBS runs at a time. Closeness is the lowest symmetric heavy-atom RMS
deviation between the file's conformation and any kept conformer. Prints a
Markdown table per set over every molecule and seed: median, mean and worst
closeness, the range of the per-seed medians, the share of runs within 0.5
and 1.0 A, how often the model is the closest of all for the molecule and
seed (ties within 0.05 A count for each), the molecules whose closeness
(mean over the seeds) is better or worse than constant 1's by more than
0.05 A, and the summed seconds.

Usage: energy_models.py [--velkor PATH] [--method auto] [--jobs 4]
                        [--seeds 42,1,2] [--max-time S] [--detail]
Run it with /usr/bin/python3 (Debian's RDKit).
"""
import argparse
import collections
import os
import statistics
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import closeness as measure  # noqa: E402
import search_audit as audit  # noqa: E402

RDLogger.DisableLog("rdApp.*")

MODELS = [
    ("constant 1", []),
    ("distance 1", ["--dielectric", "distance"]),
    ("distance 4", ["--dielectric", "distance", "--dielectric-constant", "4"]),
    ("constant 4", ["--dielectric-constant", "4"]),
    ("mmff94s", ["--force-field", "mmff94s"]),
]
TIE = 0.05


def cdk2_set():
    return [m for m in Chem.SDMolSupplier(measure.CDK2, removeHs=False) if m is not None]


def pdb_set():
    """Crystal ligands of the PDB files, bond orders from the templates."""
    templates = {smiles for smiles in audit.PDB_TEMPLATES.values()}
    found = []
    for name in sorted(os.listdir(audit.LIGRMSD)):
        if not name.endswith(".pdb") or name.startswith(("docked", "aurka", "crystal")):
            continue
        raw = Chem.MolFromPDBFile(os.path.join(audit.LIGRMSD, name), removeHs=True)
        if raw is None or raw.GetNumAtoms() > 80:
            continue
        for smiles in templates:
            template = Chem.MolFromSmiles(smiles)
            if template.GetNumAtoms() != raw.GetNumAtoms():
                continue
            try:
                molecule = AllChem.AssignBondOrdersFromTemplate(template, raw)
                Chem.SanitizeMol(molecule)
            except (ValueError, RuntimeError):
                continue
            positions = molecule.GetConformer().GetPositions()
            if any(
                Chem.MolToSmiles(other) == Chem.MolToSmiles(molecule)
                and abs(other.GetConformer().GetPositions() - positions).max() < 0.01
                for _, other in found
            ):
                break  # the same coordinates under another file name
            molecule.SetProp("_Name", name[:-4])
            found.append((name, molecule))
            break
    return [Chem.AddHs(m, addCoords=True) for _, m in found]


def paired(by_run, name, baseline):
    """Molecules whose closeness, averaged over the seeds, is better or worse
    than the baseline model's by more than TIE."""
    differences = collections.defaultdict(list)
    for (index, _), row in by_run.items():
        if row[name] is not None and row[baseline] is not None:
            differences[index].append(row[name] - row[baseline])
    means = [statistics.mean(d) for d in differences.values()]
    return sum(m < -TIE for m in means), sum(m > TIE for m in means)


def run_set(label, references, arguments, work):
    program = os.path.realpath(arguments.velkor)
    tasks = []
    for index, reference in enumerate(references):
        start = measure.start_from_embedding(reference)
        if start is None:
            print("%s %d: no embedding" % (label, index + 1), file=sys.stderr)
            continue
        path = os.path.join(work, "%s-start-%d.sdf" % (label, index))
        with Chem.SDWriter(path) as writer:
            writer.write(start)
        tasks.append((index, reference, path))

    def run(task, model, seed):
        index, reference, path = task
        name, options = model
        output = os.path.join(work, "%s-%s-%d-%d.sdf" % (label, name.replace(" ", ""), index, seed))
        seeded = [*options, "--threads", "1"] + (["--seed", str(seed)] if arguments.method != "systematic" else [])
        conformers, seconds, _ = measure.velkor(program, arguments.method, path, output, arguments.max_time, seeded)
        written = conformers[0].GetProp("velkor_forcefield") if conformers else ""
        return name, (index, seed), measure.closeness(reference, conformers), seconds, written

    seeds = [int(s) for s in arguments.seeds.split(",")]
    with ThreadPoolExecutor(arguments.jobs) as pool:
        futures = [pool.submit(run, task, model, seed) for seed in seeds for task in tasks for model in MODELS]
        results = [f.result() for f in futures]

    by_run = collections.defaultdict(dict)  # (molecule, seed) -> model -> closeness
    seconds = collections.Counter()
    written = {}
    for name, key, rms, took, model in results:
        by_run[key][name] = rms
        seconds[name] += took
        written.setdefault(name, model)
    print(
        "%s: %d molecules x %d seeds, velkor search %s, one thread each, %d jobs"
        % (label, len(tasks), len(seeds), arguments.method, arguments.jobs)
    )
    print()
    print(
        "| model | written as | empty | median | per-seed medians | mean | worst | <= 0.5 A | <= 1.0 A "
        "| closest | closer / farther than %s | seconds |" % MODELS[0][0]
    )
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for name, _ in MODELS:
        values = [by_run[key][name] for key in sorted(by_run)]
        found = [v for v in values if v is not None]
        medians = [
            statistics.median(v for (i, s), row in by_run.items() if s == seed for v in [row[name]] if v is not None)
            for seed in seeds
        ]
        closest = 0
        for row in by_run.values():
            others = [v for v in row.values() if v is not None]
            if row[name] is not None and row[name] <= min(others) + TIE:
                closest += 1
        closer, farther = paired(by_run, name, MODELS[0][0])
        print(
            "| %s | %s | %d | %.3f | %.3f-%.3f | %.3f | %.3f | %.0f%% | %.0f%% | %d | %d / %d | %.1f |"
            % (
                name,
                written.get(name, ""),
                len(values) - len(found),
                statistics.median(found),
                min(medians),
                max(medians),
                statistics.mean(found),
                max(found),
                100.0 * sum(v <= 0.5 for v in found) / len(found),
                100.0 * sum(v <= 1.0 for v in found) / len(found),
                closest,
                closer,
                farther,
                seconds[name],
            )
        )
    print()
    if arguments.detail:
        names = [name for name, _ in MODELS]
        print("molecule seed " + " | ".join(names))
        for index, seed in sorted(by_run):
            row = by_run[(index, seed)]
            title = references[index].GetProp("_Name") if references[index].HasProp("_Name") else str(index + 1)
            print(title, seed, " ".join("%.3f" % row[n] if row[n] is not None else "-" for n in names))
        print()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--velkor", default="build/cli/velkor")
    parser.add_argument("--method", default="auto")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--seeds", default="42", help="seeds of the stochastic searches, comma-separated")
    parser.add_argument("--max-time", type=float, default=0.0, help="per molecule and model (0: none)")
    parser.add_argument("--sets", default="cdk2,pdb")
    parser.add_argument("--detail", action="store_true", help="closeness per molecule and model")
    arguments = parser.parse_args()
    sets = {"cdk2": cdk2_set, "pdb": pdb_set}
    with tempfile.TemporaryDirectory() as work:
        for label in arguments.sets.split(","):
            run_set(label, sets[label](), arguments, work)


if __name__ == "__main__":
    main()
