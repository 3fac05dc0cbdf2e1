#!/usr/bin/env python3
"""Audit of `velkor search` and `velkor rmsd` output against RDKit.

Builds a set of real ligands (CDK2 ligands of RDKit's Fastcluster test data
with hydrogens added and the file's coordinates kept; the CalcLigRMSD PDB
ligands with bond orders from SMILES templates and hydrogens added; a few
molecules of RDKit's NCI sample with stereocentres, E/Z double bonds,
charges, macrocycles or fused rings, embedded with ETKDG), runs
`velkor search METHOD --json` on them for every method asked for, and checks
each written conformer against RDKit:

  topology  atoms in input order, elements, formal charges and bonds (with
            orders) as in the input
  stereo    CIP labels of the stereocentres and E/Z of the double bonds, both
            perceived from 3D, as in the input
  bonds     every ring bond within --bond-tolerance (0.1 A) of its length in
            the MMFF94-minimised input (other bonds are counted apart)
  energy    velkor_energy within --energy-tolerance (0.02 kcal/mol) of
            RDKit's MMFF94 energy of the written coordinates
  order     energies ascending, velkor_rank 1..n, within the energy window
  rms_input velkor_rmsd_to_input equal (0.002 A) to RDKit's symmetric
            heavy-atom GetBestRMS to the input; where it is lower, equal to
            the RMS over the symmetry of elements and connections alone
            (bond orders ignored), which is how velkor matches atoms
  distinct  no two conformers of a molecule closer than the duplicate
            threshold (0.5 A, symmetric heavy-atom RMS, elements and
            connections)
  summary   the JSON line's kept, atoms, method and lowest_energy agree with
            the file

and then `velkor rmsd` on the CalcLigRMSD pose files and on the search
ensembles against RDKit's GetBestRMS / CalcRMS (heavy atoms; for the random
ensembles also with the probe's atoms shuffled, with and without hydrogens).
Variant runs (auto with --rmsd 1 --energy-window 3 --max-conformers 5, auto
with --threads 3 against one thread, random with --minimize all, systematic
with --no-minimize) go through the same checks unless --no-variants.

Prints a table of pass/fail counts per check and every failure.

Usage: search_audit.py [--velkor PATH] [--methods auto,random,mc,systematic]
                       [--cdk2 N] [--nci N] [--max-time S] [--jobs N]
                       [--rings N] [--warnings] [--no-variants] [--keep DIR]
Run it with /usr/bin/python3 (Debian's RDKit), e.g.
  taskset -c 0-6 /usr/bin/python3 bench/search_audit.py --velkor build/cli/velkor
"""
import argparse
import collections
import json
import os
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem, rdMolAlign

RDLogger.DisableLog("rdApp.*")

CDK2 = "/usr/share/RDKit/Contrib/Fastcluster/testdata/cdk2.sdf"
LIGRMSD = "/usr/share/RDKit/Contrib/CalcLigRMSD/data"
NCI = "/usr/share/RDKit/Data/NCI/first_5K.smi"

# Bond-order templates of the CalcLigRMSD ligands (the PDB files have none).
PDB_TEMPLATES = {
    "SKE_renamed.pdb": "Nc1nc(Nc2ccc(S(N)(=O)=O)cc2)nn1C(=O)c1c(F)cccc1F",
    "AKI_renamed.pdb": "O=C(Nc1ccccc1)Nc1ccc(CCNc2ncnc3oc(-c4ccccc4)c(-c4ccccc4)c23)cc1",
    "4i23_1C9.pdb": "COc1cc2ncnc(Nc3ccc(F)c(Cl)c3)c2cc1N",
    "4i24_1C9.pdb": "COc1cc2ncnc(Nc3ccc(F)c(Cl)c3)c2cc1NC(=O)C=CCN",
    "ACP_renamed.pdb": "Nc1ncnc2c1ncn2C1OC(COP(=O)([O-])OP(=O)(O)CP(=O)(O)O)C(O)C1O",
    "JVE_renamed.pdb": "O=C1NCC2=C1C(c1ccccc1F)c1c[nH]nc1N2",
    "1d4i_BEG.pdb": "O=C(NC1c2ccccc2CC1O)C(CC(O)C(OCc1ccccc1)C(=O)NC1c2ccccc2CC1O)OCc1ccccc1",
}

# velkor rmsd cases: (reference, probe, in place).
RMSD_CASES = [
    ("ACP_renamed.pdb", "ACP_crystal_aligned_1.pdb", True),
    ("ACP_renamed.pdb", "ACP_crystal_aligned_2.pdb", True),
    ("SKE_renamed.pdb", "SKE_crystal_aligned_1.pdb", True),
    ("ACP_renamed.pdb", "docked_2c6e_ACP_pH74_netcharge1.pdb", False),
    ("AKI_renamed.pdb", "docked_2c6e_AKI_pH74_netcharge1.pdb", False),
    ("JVE_renamed.pdb", "docked_2c6e_JVE_pH74_netcharge1.pdb", False),
    ("N15_renamed.pdb", "docked_2c6e_N15_pH74_netcharge1.pdb", False),
    ("SKE_renamed.pdb", "docked_2c6e_SKE_pH74_netcharge1.pdb", False),
    ("ACP_renamed.pdb", "docked_2c6e_ACP_pH74_netcharge1.pdb", True),
    ("SKE_renamed.pdb", "docked_2c6e_SKE_pH74_netcharge1.pdb", True),
]


# ---------------------------------------------------------------- molecules


def with_hydrogens(molecule):
    return Chem.AddHs(molecule, addCoords=True)


def cdk2_molecules(count):
    out = []
    for index, molecule in enumerate(Chem.SDMolSupplier(CDK2, removeHs=False)):
        if molecule is None or len(out) >= count:
            continue
        molecule = with_hydrogens(molecule)
        molecule.SetProp("_Name", "cdk2_%d_%s" % (index + 1, molecule.GetProp("_Name")))
        out.append(molecule)
    return out


def pdb_molecules():
    out = []
    for name, smiles in PDB_TEMPLATES.items():
        raw = Chem.MolFromPDBFile(os.path.join(LIGRMSD, name), removeHs=True)
        try:
            molecule = AllChem.AssignBondOrdersFromTemplate(Chem.MolFromSmiles(smiles), raw)
            Chem.SanitizeMol(molecule)
        except (ValueError, RuntimeError) as error:
            print("skipped %s: %s" % (name, error), file=sys.stderr)
            continue
        molecule = with_hydrogens(molecule)
        molecule.SetProp("_Name", "pdb_" + name[:-4])
        out.append(molecule)
    return out


def nci_molecules(per_kind):
    wanted = {k: [] for k in ("stereo", "ez", "charged", "macrocycle", "fused")}
    for line in open(NCI):
        smiles, name = line.split()[:2]
        parent = Chem.MolFromSmiles(smiles)
        if parent is None or "." in smiles or not 12 <= parent.GetNumHeavyAtoms() <= 40:
            continue
        rings = parent.GetRingInfo()
        kinds = []
        if len(Chem.FindMolChiralCenters(parent, includeUnassigned=True, useLegacyImplementation=False)) >= 2:
            kinds.append("stereo")
        Chem.FindPotentialStereoBonds(parent, cleanIt=True)
        if any(b.GetStereo() == Chem.BondStereo.STEREOANY and not b.IsInRing() for b in parent.GetBonds()):
            kinds.append("ez")
        if (
            any(a.GetFormalCharge() != 0 for a in parent.GetAtoms())
            and not smiles.count("[N+](=O)[O-]")
            and not smiles.count("[N+]([O-])=O")
        ):
            kinds.append("charged")
        if any(len(r) >= 12 for r in rings.AtomRings()):
            kinds.append("macrocycle")
        aliphatic = [set(r) for r in rings.AtomRings() if not all(parent.GetAtomWithIdx(i).GetIsAromatic() for i in r)]
        if any(len(a & b) == 2 for i, a in enumerate(aliphatic) for b in aliphatic[i + 1 :]):
            kinds.append("fused")
        kinds = [k for k in kinds if len(wanted[k]) < per_kind]
        if not kinds:
            continue
        molecule = Chem.AddHs(parent)
        if AllChem.EmbedMolecule(molecule, randomSeed=42) != 0 or not AllChem.MMFFHasAllMoleculeParams(molecule):
            continue
        molecule.SetProp("_Name", "nci_%s_%s" % (kinds[0], name))
        wanted[kinds[0]].append(molecule)
        if all(len(v) >= per_kind for v in wanted.values()):
            break
    return [m for v in wanted.values() for m in v]


# Ring systems (--rings): a flexible ring inside a bridged bicycle, rigid
# cages, a spiro compound, rings of 10 to 14 atoms.
RING_SMILES = [
    ("tropanol", "CN1C2CCC1CC(C2)O"),
    ("tropane_ester", "CN1C2CCC1CC(C2)OC(=O)C"),
    ("cocaine", "COC(=O)C1C(OC(=O)c2ccccc2)CC2CCC1N2C"),
    ("norbornane_ester", "CCOC(=O)C1CC2CCC1C2"),
    ("camphor", "CC1(C)C2CCC1(C)C(=O)C2"),
    ("adamantane", "C1C2CC3CC1CC(C2)C3"),
    ("amantadine", "NC12CC3CC(CC(C3)C1)C2"),
    ("cubane", "C12C3C4C1C5C2C3C45"),
    ("bicyclooctane_ol", "OCC1CC2CCC1CC2"),
    ("spiro_decanone", "O=C1CCC2(CC1)CCCC2"),
    ("cyclodecanol", "OC1CCCCCCCCC1"),
    ("dodecanolide", "O=C1CCCCCCCCCCCO1"),
    ("cyclotetradecane", "C1CCCCCCCCCCCCC1"),
]


def ring_kinds(parent):
    """bridged, spiro, fused (non-aromatic rings sharing one bond) and
    macrocycle (a ring of 8 to 14 atoms) as they apply."""
    rings = [set(r) for r in parent.GetRingInfo().AtomRings()]
    aliphatic = [r for r in rings if not all(parent.GetAtomWithIdx(i).GetIsAromatic() for i in r)]
    shared = [len(a & b) for i, a in enumerate(aliphatic) for b in aliphatic[i + 1 :]]
    kinds = []
    if any(n >= 3 for n in shared):
        kinds.append("bridged")
    if any(n == 1 for n in shared):
        kinds.append("spiro")
    if any(n == 2 for n in shared):
        kinds.append("fused")
    if any(8 <= len(r) <= 14 for r in rings):
        kinds.append("macro")
    return kinds


def embedded(smiles, name):
    molecule = Chem.AddHs(Chem.MolFromSmiles(smiles))
    if AllChem.EmbedMolecule(molecule, randomSeed=42) != 0 or not AllChem.MMFFHasAllMoleculeParams(molecule):
        return None
    molecule.SetProp("_Name", name)
    return molecule


def ring_molecules(per_kind):
    """The bridged and caged molecules above and, per ring kind, the first
    `per_kind` NCI molecules of 10 to 40 heavy atoms."""
    out = [m for m in (embedded(s, "ring_" + n) for n, s in RING_SMILES) if m is not None]
    wanted = {k: [] for k in ("bridged", "spiro", "fused", "macro")}
    for line in open(NCI):
        smiles, name = line.split()[:2]
        parent = Chem.MolFromSmiles(smiles)
        if parent is None or "." in smiles or not 10 <= parent.GetNumHeavyAtoms() <= 40:
            continue
        kinds = [k for k in ring_kinds(parent) if len(wanted[k]) < per_kind]
        if not kinds:
            continue
        molecule = embedded(smiles, "nci_%s_%s" % (kinds[0], name))
        if molecule is not None:
            wanted[kinds[0]].append(molecule)
        if all(len(v) >= per_kind for v in wanted.values()):
            break
    return out + [m for v in wanted.values() for m in v]


# ---------------------------------------------------------------- measures


def heavy(molecule):
    # RemoveHs keeps some hydrogens (those that define a double bond's
    # stereo, for one); velkor's heavy atoms have none.
    return Chem.RemoveAllHs(molecule, sanitize=False)


def plain_maps(molecule):
    """Automorphisms of the heavy atoms by elements and connections alone."""
    skeleton = Chem.RWMol(heavy(molecule))
    for atom in skeleton.GetAtoms():
        atom.SetFormalCharge(0)
        atom.SetIsAromatic(False)
        atom.SetNoImplicit(True)
        atom.SetNumExplicitHs(0)
    for bond in skeleton.GetBonds():
        bond.SetBondType(Chem.BondType.SINGLE)
        bond.SetIsAromatic(False)
    skeleton.UpdatePropertyCache(strict=False)
    return [np.array(m) for m in skeleton.GetSubstructMatches(skeleton, uniquify=False, maxMatches=100000)]


def kabsch_rms(a, b):
    a = a - a.mean(axis=0)
    b = b - b.mean(axis=0)
    u, s, vt = np.linalg.svd(a.T @ b)
    if np.linalg.det(u @ vt) < 0:
        s[-1] = -s[-1]
    value = (np.sum(a * a) + np.sum(b * b) - 2.0 * np.sum(s)) / len(a)
    return float(np.sqrt(max(value, 0.0)))


def symmetric_rms(maps, reference, probe):
    return min(kabsch_rms(reference, probe[m]) for m in maps)


def heavy_positions(molecule):
    """In the order of heavy(), whose atoms the maps number."""
    return np.array(heavy(molecule).GetConformer().GetPositions())


def from_3d(molecule):
    """Stereo perceived from the coordinates alone ("either" bonds included)."""
    copy = Chem.Mol(molecule)
    for bond in copy.GetBonds():
        if bond.GetStereo() == Chem.BondStereo.STEREOANY:
            bond.SetStereo(Chem.BondStereo.STEREONONE)
        if bond.GetBondDir() in (Chem.BondDir.EITHERDOUBLE, Chem.BondDir.UNKNOWN):
            bond.SetBondDir(Chem.BondDir.NONE)
    Chem.AssignStereochemistryFrom3D(copy, replaceExistingTags=True)
    return copy


def stereo_of(molecule):
    copy = from_3d(molecule)
    centres = {a.GetIdx(): a.GetProp("_CIPCode") for a in copy.GetAtoms() if a.HasProp("_CIPCode")}
    bonds = {
        b.GetIdx(): str(b.GetStereo())
        for b in copy.GetBonds()
        if b.GetStereo() in (Chem.BondStereo.STEREOE, Chem.BondStereo.STEREOZ)
    }
    return centres, bonds


def topology_of(molecule):
    atoms = [(a.GetAtomicNum(), a.GetFormalCharge()) for a in molecule.GetAtoms()]
    bonds = sorted(
        (
            min(b.GetBeginAtomIdx(), b.GetEndAtomIdx()),
            max(b.GetBeginAtomIdx(), b.GetEndAtomIdx()),
            b.GetBondTypeAsDouble(),
        )
        for b in molecule.GetBonds()
    )
    return atoms, bonds


def mmff_energy(molecule):
    properties = AllChem.MMFFGetMoleculeProperties(molecule, mmffVariant="MMFF94")
    return AllChem.MMFFGetMoleculeForceField(molecule, properties, nonBondedThresh=100.0).CalcEnergy()


def minimised(molecule):
    copy = Chem.Mol(molecule)
    AllChem.MMFFOptimizeMolecule(copy, mmffVariant="MMFF94", maxIters=10000)
    return copy


def bond_lengths(molecule):
    conformer = molecule.GetConformer()
    return np.array(
        [
            (conformer.GetAtomPosition(b.GetBeginAtomIdx()) - conformer.GetAtomPosition(b.GetEndAtomIdx())).Length()
            for b in molecule.GetBonds()
        ]
    )


# ---------------------------------------------------------------- audit


class Tally:
    def __init__(self):
        self.counts = collections.defaultdict(lambda: [0, 0])
        self.failures = []
        self.notes = []
        self.worst = collections.defaultdict(float)

    def spread(self, name, value):
        self.worst[name] = max(self.worst[name], value)

    def check(self, name, ok, where, detail):
        self.counts[name][0 if ok else 1] += 1
        if not ok:
            self.failures.append("%s: %s: %s" % (name, where, detail))

    def note(self, text):
        self.notes.append(text)


def run(command):
    return subprocess.run(command, capture_output=True, text=True)


# Runs besides the plain methods: label, method, options. The checks follow
# the options (duplicate threshold, window, cap); "threads" runs must give
# the file of their method's one-thread run.
VARIANTS = [
    ("auto-tight", "auto", ["--rmsd", "1.0", "--energy-window", "3", "--max-conformers", "5"]),
    ("auto-threads", "auto", ["--threads", "3"]),
    ("random-all", "random", ["--minimize", "all"]),
    ("systematic-raw", "systematic", ["--no-minimize"]),
]


def option(options, name, default):
    return float(options[options.index(name) + 1]) if name in options else default


def audit_method(args, label, method, options, inputs, folder, tally):
    source = os.path.join(folder, "input.sdf")
    output = os.path.join(folder, "out_%s.sdf" % label)
    command = [args.velkor, "search", method, source, "-o", output, "--json", "--quiet"] + options
    if args.max_time:
        command += ["--max-time", str(args.max_time)]
    done = run(command)
    summaries = {}
    for line in done.stdout.splitlines():
        entry = json.loads(line)
        summaries[entry["title"]] = entry
    for line in done.stderr.splitlines():
        if "warning" not in line or args.warnings:
            tally.note("%s: %s" % (label, line))
    groups = collections.OrderedDict()
    if os.path.exists(output):
        for record in Chem.SDMolSupplier(output, removeHs=False):
            if record is None:
                tally.check("readable", False, method, "an output record RDKit cannot read")
                continue
            groups.setdefault(record.GetProp("_Name"), []).append(record)
    for molecule, reference in inputs:
        where = "%s %s" % (label, molecule.GetProp("_Name"))
        records = groups.get(molecule.GetProp("_Name"), [])
        summary = summaries.get(molecule.GetProp("_Name"))
        tally.check(
            "written",
            bool(records) and summary is not None,
            where,
            "no conformers written" if not records else "no summary line",
        )
        if not records:
            continue
        limits = (
            option(options, "--rmsd", 0.5),
            option(options, "--energy-window", 10.0),
            int(option(options, "--max-conformers", 0)),
            "--no-minimize" in options,
        )
        audit_molecule(args, where, molecule, reference, records, summary, limits, tally)


def audit_molecule(args, where, molecule, reference, records, summary, limits, tally):
    threshold, window, cap, raw = limits
    # Raw ring closures may miss by the closure distance (0.2 A).
    bond_tolerance = args.bond_tolerance + (0.2 if raw else 0.0)
    topology = topology_of(molecule)
    centres, double_bonds = stereo_of(molecule)
    ring = np.array([b.IsInRing() for b in molecule.GetBonds()])
    reference_lengths = bond_lengths(reference)
    bo_maps = [
        np.array(m) for m in heavy(molecule).GetSubstructMatches(heavy(molecule), uniquify=False, maxMatches=100000)
    ]
    maps = plain_maps(molecule)
    input_heavy = heavy_positions(molecule)
    energies = []
    positions = []
    for rank, record in enumerate(records, 1):
        at = "%s conformer %d" % (where, rank)
        same = topology_of(record) == topology
        tally.check("topology", same, at, "connection table, charges or atom order differ")
        if not same:
            continue
        got_centres, got_bonds = stereo_of(record)
        tally.check(
            "stereo",
            (got_centres, got_bonds) == (centres, double_bonds),
            at,
            "centres %s -> %s, double bonds %s -> %s" % (centres, got_centres, double_bonds, got_bonds),
        )
        deviation = np.abs(bond_lengths(record) - reference_lengths)
        worst_ring = float(deviation[ring].max()) if ring.any() else 0.0
        tally.check(
            "ring_bonds",
            worst_ring <= bond_tolerance,
            at,
            "a ring bond differs by %.3f A from the minimised input's" % worst_ring,
        )
        worst_chain = float(deviation[~ring].max()) if (~ring).any() else 0.0
        tally.check(
            "chain_bonds",
            worst_chain <= bond_tolerance,
            at,
            "a chain bond differs by %.3f A from the minimised input's" % worst_chain,
        )
        written = float(record.GetProp("velkor_energy"))
        energy = mmff_energy(record)
        tally.spread("energy |velkor - RDKit| (kcal/mol)", abs(written - energy))
        tally.spread("ring bond deviation (A)", worst_ring)
        tally.check(
            "energy",
            abs(written - energy) <= args.energy_tolerance,
            at,
            "velkor_energy %.4f, RDKit MMFF94 %.4f" % (written, energy),
        )
        tally.check(
            "rank", record.GetProp("velkor_rank") == str(rank), at, "velkor_rank %s" % record.GetProp("velkor_rank")
        )
        energies.append(written)
        probe = heavy_positions(record)
        positions.append(probe)
        stated = float(record.GetProp("velkor_rmsd_to_input"))
        with_orders = rdMolAlign.GetBestRMS(heavy(record), heavy(molecule), maxMatches=100000)
        without = symmetric_rms(maps, input_heavy, probe)
        ok = abs(stated - with_orders) <= 0.002 or abs(stated - without) <= 0.002
        tally.spread("rmsd_to_input |velkor - RDKit| (A)", min(abs(stated - with_orders), abs(stated - without)))
        tally.check(
            "rms_input",
            ok,
            at,
            "velkor_rmsd_to_input %.4f, RDKit GetBestRMS %.4f, elements and "
            "connections %.4f" % (stated, with_orders, without),
        )
        if ok and with_orders - stated > 0.002:
            tally.note(
                "%s: velkor_rmsd_to_input %.4f below RDKit's %.4f (symmetry without bond orders: %d "
                "against %d automorphisms)" % (at, stated, with_orders, len(maps), len(bo_maps))
            )
    if energies:
        ascending = all(a <= b + 1e-9 for a, b in zip(energies, energies[1:]))
        tally.check(
            "order",
            ascending and energies[-1] - energies[0] <= window + 1e-3 and (cap == 0 or len(energies) <= cap),
            where,
            "energies %s" % energies[:8],
        )
    closest = (None, 99.0)
    for i in range(len(positions)):
        for j in range(i):
            value = symmetric_rms(maps, positions[j], positions[i])
            if value < closest[1]:
                closest = ((j + 1, i + 1), value)
    tally.check(
        "distinct", closest[1] >= threshold - 0.002, where, "conformers %s are %.4f A apart" % (closest[0], closest[1])
    )
    if summary is not None:
        agree = (
            summary["kept"] == len(records)
            and summary["atoms"] == molecule.GetNumAtoms()
            and summary["method"] == records[0].GetProp("velkor_method")
            and abs(summary["lowest_energy"] - float(records[0].GetProp("velkor_energy"))) <= 1e-3
            and summary["minimized"] <= summary["generated"]
            and summary["kept"] <= summary["generated"]
        )
        tally.check(
            "summary",
            agree,
            where,
            "summary %s against %d records, method %s" % (summary, len(records), records[0].GetProp("velkor_method")),
        )


def audit_rmsd_poses(args, tally):
    for ref_name, probe_name, in_place in RMSD_CASES:
        ref_path, probe_path = (os.path.join(LIGRMSD, n) for n in (ref_name, probe_name))
        command = [args.velkor, "rmsd", ref_path, probe_path, "--heavy-only", "--json"]
        if in_place:
            command.append("--in-place")
        done = run(command)
        where = "rmsd %s %s%s" % (ref_name, probe_name, " --in-place" if in_place else "")
        lines = [json.loads(line) for line in done.stdout.splitlines()]
        reference = Chem.MolFromPDBFile(ref_path)
        probe = Chem.MolFromPDBFile(probe_path)
        if not lines:
            tally.note("%s: velkor gave no value: %s" % (where, done.stderr.strip()))
            continue
        stated = lines[0]["rmsd"]
        values = {}
        template = PDB_TEMPLATES.get(ref_name)
        for label, use_template in (("single bonds", False), ("bond orders", True)):
            if use_template and template is None:
                continue
            try:
                r, p = reference, probe
                if use_template:
                    pattern = Chem.MolFromSmiles(template)
                    r = AllChem.AssignBondOrdersFromTemplate(pattern, reference)
                    p = AllChem.AssignBondOrdersFromTemplate(pattern, heavy(probe))
                r, p = heavy(r), heavy(p)
                if in_place:
                    values[label] = rdMolAlign.CalcRMS(p, r, maxMatches=100000)
                else:
                    values[label] = rdMolAlign.GetBestRMS(p, r, maxMatches=100000)
            except (ValueError, RuntimeError) as error:
                values[label] = "RDKit failed: %s" % str(error).splitlines()[0][:60]
        numbers = [v for v in values.values() if isinstance(v, float)]
        if not numbers:
            tally.note("%s: velkor %.4f, RDKit %s" % (where, stated, values))
            continue
        # Elements and connections (PDB without orders) is velkor's own matching.
        tally.note("%s: velkor %.4f, RDKit %s" % (where, stated, values))
        judge = values.get("single bonds")
        ok = isinstance(judge, float) and abs(stated - judge) <= 1e-3
        tally.check("rmsd_poses", ok, where, "velkor %.4f, RDKit %s" % (stated, values))
        order = values.get("bond orders")
        if isinstance(order, float) and order - stated > 1e-3:
            tally.note(
                "%s: velkor %.4f below RDKit with bond orders %.4f (symmetry only without orders)"
                % (where, stated, order)
            )


def records_by_name(path):
    """The conformers of an output file, grouped by molecule name."""
    records = collections.defaultdict(list)
    for record in Chem.SDMolSupplier(path, removeHs=False):
        if record is not None:
            records[record.GetProp("_Name")].append(record)
    return records


def audit_rmsd_ensembles(args, method, inputs, folder, tally):
    output = os.path.join(folder, "out_%s.sdf" % method)
    if not os.path.exists(output):
        return
    records = records_by_name(output)
    for molecule, _ in inputs:
        name = molecule.GetProp("_Name")
        if not records[name]:
            continue
        ref = os.path.join(folder, "ref_%s.sdf" % name)
        probes = os.path.join(folder, "probes_%s_%s.sdf" % (method, name))
        Chem.MolToMolFile(molecule, ref)
        writer = Chem.SDWriter(probes)
        for record in records[name]:
            writer.write(record)
        writer.close()
        done = run([args.velkor, "rmsd", ref, probes, "--heavy-only", "--json"])
        values = [json.loads(line)["rmsd"] for line in done.stdout.splitlines()]
        where = "rmsd %s %s" % (method, name)
        if len(values) != len(records[name]):
            tally.check(
                "rmsd_ensemble",
                False,
                where,
                "%d values for %d records: %s" % (len(values), len(records[name]), done.stderr.strip()[:200]),
            )
            continue
        for rank, (value, record) in enumerate(zip(values, records[name]), 1):
            stated = float(record.GetProp("velkor_rmsd_to_input"))
            best = rdMolAlign.GetBestRMS(heavy(record), heavy(molecule), maxMatches=100000)
            ok = abs(value - best) <= 1e-3 or (value < best and abs(value - stated) <= 0.002)
            tally.check(
                "rmsd_ensemble",
                ok,
                "%s conformer %d" % (where, rank),
                "velkor rmsd %.4f, RDKit GetBestRMS %.4f, velkor_rmsd_to_input %.4f" % (value, best, stated),
            )


def audit_rmsd_shuffled(args, label, inputs, folder, tally, per_molecule=6):
    """`velkor rmsd` on conformers whose atoms are listed in a random order."""
    output = os.path.join(folder, "out_%s.sdf" % label)
    if not os.path.exists(output):
        return
    records = records_by_name(output)
    shuffle = random.Random(5)
    ref, probes = os.path.join(folder, "shuffled_ref.sdf"), os.path.join(folder, "shuffled_probes.sdf")
    for molecule, _ in inputs:
        name = molecule.GetProp("_Name")
        order = list(range(molecule.GetNumAtoms()))
        shuffle.shuffle(order)
        shuffled = [Chem.RenumberAtoms(r, order) for r in records[name][:per_molecule]]
        if not shuffled:
            continue
        Chem.MolToMolFile(molecule, ref)
        writer = Chem.SDWriter(probes)
        for record in shuffled:
            writer.write(record)
        writer.close()
        # With hydrogens only where RDKit's enumeration of their symmetry stays small.
        for hydrogens in (False, True) if molecule.GetNumAtoms() <= 60 else (False,):
            done = run([args.velkor, "rmsd", ref, probes, "--json"] + ([] if hydrogens else ["--heavy-only"]))
            values = [json.loads(line)["rmsd"] for line in done.stdout.splitlines()]
            where = "rmsd shuffled %s %s%s" % (label, name, "" if hydrogens else " --heavy-only")
            if len(values) != len(shuffled):
                tally.check("rmsd_shuffled", False, where, done.stderr.strip()[:200])
                continue
            for rank, (value, record) in enumerate(zip(values, shuffled), 1):
                a, b = (record, molecule) if hydrogens else (heavy(record), heavy(molecule))
                best = rdMolAlign.GetBestRMS(Chem.Mol(a), b, maxMatches=1000000)
                # Lower only where symmetry without bond orders allows it.
                plain = symmetric_rms(
                    plain_maps(molecule),
                    heavy_positions(molecule),
                    heavy_positions(Chem.RenumberAtoms(record, [order.index(i) for i in range(len(order))])),
                )
                ok = abs(value - best) <= 1e-3 or (value < best and (hydrogens or abs(value - plain) <= 1e-3))
                tally.check(
                    "rmsd_shuffled",
                    ok,
                    "%s conformer %d" % (where, rank),
                    "velkor %.4f, RDKit GetBestRMS %.4f" % (value, best),
                )


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--velkor", default="build/cli/velkor")
    parser.add_argument("--methods", default="auto,random,mc,systematic")
    parser.add_argument("--no-variants", action="store_true", help="only the plain methods")
    parser.add_argument("--cdk2", type=int, default=15, help="how many CDK2 ligands (15)")
    parser.add_argument("--nci", type=int, default=2, help="NCI molecules per kind (2)")
    parser.add_argument(
        "--rings",
        type=int,
        default=0,
        help="bridged and caged molecules, and NCI molecules per ring kind (bridged, spiro, fused, "
        "macrocycle of 8-14) (0: none)",
    )
    parser.add_argument("--warnings", action="store_true", help="list the warnings among the notes")
    parser.add_argument("--max-time", type=float, default=120.0, help="per molecule and method (120 s)")
    parser.add_argument("--jobs", type=int, default=4, help="methods run at once (4)")
    parser.add_argument("--bond-tolerance", type=float, default=0.1)
    parser.add_argument("--energy-tolerance", type=float, default=0.02)
    parser.add_argument("--keep", help="folder for the inputs and ensembles (default: a temporary one)")
    args = parser.parse_args()
    args.velkor = os.path.abspath(args.velkor)

    molecules = (
        cdk2_molecules(args.cdk2)
        + pdb_molecules()
        + nci_molecules(args.nci)
        + (ring_molecules(args.rings) if args.rings else [])
    )
    folder = args.keep or tempfile.mkdtemp(prefix="velkor-audit-")
    os.makedirs(folder, exist_ok=True)
    writer = Chem.SDWriter(os.path.join(folder, "input.sdf"))
    for molecule in molecules:
        writer.write(from_3d(molecule))
    writer.close()
    # The input as velkor reads it back (stereo perceived from the file).
    inputs = [(m, minimised(m)) for m in Chem.SDMolSupplier(os.path.join(folder, "input.sdf"), removeHs=False)]
    for molecule, _ in inputs:
        centres, bonds = stereo_of(molecule)
        print(
            "  %s: %d atoms, %d stereocentres, %d E/Z double bonds, charge %+d, largest ring %d"
            % (
                molecule.GetProp("_Name"),
                molecule.GetNumAtoms(),
                len(centres),
                len(bonds),
                Chem.GetFormalCharge(molecule),
                max([len(r) for r in molecule.GetRingInfo().AtomRings()] or [0]),
            )
        )
    print("%d molecules in %s: %s" % (len(inputs), folder, ", ".join(m.GetProp("_Name") for m, _ in inputs)))

    tally = Tally()
    methods = args.methods.split(",")
    runs = [(m, m, []) for m in methods]
    if not args.no_variants:
        runs += [v for v in VARIANTS if v[1] in methods]
    tallies = {run[0]: Tally() for run in runs}
    with ThreadPoolExecutor(args.jobs) as pool:
        list(pool.map(lambda r: audit_method(args, r[0], r[1], r[2], inputs, folder, tallies[r[0]]), runs))
    for label, method, options in runs:
        audit_rmsd_ensembles(args, label, inputs, folder, tallies[label])
        if label == "random":
            audit_rmsd_shuffled(args, label, inputs, folder, tallies[label])
        if "--threads" in options:
            # Equal unless a molecule reached --max-time.
            same = (
                open(os.path.join(folder, "out_%s.sdf" % label), "rb").read()
                == open(os.path.join(folder, "out_%s.sdf" % method), "rb").read()
            )
            tallies[label].check("threads_same_file", same, label, "the file differs from one thread's")
    audit_rmsd_poses(args, tally)
    for part in [tally] + list(tallies.values()):
        for name, (passed, failed) in part.counts.items():
            tally.counts[name][0] += passed if part is not tally else 0
            tally.counts[name][1] += failed if part is not tally else 0
        if part is not tally:
            tally.failures += part.failures
            tally.notes += part.notes
            for name, value in part.worst.items():
                tally.spread(name, value)

    print("\n| check | pass | fail |\n|---|---|---|")
    for name, (passed, failed) in tally.counts.items():
        print("| %s | %d | %d |" % (name, passed, failed))
    for name, value in sorted(tally.worst.items()):
        print("largest %s: %.4g" % (name, value))
    print("\nFailures (%d):" % len(tally.failures))
    for line in tally.failures:
        print("  " + line)
    print("\nNotes (%d):" % len(tally.notes))
    for line in tally.notes:
        print("  " + line)
    return 1 if tally.failures else 0


if __name__ == "__main__":
    sys.exit(main())
