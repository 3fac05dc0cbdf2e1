#!/usr/bin/env bash
# Conformer ensembles of a handful of drug-like molecules by the three
# methods of `velkor search`, next to RDKit's ETKDG with MMFF94 minimisation
# and Open Babel's `obabel --conformer` on the same molecules, one thread
# each. Prints a Markdown table: conformers generated, seconds, conformers
# per second, the distinct low-energy conformers kept (within 10 kcal/mol of
# the lowest and 0.5 A heavy-atom RMS apart, the velkor defaults, judged the
# same way for every program) and the lowest MMFF94 energy found (Open
# Babel's conformers minimised afterwards, untimed).
#
# Usage: bench/search_vs_peers.sh [VELKOR] [MOLECULES.sdf]
#   VELKOR        the velkor program (default: build/cli/velkor)
#   MOLECULES.sdf molecules with hydrogens and 3D coordinates (default: the
#                 CDK2 ligands that RDKit ships for its examples)
# Environment: RECORDS (comma-separated 1-based records, default 1,4,7,12,42),
#   CONFORMERS (default 300), SYSTEMATIC_SECONDS (time limit of each
#   systematic search, default 120), PYTHON (with RDKit, default /usr/bin/python3).
set -euo pipefail

velkor="$(realpath "${1:-build/cli/velkor}")"
molecules="${2:-/usr/share/RDKit/Contrib/Fastcluster/testdata/cdk2.sdf}"
records="${RECORDS:-1,4,7,12,42}"
conformers="${CONFORMERS:-300}"
systematic_seconds="${SYSTEMATIC_SECONDS:-120}"
python="${PYTHON:-/usr/bin/python3}"
command -v obabel > /dev/null || { echo "obabel not found (Debian: openbabel)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export OMP_NUM_THREADS=1  # Open Babel's search is parallel otherwise

"$python" - "$molecules" "$records" "$work" <<'EOF'
import sys
from rdkit import Chem
source, records, work = sys.argv[1:]
molecules = [m for m in Chem.SDMolSupplier(source, removeHs=False)]
with Chem.SDWriter(work + "/set.sdf") as everything:
    for record in records.split(","):
        molecule = molecules[int(record) - 1]
        everything.write(molecule)
        with Chem.SDWriter("%s/molecule-%s.sdf" % (work, record)) as one:
            one.write(molecule)
EOF

run_velkor() {
  local method="$1"; shift
  "$velkor" search "$method" "$work/set.sdf" -o "$work/velkor-$method.sdf" --json --quiet "$@" \
    > "$work/velkor-$method.json"
}
run_velkor random --conformers "$conformers"
run_velkor mc --conformers "$conformers"
run_velkor systematic --max-time "$systematic_seconds"

for record in ${records//,/ }; do
  start=$(date +%s.%N)
  obabel "$work/molecule-$record.sdf" -O "$work/obabel-$record.sdf" --conformer --nconf "$conformers" \
    --score energy --writeconformers > /dev/null 2>&1
  end=$(date +%s.%N)
  echo "$record $start $end" >> "$work/obabel-times"
done

"$python" - "$work" "$records" "$conformers" <<'EOF'
import json
import sys
import time

from rdkit import Chem
from rdkit.Chem import AllChem, rdMolAlign

work, records, count = sys.argv[1], sys.argv[2].split(","), int(sys.argv[3])
WINDOW, RMSD = 10.0, 0.5


def mmff(molecule, conformer_id=-1):
    properties = AllChem.MMFFGetMoleculeProperties(molecule)
    return AllChem.MMFFGetMoleculeForceField(molecule, properties, nonBondedThresh=100.0,
                                            confId=conformer_id).CalcEnergy()


def distinct(conformers):
    """Greedy ensemble as velkor keeps it: lowest first, within the window,
    no two below the RMS threshold (symmetry-aware, heavy atoms)."""
    ordered = sorted(conformers, key=lambda c: c[0])
    kept = []
    for energy, molecule in ordered:
        if energy > ordered[0][0] + WINDOW:
            break
        if all(rdMolAlign.GetBestRMS(k, molecule) >= RMSD for _, k in kept):
            kept.append((energy, molecule))
    return len(kept)


def heavy(molecule, conformer_id=-1):
    copy = Chem.Mol(molecule, confId=conformer_id) if conformer_id >= 0 else Chem.Mol(molecule)
    return Chem.RemoveHs(copy)


rows = []
sources = {r: Chem.MolFromMolFile("%s/molecule-%s.sdf" % (work, r), removeHs=False) for r in records}
titles = {r: sources[r].GetProp("_Name") for r in records}

for method in ["random", "mc", "systematic"]:
    summaries = {}
    with open("%s/velkor-%s.json" % (work, method)) as lines:
        for line in lines:
            s = json.loads(line)
            summaries[s["title"]] = s
    for r in records:
        s = summaries.get(titles[r])
        if s is None:
            continue
        note = " (time limit)" if s["stopped"] else ""
        rows.append((titles[r], s["atoms"], s["torsions"], "velkor " + method + note, s["generated"], s["seconds"],
                     s["kept"], s["lowest_energy"]))

for r in records:
    molecule = Chem.Mol(sources[r])
    start = time.perf_counter()
    ids = list(AllChem.EmbedMultipleConfs(molecule, numConfs=count, randomSeed=42))
    results = AllChem.MMFFOptimizeMoleculeConfs(molecule, maxIters=2000, numThreads=1)
    seconds = time.perf_counter() - start
    energies = [e for _, e in results]
    kept = distinct([(e, heavy(molecule, i)) for i, e in zip(ids, energies)])
    rows.append((titles[r], molecule.GetNumAtoms(), "", "RDKit ETKDG + MMFF94", len(ids), seconds, kept,
                 min(energies) if energies else float("nan")))

times = {}
for line in open(work + "/obabel-times"):
    record, start, end = line.split()
    times[record] = float(end) - float(start)
for r in records:
    written = [m for m in Chem.SDMolSupplier("%s/obabel-%s.sdf" % (work, r), removeHs=False) if m is not None]
    minimised = []
    for m in written:
        m = Chem.Mol(m)
        AllChem.MMFFOptimizeMolecule(m, maxIters=2000)
        minimised.append((mmff(m), heavy(m)))
    rows.append((titles[r], sources[r].GetNumAtoms(), "", "obabel --conformer", len(written), times[r],
                 distinct(minimised), min(e for e, _ in minimised) if minimised else float("nan")))

rows.sort(key=lambda row: records.index(next(k for k, t in titles.items() if t == row[0])))
print("| molecule | atoms | torsions | program | conformers | seconds | conformers/s | kept | lowest MMFF94 (kcal/mol) |")
print("|---|---|---|---|---|---|---|---|---|")
for title, atoms, torsions, program, generated, seconds, kept, lowest in rows:
    rate = generated / seconds if seconds > 0 else float("nan")
    print("| %s | %s | %s | %s | %d | %.2f | %.1f | %d | %.2f |" % (title, atoms, torsions, program, generated,
                                                                   seconds, rate, kept, lowest))
EOF
