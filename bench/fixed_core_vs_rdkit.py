#!/usr/bin/env python3
"""`velkor search --template --core` next to RDKit's constrained embedding on
a series of anilinopyrimidines that share one core, one thread each.

The template is the CDK2 ligand ZINC03814452 of RDKit's cdk2.sdf in its
file pose (an imidazo[1,2-a]pyridine on a 2-anilinopyrimidine); the core is
the anilinopyrimidine (CORE below). The series (SERIES) is that ligand with
24 substituents on the aniline's para or meta position, among them the CDK2
ligand ZINC03814454. Each molecule starts from SMILES.

velkor: one run of `velkor search METHOD` on the series, with --template,
--core and --add-hydrogens; its CPU is the user+sys time of the child
(os.wait4).

RDKit: per molecule, EmbedMultipleConfs (--rdkit-conformers, ETKDG) with
coordMap holding the core's atoms at the template's coordinates, MMFF94
minimisation of each conformer with the core's atoms as fixed points (up to
2000 steps), then AlignMol onto the template by the core's atoms; its CPU
is time.process_time around those steps.

Figures (Markdown):
  - CPU of the series, conformers per molecule;
  - core: the largest distance of a core atom from the template's, over
    every conformer (no superposition: both sides write the template's
    frame);
  - pose outside the core: the RMS deviation of the atoms the molecule shares
    with the template beyond the core (the imidazopyridine and its methyl)
    from the template's, without superposition, for the closest conformer
    and for the lowest in energy (MMFF94 by RDKit, core not held);
    median, p90 and worst over the series.

Usage: fixed_core_vs_rdkit.py [--velkor build/cli/velkor] [--method auto]
         [--velkor-args "..."] [--rdkit-conformers 50]
Run it with /usr/bin/python3 (Debian's RDKit), from the repository's root.
"""
import argparse
import os
import shlex
import statistics
import subprocess
import tempfile
import time

import numpy as np
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem, rdMolAlign
from rdkit.Geometry import Point3D

CDK2 = "/usr/share/RDKit/Contrib/Fastcluster/testdata/cdk2.sdf"
TEMPLATE_NAME = "ZINC03814452"
CORE = "c1ccc(Nc2ncccn2)cc1"
# The template's whole heavy-atom graph: every molecule of the series has it.
SHARED = "Cc1nc2ccccn2c1-c1ccnc(Nc2ccccc2)n1"
SUBSTITUENTS = [
    "F",
    "Cl",
    "C",
    "OC",
    "OCC",
    "C(F)(F)F",
    "C#N",
    "N",
    "N(C)C",
    "S(N)(=O)=O",
    "C(N)=O",
    "CO",
    "CCO",
    "N3CCOCC3",
    "N3CCNCC3",
    "N3CCN(C)CC3",
    "SC",
    "OC(F)(F)F",
    "C(=O)OC",
    "NC(C)=O",
    "CN(C)C",
    "OCCOC",
]
SERIES = [("para_" + r, "Cc1nc2ccccn2c1-c1ccnc(Nc2ccc(%s)cc2)n1" % r) for r in SUBSTITUENTS] + [
    ("meta_OC", "Cc1nc2ccccn2c1-c1ccnc(Nc2cccc(OC)c2)n1"),
    ("ZINC03814454", "Cc1nc2ccccn2c1-c1ccnc(Nc2ccc(OC[C@@H](O)C[NH+](C)C)cc2)n1"),
]


def template_molecule():
    for molecule in Chem.SDMolSupplier(CDK2, removeHs=False):
        if molecule is not None and molecule.GetProp("_Name") == TEMPLATE_NAME:
            return molecule
    raise SystemExit("no %s in %s" % (TEMPLATE_NAME, CDK2))


def core_and_outside(template, molecule):
    """Every way of pairing the molecule's atoms with the template's over
    the shared atoms (the aniline ring maps two ways): lists of (molecule
    atom, template atom) pairs of the core and of the atoms beyond it."""
    shared = Chem.MolFromSmarts(SHARED)
    in_template = template.GetSubstructMatch(shared)
    core_template = set(template.GetSubstructMatch(Chem.MolFromSmarts(CORE)))
    mappings = []
    for in_molecule in molecule.GetSubstructMatches(shared, uniquify=False):
        pairs = list(zip(in_molecule, in_template))
        mappings.append(([p for p in pairs if p[1] in core_template], [p for p in pairs if p[1] not in core_template]))
    return mappings


def measures(template, molecule, smiles):
    """For each conformer, over the mapping that fits its core best: the
    largest core deviation and the RMS outside. Atoms are matched on the
    molecule as made from its SMILES (both sides keep that atom order,
    hydrogens last): MMFF94's typing changes the aromaticity flags of the
    molecule it types."""
    mappings = core_and_outside(template, Chem.AddHs(Chem.MolFromSmiles(smiles)))
    reference = template.GetConformer().GetPositions()
    result = []
    for conformer in molecule.GetConformers():
        x = conformer.GetPositions()
        best = None
        for core, outside in mappings:
            deviation = max(np.linalg.norm(x[m] - reference[t]) for m, t in core)
            rms = float(np.sqrt(np.mean([np.sum((x[m] - reference[t]) ** 2) for m, t in outside])))
            if best is None or deviation < best[0]:
                best = (float(deviation), rms)
        result.append(best)
    return result


def mmff_energies(molecule):
    properties = AllChem.MMFFGetMoleculeProperties(molecule)
    return [
        AllChem.MMFFGetMoleculeForceField(molecule, properties, confId=c.GetId()).CalcEnergy()
        for c in molecule.GetConformers()
    ]


def run_rdkit(template, smiles, conformers):
    molecule = Chem.AddHs(Chem.MolFromSmiles(smiles))
    core_pairs, _ = core_and_outside(template, molecule)[0]
    reference = template.GetConformer()
    start = time.process_time()
    coord_map = {m: Point3D(*reference.GetAtomPosition(t)) for m, t in core_pairs}
    ids = list(AllChem.EmbedMultipleConfs(molecule, numConfs=conformers, coordMap=coord_map, randomSeed=42))
    properties = AllChem.MMFFGetMoleculeProperties(molecule)
    for conformer_id in ids:
        field = AllChem.MMFFGetMoleculeForceField(molecule, properties, confId=conformer_id)
        for atom, _ in core_pairs:
            field.AddFixedPoint(atom)
        field.Minimize(maxIts=2000)
        rdMolAlign.AlignMol(molecule, template, prbCid=conformer_id, atomMap=core_pairs)
    seconds = time.process_time() - start
    return molecule, seconds


def summary(values):
    values = sorted(values)
    p90 = values[min(len(values) - 1, int(round(0.9 * (len(values) - 1))))]
    return "%.2f / %.2f / %.2f" % (statistics.median(values), p90, values[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--velkor", default="build/cli/velkor")
    parser.add_argument("--method", default="auto")
    parser.add_argument("--velkor-args", default="")
    parser.add_argument("--rdkit-conformers", type=int, default=50)
    options = parser.parse_args()
    RDLogger.DisableLog("rdApp.*")
    print("load:", subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    template = template_molecule()
    with tempfile.TemporaryDirectory() as folder:
        template_path = os.path.join(folder, "template.sdf")
        with Chem.SDWriter(template_path) as writer:
            writer.write(template)
        series_path = os.path.join(folder, "series.smi")
        with open(series_path, "w") as stream:
            stream.writelines("%s %s\n" % (smiles, name) for name, smiles in SERIES)
        output = os.path.join(folder, "velkor.sdf")
        # Side by side in one run: velkor's child first, then RDKit here.
        before = os.times()
        process = subprocess.run(
            [
                options.velkor,
                "search",
                options.method,
                series_path,
                "--template",
                template_path,
                "--core",
                CORE,
                "--add-hydrogens",
                "--json",
                "--quiet",
                "-o",
                output,
                *shlex.split(options.velkor_args),
            ],
            capture_output=True,
            text=True,
        )
        after = os.times()
        velkor_cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
        if process.returncode != 0:
            raise SystemExit("velkor failed:\n" + process.stderr)
        velkor = {}
        for molecule in Chem.SDMolSupplier(output, removeHs=False):
            name = molecule.GetProp("_Name")
            if name not in velkor:
                velkor[name] = Chem.Mol(molecule)
                velkor[name].RemoveAllConformers()
            velkor[name].AddConformer(molecule.GetConformer(), assignId=True)
        rdkit, rdkit_cpu = {}, 0.0
        for name, smiles in SERIES:
            rdkit[name], seconds = run_rdkit(template, smiles, options.rdkit_conformers)
            rdkit_cpu += seconds
    rows = []
    for side, ensembles, cpu in (
        ("velkor %s" % options.method, velkor, velkor_cpu),
        ("RDKit coordMap", rdkit, rdkit_cpu),
    ):
        closest, lowest, core, counts = [], [], [], []
        for name, smiles in SERIES:
            molecule = ensembles.get(name)
            if molecule is None or molecule.GetNumConformers() == 0:
                raise SystemExit("%s: no conformer of %s" % (side, name))
            per_conformer = measures(template, molecule, smiles)
            energies = mmff_energies(molecule)
            closest.append(min(rms for _, rms in per_conformer))
            lowest.append(per_conformer[int(np.argmin(energies))][1])
            core.append(max(deviation for deviation, _ in per_conformer))
            counts.append(molecule.GetNumConformers())
        rows.append(
            "| %s | %.1f | %.1f | %.4f | %s | %s |"
            % (side, cpu, statistics.mean(counts), max(core), summary(closest), summary(lowest))
        )
    print("\n%d molecules sharing the core %s; template %s (cdk2.sdf)\n" % (len(SERIES), CORE, TEMPLATE_NAME))
    print(
        "| side | CPU s | conformers per molecule | largest core deviation (A) | "
        "outside RMS, closest conformer (median / p90 / worst, A) | outside RMS, lowest energy (A) |"
    )
    print("|---|---|---|---|---|---|")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
