#!/usr/bin/env python3
"""`velkor search auto` next to RDKit's ETKDG on three sets, one thread each.

Sets (--sets):
  cdk2   the 47 CDK2 ligands RDKit ships (hydrogens added with coordinates);
         the file's conformation is the answer a search should come close to
  nci    molecules of RDKit's NCI sample (first_5K.smi), picked in file order,
         --nci-per-count of each rotatable bond count 0..15, leaving out those
         MMFF94 cannot type or ETKDG cannot embed; stereo fixed by one embedding
  macro  rings of 10 to 30 atoms written below (MACROCYCLES)

Every velkor run starts from its own ETKDG embedding (seed START_SEED, not
the seed of the ETKDG run) with the atoms renumbered by a fixed permutation
of the molecule, so no search starts from the answer or in the answer's atom
order. Against it, in a child process each:
  ETKDGv3, 50 attempts, MMFF94 minimisation (up to 2000 steps), then
  0.5 A symmetric heavy-atom RMS pruning of the minima in energy order
  (--etkdg-prune embeddings: ETKDG's own pruning of the embeddings instead,
  so that fewer are minimised);
  for the macrocycles ETKDGv3 with macrocycle torsions, 300 conformers,
  MMFF94 minimisation, no pruning.
Both run side by side for each molecule, several molecules at once (--jobs).

CPU is the user+sys time of the child (os.wait4): all of the velkor command,
and for RDKit the embedding, minimisation and pruning as timed inside its
child by time.process_time (the interpreter's start and RDKit's import are
left out; the child's whole time is kept in the raw results too).

Energies are RDKit's MMFF94 of the written coordinates, for both sides.
Figures, as Markdown tables:
  - per set: closeness to the file (lowest symmetric heavy-atom RMS,
    GetBestRMS, of any conformer; median, p90, worst), molecules more than
    1 kcal/mol above the lowest either side found, CPU and its ratio;
  - growth by rotatable bonds (0-1, 2-4, 5-7, 8-12, 13+) over cdk2 and nci;
  - per macrocycle: the lowest energies, and the share of RDKit's ring shapes
    within 3 kcal/mol of its lowest that velkor also has (macrocycle ring
    atoms within 0.75 A RMS, atoms mapped by substructure match, mirror images
    counted as one shape for molecules without stereocentres).

--save FILE keeps the raw results as JSON; --load FILE reads them, so that
`--sides velkor --load base.json` reruns velkor only, and `--sides none
--load base.json` only prints the tables again. bench/data/
search_vs_etkdg_baseline.json holds such results, of the velkor commit its
"note" names; load it to compare a later build against the same ETKDG runs
(their CPU times were measured then, at the load kept beside them).
--self-check tests this script's measures against RDKit's in seconds.

Usage: search_vs_etkdg.py [--velkor build/cli/velkor] [--velkor-args "..."]
         [--sets cdk2,nci,macro] [--sides velkor,etkdg] [--jobs 4]
         [--limit N] [--only NAME,...] [--nci-per-count 7] [--timeout 900]
         [--save FILE] [--load FILE] [--detail] [--self-check]
         [--etkdg-prune minima|embeddings]
Run it with /usr/bin/python3 (Debian's RDKit), from the repository's root.
"""
import argparse
import concurrent.futures
import json
import os
import random
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zlib

import numpy as np
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem, rdMolAlign, rdMolDescriptors

RDLogger.DisableLog("rdApp.*")

CDK2 = "/usr/share/RDKit/Contrib/Fastcluster/testdata/cdk2.sdf"
NCI = "/usr/share/RDKit/Data/NCI/first_5K.smi"
STEREO_SEED = 11  # the embedding that fixes undefined stereo of nci and macro
START_SEED = 2027  # velkor's starting geometry
ETKDG_SEED = 42
ETKDG_ATTEMPTS = 50
MACRO_CONFORMERS = 300
PRUNE_RMS = 0.5
ABOVE_BEST = 1.0  # kcal/mol
SHAPE_WINDOW = 3.0  # kcal/mol
SHAPE_RMS = 0.75  # A
MACRO_RING = 10  # the smallest ring counted as a macrocycle
BINS = [(0, 1), (2, 4), (5, 7), (8, 12), (13, 10**6)]

MACROCYCLES = [
    ("cyclodecanone", "O=C1CCCCCCCCC1"),
    ("cyclododecane", "C1CCCCCCCCCCC1"),
    ("laurolactam", "O=C1CCCCCCCCCCCN1"),
    ("cyclen", "C1CNCCNCCNCCN1"),
    ("muscone", "C[C@@H]1CCCCCCCCCCCCC(=O)C1"),
    ("cyclopentadecanolide", "O=C1CCCCCCCCCCCCCCO1"),
    ("civetone", "O=C1CCCCCCC/C=C\\CCCCCCC1"),
    ("18-crown-6", "C1COCCOCCOCCOCCOCCO1"),
    ("dibenzo-18-crown-6", "c1ccc2c(c1)OCCOCCOc1ccccc1OCCOCCO2"),
    ("cyclo-AGAG", "C[C@@H]1NC(=O)CNC(=O)[C@H](C)NC(=O)CNC1=O"),
    ("cyclo-AGVGG", "C[C@@H]1NC(=O)CNC(=O)[C@@H](C(C)C)NC(=O)CNC(=O)CNC1=O"),
    ("cyclo-AGAGAG", "C[C@@H]1NC(=O)CNC(=O)[C@H](C)NC(=O)CNC(=O)[C@H](C)NC(=O)CNC1=O"),
    ("cyclo-PGPGPG", "O=C1CNC(=O)[C@@H]2CCCN2C(=O)CNC(=O)[C@@H]2CCCN2C(=O)CNC(=O)[C@@H]2CCCN12"),
    ("kinase-macrocycle", "C1CCOc2cccc(c2)-c2ccnc(n2)Nc2cccc(c2)OC1"),
    ("macrolide-14", "CC[C@H]1OC(=O)[C@H](C)C[C@@H](O)[C@H](C)C(=O)[C@@H](C)C[C@@H](C)C[C@@H](C)[C@@H]1O"),
    ("diester-24", "O=C1CCCCCCCCCCOC(=O)CCCCCCCCCCO1"),
    ("30-crown-10", "C1COCCOCCOCCOCCOCCOCCOCCOCCOCCO1"),
]


# ---------------------------------------------------------------- the sets


def rotatable_bonds(molecule):
    return rdMolDescriptors.CalcNumRotatableBonds(Chem.RemoveHs(molecule))


def entry(kind, name, molecule, reference):
    return {
        "set": kind,
        "name": name,
        "key": "%s/%s" % (kind, name),
        "molecule": molecule,
        "reference": reference,
        "smiles": Chem.MolToSmiles(Chem.RemoveHs(molecule)),
        "rotatable": rotatable_bonds(molecule),
    }


def cdk2_set():
    out = []
    for index, molecule in enumerate(Chem.SDMolSupplier(CDK2, removeHs=False)):
        if molecule is None:
            continue
        molecule = Chem.AddHs(molecule, addCoords=True)
        name = "%02d_%s" % (index + 1, molecule.GetProp("_Name"))
        out.append(entry("cdk2", name, molecule, True))
    return out


def stereo_fixed(molecule):
    """The molecule with hydrogens and the stereo of one ETKDG embedding, or None."""
    molecule = Chem.AddHs(molecule)
    parameters = AllChem.ETKDGv3()
    parameters.randomSeed = STEREO_SEED
    if AllChem.EmbedMolecule(molecule, parameters) != 0 or not AllChem.MMFFHasAllMoleculeParams(molecule):
        return None
    Chem.AssignStereochemistryFrom3D(molecule, replaceExistingTags=True)
    return molecule


def nci_set(per_count, largest=15):
    taken = {count: 0 for count in range(largest + 1)}
    out = []
    for line in open(NCI):
        fields = line.split()
        if len(fields) < 2 or "." in fields[0]:
            continue
        parent = Chem.MolFromSmiles(fields[0])
        if parent is None:
            continue
        count = rdMolDescriptors.CalcNumRotatableBonds(parent)
        if taken.get(count, per_count) >= per_count:
            continue
        molecule = stereo_fixed(parent)
        if molecule is None:
            continue
        taken[count] += 1
        out.append(entry("nci", fields[1], molecule, False))
        if all(n >= per_count for n in taken.values()):
            break
    return out


def macro_set():
    out = []
    for name, smiles in MACROCYCLES:
        molecule = stereo_fixed(Chem.MolFromSmiles(smiles))
        if molecule is None:
            print("macrocycle %s cannot be embedded or typed; left out" % name, file=sys.stderr)
            continue
        out.append(entry("macro", name, molecule, False))
    return out


def permutation(item):
    order = list(range(item["molecule"].GetNumAtoms()))
    random.Random(zlib.crc32(item["key"].encode())).shuffle(order)
    return order


def velkor_start(item):
    """velkor's starting geometry: an embedding of its own, atoms renumbered."""
    start = Chem.Mol(item["molecule"])
    start.RemoveAllConformers()
    parameters = AllChem.ETKDGv3()
    parameters.randomSeed = START_SEED
    if item["set"] == "macro":
        parameters.useMacrocycleTorsions = True
    if AllChem.EmbedMolecule(start, parameters) != 0:
        return None
    start = Chem.RenumberAtoms(start, permutation(item))
    start.SetProp("_Name", item["name"])
    return start


# ---------------------------------------------------------------- measures


def mmff_energies(conformers):
    """RDKit's MMFF94 energy of each conformer as written (one topology)."""
    if not conformers:
        return []
    properties = AllChem.MMFFGetMoleculeProperties(conformers[0], mmffVariant="MMFF94")
    energies = []
    for conformer in conformers:
        field = AllChem.MMFFGetMoleculeForceField(conformer, properties, nonBondedThresh=100.0)
        energies.append(field.CalcEnergy())
    return energies


def stacked(conformers):
    """One molecule holding every conformer's coordinates."""
    combined = Chem.Mol(conformers[0])
    combined.RemoveAllConformers()
    for conformer in conformers:
        combined.AddConformer(Chem.Conformer(conformer.GetConformer()), assignId=True)
    return combined


def closeness(reference, conformers):
    """The lowest symmetric heavy-atom RMS of any conformer to the reference."""
    target = Chem.RemoveHs(reference)
    probe = Chem.RemoveHs(stacked(conformers))
    return min(rdMolAlign.GetBestRMS(probe, target, prbId=c.GetId()) for c in probe.GetConformers())


def kabsch_rms(reference, probes):
    """RMS after the best rotation of each of probes (n, k, 3) onto reference (k, 3)."""
    a = reference - reference.mean(axis=0)
    b = probes - probes.mean(axis=1, keepdims=True)
    u, s, vt = np.linalg.svd(np.einsum("nki,kj->nij", b, a))
    s[np.linalg.det(u @ vt) < 0, -1] *= -1.0
    value = (np.sum(a * a) + np.sum(b * b, axis=(1, 2)) - 2.0 * s.sum(axis=1)) / len(a)
    return np.sqrt(np.maximum(value, 0.0))


def macro_ring_atoms(heavy):
    return sorted({i for ring in heavy.GetRingInfo().AtomRings() if len(ring) >= MACRO_RING for i in ring})


def ring_images(pattern, target, ring):
    """Where the pattern's ring atoms fall in the target, once per distinct image."""
    matches = target.GetSubstructMatches(pattern, uniquify=False, useChirality=False, maxMatches=100000)
    return sorted({tuple(match[i] for i in ring) for match in matches})


def is_chiral(heavy):
    return any(atom.GetChiralTag() != Chem.ChiralType.CHI_UNSPECIFIED for atom in heavy.GetAtoms())


def ring_rms(shape, probes, images, mirror):
    """The lowest ring RMS of each probe (n, atoms, 3) to one shape over the images."""
    best = np.full(len(probes), np.inf)
    for image in images:
        coordinates = probes[:, list(image), :]
        best = np.minimum(best, kabsch_rms(shape, coordinates))
        if mirror:
            best = np.minimum(best, kabsch_rms(shape, coordinates * np.array([-1.0, 1.0, 1.0])))
    return best


def ring_shapes(item, conformers, energies):
    """RDKit's distinct macrocycle ring shapes within SHAPE_WINDOW of its lowest,
    lowest first, as ring atom coordinates in the molecule's own heavy order."""
    heavy = Chem.RemoveHs(item["molecule"])
    ring = macro_ring_atoms(heavy)
    within = images_to_ring(ring_images(heavy, heavy, ring), ring)
    mirror = not is_chiral(heavy)
    lowest = min(energies)
    shapes = []
    for energy, conformer in sorted(zip(energies, conformers), key=lambda pair: pair[0]):
        if energy > lowest + SHAPE_WINDOW:
            break
        positions = Chem.RemoveHs(conformer).GetConformer().GetPositions()[ring]
        if shapes and ring_rms(positions, np.array(shapes), within, mirror).min() <= SHAPE_RMS:
            continue
        shapes.append(positions)
    return [s.round(4).tolist() for s in shapes]


def images_to_ring(images, ring):
    """Images of ring atoms among the ring atoms themselves (positions in `ring`)."""
    where = {atom: k for k, atom in enumerate(ring)}
    return [tuple(where[atom] for atom in image) for image in images]


def shapes_found(item, shapes, conformers):
    """How many of the shapes some conformer has (conformers in any atom order)."""
    if not shapes or not conformers:
        return 0
    pattern = Chem.RemoveHs(item["molecule"])
    ring = macro_ring_atoms(pattern)
    target = Chem.RemoveHs(conformers[0])
    images = ring_images(pattern, target, ring)
    probes = np.array([Chem.RemoveHs(c).GetConformer().GetPositions() for c in conformers])
    mirror = not is_chiral(pattern)
    return sum(bool(ring_rms(np.array(shape), probes, images, mirror).min() <= SHAPE_RMS) for shape in shapes)


def prune(molecule, energies, threshold):
    """Conformer ids kept in energy order, none within threshold (symmetric heavy-atom RMS) of a kept one."""
    heavy = Chem.RemoveHs(molecule)
    images = [tuple(m) for m in heavy.GetSubstructMatches(heavy, uniquify=False, useChirality=False, maxMatches=10000)]
    ids = [c.GetId() for c in molecule.GetConformers()]
    positions = {i: heavy.GetConformer(i).GetPositions() for i in ids}
    kept = []
    for energy, cid in sorted(zip(energies, ids)):
        if kept:
            others = np.array([positions[k] for k in kept])
            if min(kabsch_rms(positions[cid][list(image)], others).min() for image in images) < threshold:
                continue
        kept.append(cid)
    return kept


# ---------------------------------------------------------------- the runs


def etkdg_child(source, output, macrocycle, prune_embeddings):
    """In a child process: ETKDG, MMFF94 and pruning of one molecule; prints its CPU seconds.
    prune_embeddings: ETKDG's own pruning of the embeddings, before minimisation, instead of the minima's."""
    molecule = next(iter(Chem.SDMolSupplier(source, removeHs=False)))
    began = time.process_time()
    parameters = AllChem.ETKDGv3()
    parameters.randomSeed = ETKDG_SEED
    parameters.numThreads = 1
    if macrocycle:
        parameters.useMacrocycleTorsions = True
    elif prune_embeddings:
        parameters.pruneRmsThresh = PRUNE_RMS
    work = Chem.Mol(molecule)
    work.RemoveAllConformers()
    AllChem.EmbedMultipleConfs(work, MACRO_CONFORMERS if macrocycle else ETKDG_ATTEMPTS, parameters)
    results = AllChem.MMFFOptimizeMoleculeConfs(work, numThreads=1, maxIters=2000, mmffVariant="MMFF94")
    energies = [energy for _, energy in results]
    ids = [c.GetId() for c in work.GetConformers()]
    if not macrocycle and not prune_embeddings and ids:
        ids = prune(work, energies, PRUNE_RMS)
    cpu = time.process_time() - began
    with Chem.SDWriter(output) as writer:
        for cid in ids:
            writer.write(work, confId=cid)
    print(json.dumps({"cpu": cpu, "embedded": len(energies)}))


def run_child(command, timeout, folder):
    """Runs a command; its output, exit status, wall and CPU (user+sys) seconds."""
    began = time.perf_counter()
    with open(os.path.join(folder, "out.txt"), "w+") as out, open(os.path.join(folder, "err.txt"), "w+") as err:
        child = subprocess.Popen(command, stdout=out, stderr=err, start_new_session=True)
        timer = threading.Timer(timeout, kill_group, (child.pid,)) if timeout > 0 else None
        if timer:
            timer.start()
        # wait4 reaps the child and gives its own CPU times, whatever runs beside it.
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        if timer:
            timer.cancel()
        out.seek(0)
        err.seek(0)
        return out.read(), err.read(), child.returncode, time.perf_counter() - began, usage.ru_utime + usage.ru_stime


def kill_group(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def failure_text(code, errors, timeout):
    if code == 0:
        return None
    if code == -signal.SIGKILL:
        return "killed after %.0f s" % timeout
    last = errors.strip().splitlines()
    return "exit %d: %s" % (code, last[-1] if last else "")


def read_conformers(path):
    if not os.path.exists(path):
        return []
    return [m for m in Chem.SDMolSupplier(path, removeHs=False) if m is not None]


def side_summary(item, conformers, cpu, wall, failure):
    energies = mmff_energies(conformers)
    record = {
        "cpu": cpu,
        "wall": wall,
        "conformers": len(conformers),
        "failure": failure,
        "lowest": min(energies) if energies else None,
    }
    if item["reference"] and conformers:
        record["closeness"] = closeness(item["molecule"], conformers)
    return record, energies


def run_velkor(item, options, folder):
    start = velkor_start(item)
    if start is None:
        return {"cpu": 0.0, "wall": 0.0, "conformers": 0, "failure": "no starting embedding", "lowest": None}, []
    source, output = os.path.join(folder, "start.sdf"), os.path.join(folder, "velkor.sdf")
    with Chem.SDWriter(source) as writer:
        writer.write(start)
    command = [options.velkor, "search", "auto", source, "-o", output, "--json", "--quiet", "--threads", "1"]
    command += shlex.split(options.velkor_args)
    out, err, code, wall, cpu = run_child(command, options.timeout, folder)
    failure = failure_text(code, err, options.timeout)
    summaries = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    conformers = read_conformers(output)
    record, _ = side_summary(item, conformers, cpu, wall, failure)
    if summaries:
        record["method"] = summaries[0].get("method")
        record["stopped"] = summaries[0].get("stopped")
    return record, conformers


def run_etkdg(item, options, folder):
    source, output = os.path.join(folder, "molecule.sdf"), os.path.join(folder, "etkdg.sdf")
    with Chem.SDWriter(source) as writer:
        writer.write(item["molecule"])
    command = [sys.executable, os.path.abspath(__file__), "--etkdg-child", source, output]
    if item["set"] == "macro":
        command.append("--macrocycle")
    if options.etkdg_prune == "embeddings":
        command.append("--prune-embeddings")
    out, err, code, wall, cpu = run_child(command, options.timeout, folder)
    failure = failure_text(code, err, options.timeout)
    inner = json.loads(out.splitlines()[-1]) if code == 0 and out.strip() else {}
    conformers = read_conformers(output)
    record, energies = side_summary(item, conformers, inner.get("cpu", cpu), wall, failure)
    record["child_cpu"] = cpu
    if item["set"] == "macro" and conformers:
        record["shapes"] = ring_shapes(item, conformers, energies)
    return record


def measure(item, options, sides, kept):
    """Both sides of one molecule (the order alternating between molecules)."""
    result = dict(kept)
    with tempfile.TemporaryDirectory(prefix="velkor-vs-etkdg-") as folder:
        order = ["velkor", "etkdg"] if zlib.crc32(item["key"].encode()) % 2 else ["etkdg", "velkor"]
        conformers = []
        for side in order:
            if side not in sides:
                continue
            if side == "velkor":
                result["velkor"], conformers = run_velkor(item, options, folder)
            else:
                result["etkdg"] = run_etkdg(item, options, folder)
        # Shapes found are counted again only when velkor ran now (its conformers are not kept).
        if item["set"] == "macro" and "velkor" in sides and "etkdg" in result:
            result["velkor"]["shapes_found"] = shapes_found(item, result["etkdg"].get("shapes", []), conformers)
    result.update({k: item[k] for k in ("set", "name", "smiles", "rotatable")})
    return item["key"], result


# ---------------------------------------------------------------- figures


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def complete(results, kind):
    return [r for r in results.values() if r["set"] == kind and "velkor" in r and "etkdg" in r]


def above_best(rows):
    """Molecules whose lowest energy is more than ABOVE_BEST above the best of both, per side."""
    counts = {"velkor": 0, "etkdg": 0}
    for row in rows:
        lows = [row[s]["lowest"] for s in counts if row[s]["lowest"] is not None] or [float("inf")]
        for side in counts:
            if row[side]["lowest"] is None or row[side]["lowest"] > min(lows) + ABOVE_BEST:
                counts[side] += 1
    return counts


def cpu_ratio(rows):
    etkdg = sum(r["etkdg"]["cpu"] for r in rows)
    return sum(r["velkor"]["cpu"] for r in rows) / etkdg if etkdg > 0 else float("nan")


def print_set_table(results):
    print(
        "| set | side | molecules | closeness median (A) | p90 | worst | > %.0f kcal/mol above best | failed "
        "| CPU s | CPU velkor/ETKDG |" % ABOVE_BEST
    )
    print("|---|---|---|---|---|---|---|---|---|---|")
    for kind in ("cdk2", "nci", "cdk2+nci"):
        rows = complete(results, "cdk2") + complete(results, "nci") if kind == "cdk2+nci" else complete(results, kind)
        if not rows:
            continue
        counts = above_best(rows)
        for side in ("etkdg", "velkor"):
            values = [r[side]["closeness"] for r in rows if r[side].get("closeness") is not None]
            close = (
                "%.2f | %.2f | %.2f" % (statistics.median(values), percentile(values, 0.9), max(values))
                if values
                else "- | - | -"
            )
            failed = sum(1 for r in rows if r[side]["failure"] or not r[side]["conformers"])
            print(
                "| %s | %s | %d | %s | %d | %d | %.1f | %s |"
                % (
                    kind,
                    "ETKDG" if side == "etkdg" else "velkor",
                    len(rows),
                    close,
                    counts[side],
                    failed,
                    sum(r[side]["cpu"] for r in rows),
                    "%.2f" % cpu_ratio(rows) if side == "velkor" else "",
                )
            )


def print_growth_table(results):
    rows = complete(results, "cdk2") + complete(results, "nci")
    if not rows:
        return
    print(
        "\n| rotatable bonds | molecules | ETKDG CPU s | velkor CPU s | CPU velkor/ETKDG | median per molecule "
        "| > %.0f kcal/mol above best: ETKDG | velkor |" % ABOVE_BEST
    )
    print("|---|---|---|---|---|---|---|---|")
    for low, high in BINS + [(0, 10**6)]:
        group = [r for r in rows if low <= r["rotatable"] <= high]
        if not group:
            continue
        label = "all" if (low, high) == (0, 10**6) else ("%d+" % low if high > 100 else "%d-%d" % (low, high))
        counts = above_best(group)
        ratios = [r["velkor"]["cpu"] / r["etkdg"]["cpu"] for r in group if r["etkdg"]["cpu"] > 0]
        print(
            "| %s | %d | %.1f | %.1f | %.2f | %.2f | %d | %d |"
            % (
                label,
                len(group),
                sum(r["etkdg"]["cpu"] for r in group),
                sum(r["velkor"]["cpu"] for r in group),
                cpu_ratio(group),
                statistics.median(ratios) if ratios else float("nan"),
                counts["etkdg"],
                counts["velkor"],
            )
        )


def print_macro_table(results):
    rows = complete(results, "macro")
    if not rows:
        return
    print(
        "\n| macrocycle | ring | ETKDG lowest | velkor lowest | velkor above best | within %.0f | RDKit shapes "
        "| found | ETKDG CPU s | velkor CPU s | ratio |" % ABOVE_BEST
    )
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    within, shares = 0, []
    for row in rows:
        lows = [row[s]["lowest"] for s in ("etkdg", "velkor") if row[s]["lowest"] is not None]
        best = min(lows) if lows else None
        mine = row["velkor"]["lowest"]
        gap = mine - best if mine is not None else float("inf")
        within += gap <= ABOVE_BEST
        shapes = len(row["etkdg"].get("shapes", []))
        found = row["velkor"].get("shapes_found", 0)
        if shapes:
            shares.append(found / shapes)
        ring = largest_ring(Chem.MolFromSmiles(row["smiles"]))
        print(
            "| %s | %d | %s | %s | %.2f | %s | %d | %d | %.1f | %.1f | %.2f |"
            % (
                row["name"],
                ring,
                energy_text(row["etkdg"]["lowest"]),
                energy_text(mine),
                gap,
                "yes" if gap <= ABOVE_BEST else "no",
                shapes,
                found,
                row["etkdg"]["cpu"],
                row["velkor"]["cpu"],
                row["velkor"]["cpu"] / row["etkdg"]["cpu"] if row["etkdg"]["cpu"] else float("nan"),
            )
        )
    print(
        "\nmacrocycles: %d of %d within %.0f kcal/mol of the best; RDKit's shapes found: median %.0f %%, "
        "lowest %.0f %%; CPU velkor/ETKDG %.2f"
        % (
            within,
            len(rows),
            ABOVE_BEST,
            100 * statistics.median(shares) if shares else float("nan"),
            100 * min(shares) if shares else float("nan"),
            cpu_ratio(rows),
        )
    )


def largest_ring(molecule):
    return max([len(r) for r in molecule.GetRingInfo().AtomRings()] or [0])


def energy_text(value):
    return "%.2f" % value if value is not None else "-"


def print_detail(results):
    print("\n| molecule | rot | side | CPU s | conformers | lowest | closeness | method | failure |")
    print("|---|---|---|---|---|---|---|---|---|")
    for key in sorted(results):
        row = results[key]
        for side in ("etkdg", "velkor"):
            if side in row:
                r = row[side]
                print(
                    "| %s | %d | %s | %.2f | %d | %s | %s | %s | %s |"
                    % (
                        key,
                        row["rotatable"],
                        side,
                        r["cpu"],
                        r["conformers"],
                        energy_text(r["lowest"]),
                        "%.2f" % r["closeness"] if r.get("closeness") is not None else "-",
                        r.get("method", ""),
                        r["failure"] or "",
                    )
                )


# ---------------------------------------------------------------- self-check


def self_check():
    """The measures above against RDKit's own on a few molecules; 0 when all agree."""
    failures = []

    def expect(ok, what):
        print("%s: %s" % ("ok" if ok else "FAILED", what))
        if not ok:
            failures.append(what)

    items = {i["name"]: i for i in macro_set() if i["name"] in ("18-crown-6", "macrolide-14", "cyclo-AGAG")}
    for name, item in sorted(items.items()):
        work = Chem.Mol(item["molecule"])
        work.RemoveAllConformers()
        parameters = AllChem.ETKDGv3()
        parameters.randomSeed = 5
        parameters.useMacrocycleTorsions = True
        AllChem.EmbedMultipleConfs(work, 30, parameters)
        AllChem.MMFFOptimizeMoleculeConfs(work, maxIters=2000)
        conformers = [Chem.Mol(work, confId=c.GetId()) for c in work.GetConformers()]
        energies = mmff_energies(conformers)
        heavy = Chem.RemoveHs(work)
        ring = macro_ring_atoms(heavy)
        first, second = (heavy.GetConformer(i).GetPositions()[ring] for i in (0, 1))
        aligned = rdMolAlign.AlignMol(
            Chem.Mol(heavy, confId=1), Chem.Mol(heavy, confId=0), atomMap=[(i, i) for i in ring]
        )
        expect(abs(kabsch_rms(first, second[None])[0] - aligned) < 1e-6, "%s: ring RMS equals AlignMol's" % name)
        shapes = ring_shapes(item, conformers, energies)
        shuffled = [Chem.RenumberAtoms(c, permutation(item)) for c in conformers]
        expect(
            shapes_found(item, shapes, shuffled) == len(shapes),
            "%s: all %d shapes found among the same conformers renumbered" % (name, len(shapes)),
        )
        sources = [
            k
            for k, c in enumerate(conformers)
            if any(
                np.allclose(Chem.RemoveHs(c).GetConformer().GetPositions()[ring], shape, atol=1e-3) for shape in shapes
            )
        ]
        expect(
            len(sources) == len(shapes) and all(shapes_found(item, shapes, [shuffled[k]]) == 1 for k in sources),
            "%s: the conformer of each shape, renumbered, has that shape alone" % name,
        )
        kept = prune(work, energies, PRUNE_RMS)
        pairs = [rdMolAlign.GetBestRMS(heavy, heavy, prbId=i, refId=j) for i in kept for j in kept if i < j]
        dropped = [
            min(rdMolAlign.GetBestRMS(heavy, heavy, prbId=i, refId=j) for j in kept)
            for i in range(len(conformers))
            if i not in kept
        ]
        expect(
            min(pairs, default=1.0) >= PRUNE_RMS - 1e-6 and max(dropped, default=0.0) < PRUNE_RMS + 1e-6,
            "%s: pruning keeps %d of %d, none closer than %.1f A (GetBestRMS)"
            % (name, len(kept), len(conformers), PRUNE_RMS),
        )
    item = cdk2_set()[0]
    itself = Chem.RenumberAtoms(item["molecule"], permutation(item))
    expect(closeness(item["molecule"], [itself]) < 1e-6, "closeness of the file's conformation renumbered is 0")
    start = velkor_start(item)
    expect(closeness(item["molecule"], [start]) > 0.1, "velkor's start is not the file's conformation")
    return 1 if failures else 0


# ---------------------------------------------------------------- driver


class LoadWatch:
    """The 1-minute load average, sampled while the runs go on."""

    def __init__(self):
        self.samples = [os.getloadavg()[0]]
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while not self.done.wait(30.0):
            self.samples.append(os.getloadavg()[0])

    def stop(self):
        self.done.set()
        self.samples.append(os.getloadavg()[0])
        return "1-minute load average %.1f at start, %.1f-%.1f while running (%d samples), %d cores" % (
            self.samples[0],
            min(self.samples),
            max(self.samples),
            len(self.samples),
            os.cpu_count(),
        )


def molecules(options):
    sets = options.sets.split(",")
    chosen = []
    for kind, build in (("cdk2", cdk2_set), ("nci", lambda: nci_set(options.nci_per_count)), ("macro", macro_set)):
        if kind in sets:
            items = build()
            chosen += items[: options.limit] if options.limit else items
    if options.only:
        names = set(options.only.split(","))
        chosen = [i for i in chosen if i["name"] in names or i["key"] in names]
    return chosen


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--velkor", default="build/cli/velkor")
    parser.add_argument("--velkor-args", default="", help="more options of `velkor search auto`, one string")
    parser.add_argument("--sets", default="cdk2,nci,macro")
    parser.add_argument("--sides", default="velkor,etkdg", help="the sides to run now (none: only --load)")
    parser.add_argument("--jobs", type=int, default=4, help="molecules measured at once")
    parser.add_argument("--limit", type=int, default=0, help="the first N molecules of each set (0: all)")
    parser.add_argument("--only", default="", help="molecules by name or set/name, comma-separated")
    parser.add_argument("--nci-per-count", type=int, default=7, help="NCI molecules per rotatable bond count")
    parser.add_argument("--timeout", type=float, default=900.0, help="seconds before a run is killed (0: none)")
    parser.add_argument("--save", help="write the raw results here (JSON)")
    parser.add_argument("--load", help="raw results of an earlier run, for the sides not run now")
    parser.add_argument("--detail", action="store_true", help="a row per molecule and side")
    parser.add_argument("--self-check", action="store_true", help="check the measures against RDKit's and stop")
    parser.add_argument("--etkdg-child", nargs=2, metavar=("IN", "OUT"), help=argparse.SUPPRESS)
    parser.add_argument(
        "--etkdg-prune",
        choices=("minima", "embeddings"),
        default="minima",
        help="ETKDG's 0.5 A pruning: of the MMFF94 minima, or of the embeddings before minimising",
    )
    parser.add_argument("--macrocycle", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--prune-embeddings", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.etkdg_child:
        etkdg_child(*options.etkdg_child, options.macrocycle, options.prune_embeddings)
        return 0
    if options.self_check:
        return self_check()
    options.velkor = os.path.realpath(options.velkor)
    sides = [s for s in options.sides.split(",") if s in ("velkor", "etkdg")]
    if "velkor" in sides and not os.access(options.velkor, os.X_OK):
        parser.error("no velkor program at %s" % options.velkor)

    previous = {}
    if options.load:
        with open(options.load) as file:
            previous = json.load(file)["molecules"]
    items = molecules(options)
    results = {}
    for item in items:
        old = previous.get(item["key"])
        if old is not None and old["smiles"] != item["smiles"]:
            print(
                "%s: the molecule differs from the loaded one; its loaded results are left out" % item["key"],
                file=sys.stderr,
            )
            old = None
        kept = {s: old[s] for s in ("velkor", "etkdg") if old and s in old and s not in sides}
        if not sides:
            if kept:
                results[item["key"]] = dict(old)
            continue
        results[item["key"]] = (item, kept)
    print(
        "%d molecules (%s); sides run now: %s; velkor %s %s"
        % (
            len(items),
            ", ".join("%s %d" % (k, sum(i["set"] == k for i in items)) for k in options.sets.split(",")),
            ",".join(sides) or "none",
            options.velkor,
            options.velkor_args,
        )
    )
    print("uptime:", subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())

    if sides:
        watch = LoadWatch()
        began = time.perf_counter()
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            # The slowest first (macrocycles, then by rotatable bonds), so that the last to finish are short.
            queue = sorted(results.values(), key=lambda pair: (pair[0]["set"] != "macro", -pair[0]["rotatable"]))
            futures = [pool.submit(measure, item, options, sides, kept) for item, kept in queue]
            done = {}
            for future in concurrent.futures.as_completed(futures):
                key, result = future.result()
                done[key] = result
                if len(done) % 10 == 0 or len(done) == len(futures):
                    print(
                        "%d of %d molecules measured, %.0f s" % (len(done), len(futures), time.perf_counter() - began),
                        file=sys.stderr,
                    )
        results = {item["key"]: done[item["key"]] for item in items}
        print("measured in %.0f s wall; %s" % (time.perf_counter() - began, watch.stop()))
        if options.save:
            with open(options.save, "w") as file:
                json.dump(
                    {
                        "velkor": options.velkor,
                        "velkor_args": options.velkor_args,
                        "load": watch.samples,
                        "date": time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime()),
                        "molecules": results,
                    },
                    file,
                    indent=1,
                )
    print()
    print_set_table(results)
    print_growth_table(results)
    print_macro_table(results)
    if options.detail:
        print_detail(results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
