#!/usr/bin/env bash
# Where `velkor search auto --threads 1` spends its instructions, by
# callgrind, on a few CDK2 ligands (hydrogens added with coordinates).
# Prints callgrind_annotate's inclusive top functions, then the inclusive
# shares of:
#   force-field set-up  RDKit::MMFF:: (typing, building the terms)
#   energy and gradient ForceFields:: (the terms, calcEnergy, calcGrad) and
#                       the host's own kernel, VelkorHost::MmffKernel, leaving out
#                       every function whose name says it minimises
#   minimiser           BFGSOpt::, ForceFields::ForceField::minimize,
#                       VelkorHost::BfgsMinimizer and VelkorHost::Mmff*::Minimi*
#                       and ::Run and ::Bfgs,
#                       with the energies and gradients they ask for (not
#                       the host's queue of minimisations, which the search
#                       calls into and out of)
#   minimiser's own     the minimiser without the energy and gradient
# A group's inclusive cost is the self cost of its functions plus the cost
# of their calls into functions outside it (so nested members count once).
#
# Usage: bench/search_profile.sh [VELKOR] [RECORDS]
#   VELKOR   the velkor program (default: build/cli/velkor); a build with
#            -g (RelWithDebInfo) names inlined code better, Release works
#   RECORDS  comma-separated 1-based records of the CDK2 file (default 1,4,12,30)
# Environment: ENERGY_PATTERN, MINIMISER_PATTERN (Python regular expressions
#   replacing the groups' tests, matched against names without arguments),
#   VELKOR_ARGS (more options of the search), TOP (rows of the
#   annotation, default 25), KEEP (a folder to keep the callgrind output in),
#   PYTHON (with RDKit, default /usr/bin/python3).
set -euo pipefail

velkor="$(realpath "${1:-build/cli/velkor}")"
records="${2:-1,4,12,30}"
python="${PYTHON:-/usr/bin/python3}"
top="${TOP:-25}"
command -v valgrind > /dev/null || { echo "valgrind not found (Debian: valgrind)" >&2; exit 1; }
work="${KEEP:-$(mktemp -d)}"
mkdir -p "$work"
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

"$python" - "$records" "$work/ligands.sdf" <<'EOF'
import sys
from rdkit import Chem
records, output = sys.argv[1:]
molecules = list(Chem.SDMolSupplier("/usr/share/RDKit/Contrib/Fastcluster/testdata/cdk2.sdf", removeHs=False))
with Chem.SDWriter(output) as writer:
    for record in records.split(","):
        writer.write(Chem.AddHs(molecules[int(record) - 1], addCoords=True))
EOF

# shellcheck disable=SC2086
valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$velkor" search auto "$work/ligands.sdf" -o "$work/ensemble.sdf" --threads 1 --quiet --json ${VELKOR_ARGS:-} \
    > "$work/summary.jsonl" 2> "$work/valgrind.log" || { tail -20 "$work/valgrind.log" >&2; exit 1; }

echo "velkor search auto --threads 1 ${VELKOR_ARGS:-}on CDK2 records $records under callgrind; load: $(uptime)"
echo
# The table of functions by inclusive cost, without the header and the
# command-line library's recursive wrappers.
{ callgrind_annotate --inclusive=yes "$work/callgrind.out" 2> /dev/null || true; } |
    awk '/^Ir +file:function/ { rows = 1; next } rows && NF && !/CLI::App|^-+$/' | head -n "$top" | cut -c1-180 || true
echo

"$python" - "$work/callgrind.out" <<'EOF'
import collections
import os
import re
import sys

SETUP = re.compile(r"(^|[\s:])RDKit::MMFF::")
ENERGY = re.compile(os.environ.get("ENERGY_PATTERN") or
                    r"(^|\s)(ForceFields::|VelkorHost::MmffKernel::|VelkorHost::MmffForceField::Energy\b)")
MINIMISER = re.compile(os.environ.get("MINIMISER_PATTERN") or
                       r"(^|\s)(BFGSOpt::|ForceFields::ForceField::minimize|VelkorHost::BfgsMinimizer|"
                       r"VelkorHost::Mmff\w*::(Minimi|Run\b|Bfgs\b))")


def qualified(name):
    """The name without arguments and template arguments, for the tests above."""
    name = name.split("(")[0] if not name.startswith("0x") else name
    while True:
        stripped = re.sub(r"<[^<>]*>", "", name)
        if stripped == name:
            return name
        name = stripped


def energy_group(name):
    return bool(ENERGY.search(name)) and not re.search(r"minimi", name, re.IGNORECASE)


def read(path):
    """Self cost per function and inclusive cost per (caller, callee) call arc (first event)."""
    names = {}
    own = collections.Counter()
    calls = collections.Counter()
    function = callee = None
    pending_call = False
    with open(path) as file:
        for line in file:
            line = line.rstrip("\n")
            if line.startswith(("fn=", "cfn=", "cfi=", "cfl=", "fl=", "fi=", "fe=", "ob=", "cob=")):
                key, value = line.split("=", 1)
                if key in ("fn", "cfn"):
                    match = re.match(r"\((\d+)\)(?: (.*))?$", value)
                    if match:
                        if match.group(2) is not None:
                            names[match.group(1)] = match.group(2)
                        value = names[match.group(1)]
                    if key == "fn":
                        function = value
                    else:
                        callee = value
                continue
            if line.startswith("calls="):
                pending_call = True
                continue
            if line and (line[0].isdigit() or line[0] in "+-*"):
                fields = line.split()
                cost = int(fields[1]) if len(fields) > 1 else 0
                if pending_call:
                    calls[function, callee] += cost
                    pending_call = False
                else:
                    own[function] += cost
    return own, calls


def inclusive(own, calls, member, label):
    inside = {f for f in set(own) | {c for _, c in calls} if member(f)}
    cost = sum(own[f] for f in inside) + sum(cost for (caller, callee), cost in calls.items()
                                             if caller in inside and callee not in inside)
    if cost > total:
        print("note: %s is more than the whole run: a function outside it calls back into it; widen its pattern"
              % label, file=sys.stderr)
    return cost


own, calls = read(sys.argv[1])
total = sum(own.values())
groups = [
    ("force-field set-up (RDKit::MMFF::)", lambda f: bool(SETUP.search(qualified(f)))),
    ("energy and gradient (ForceFields::, VelkorHost::MmffKernel)", lambda f: energy_group(qualified(f))),
    ("minimiser, with its energies and gradients", lambda f: bool(MINIMISER.search(qualified(f)))),
]
shares = {label: inclusive(own, calls, member, label) for label, member in groups}
either = inclusive(own, calls, lambda f: energy_group(qualified(f)) or bool(MINIMISER.search(qualified(f))),
                   "together")
energy = shares[groups[1][0]]
print("| part | instructions | inclusive share |")
print("|---|---|---|")
print("| whole run | %d | 100.0 %% |" % total)
for label, _ in groups:
    print("| %s | %d | %.1f %% |" % (label, shares[label], 100.0 * shares[label] / total))
print("| minimiser's own (without energy and gradient) | %d | %.1f %% |" % (either - energy,
                                                                           100.0 * (either - energy) / total))
print("| energy, gradient and minimiser together | %d | %.1f %% |" % (either, 100.0 * either / total))
EOF
