#!/usr/bin/env bash
# How busy `velkor search` keeps its threads on a mixed library: the first
# MOLECULES molecules of RDKit's NCI sample (first_5K.smi), embedded with
# hydrogens (ETKDG, seed 42) once into a cached SD file, searched with
# `velkor search random --conformers 10 --threads N`. Prints the wall time,
# the CPU time and the CPU use as a fraction of N cores, with the machine's
# load average before the run (other work on the machine lowers the figure).
#
# Usage: bench/pool_cpu_use.sh [VELKOR] [THREADS...]
#   VELKOR   the velkor program (default: build/cli/velkor)
#   THREADS  thread counts to measure (default: 16)
# Environment: MOLECULES (default 2000), CACHE (the embedded SD file,
#   default /tmp/velkor-nci-MOLECULES.sdf), PYTHON (with RDKit, default
#   /usr/bin/python3).
set -euo pipefail

velkor="$(realpath "${1:-build/cli/velkor}")"
shift || true
threads=("${@:-16}")
count="${MOLECULES:-2000}"
cache="${CACHE:-/tmp/velkor-nci-$count.sdf}"
python="${PYTHON:-/usr/bin/python3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ ! -s "$cache" ]; then
    "$python" - "$count" "$cache" <<'PYTHON'
import sys
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem
RDLogger.DisableLog("rdApp.*")
count, path = int(sys.argv[1]), sys.argv[2]
written = 0
with open("/usr/share/RDKit/Data/NCI/first_5K.smi") as lines, Chem.SDWriter(path + ".part") as out:
    for line in lines:
        if written == count:
            break
        fields = line.split()
        molecule = Chem.MolFromSmiles(fields[0]) if fields else None
        if molecule is None:
            continue
        molecule = Chem.AddHs(molecule)
        if AllChem.EmbedMolecule(molecule, randomSeed=42) != 0:
            continue
        molecule.SetProp("_Name", "nci-" + fields[1])
        out.write(molecule)
        written += 1
import os
os.rename(path + ".part", path)
PYTHON
fi

echo "| threads | molecules | wall s | CPU s | CPU use of the threads | load before |"
echo "|---|---|---|---|---|---|"
for n in "${threads[@]}"; do
    load="$(cut -d' ' -f1 /proc/loadavg)"
    # Records that fail (no MMFF94 parameters) count as work done too.
    /usr/bin/time -f "%e %U %S" -o "$work/time" \
        "$velkor" search random "$cache" -o "$work/out.sdf" --conformers 10 --threads "$n" --quiet \
        > /dev/null 2> "$work/stderr" || true
    # The last line: time(1) puts a note on a non-zero exit status first.
    read -r wall user system < <(tail -n 1 "$work/time")
    "$python" - "$n" "$count" "$wall" "$user" "$system" "$load" <<'PYTHON'
import sys
n, count = int(sys.argv[1]), int(sys.argv[2])
wall, user, system, load = (float(v) for v in sys.argv[3:])
cpu = user + system
print("| %d | %d | %.1f | %.1f | %.0f %% | %.1f |" % (n, count, wall, cpu, 100.0 * cpu / (wall * n), load))
PYTHON
done
