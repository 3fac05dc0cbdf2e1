#!/usr/bin/env python3
"""The conformer ensembles of `velkor search` next to RDKit's ETKDG, and the
selective minimisation next to minimising every raw conformer.

Every molecule starts from an RDKit embedding of its own (ETKDGv3 with a seed
of this script), so that no search sees the file's conformation. Then, one
thread each:

- ETKDG: 50 embeddings pruned at 0.5 A heavy-atom RMS, each minimised with
  MMFF94 (up to 2000 steps), the whole job timed;
- `velkor search METHOD` for each method (`auto` too when the command has
  it), with `--minimize selective` (the default) and `--minimize all`.

Reported per method: how close the ensemble comes to the file's own
conformation (the lowest symmetric heavy-atom RMS over the ensemble, RDKit's
GetBestRMS; median and worst over the molecules), the whole job's time, and
how far the lowest MMFF94 energy of the selective run lies above that of
`--minimize all`. Last, one molecule's systematic search, from the file's
conformation, on each of the thread counts of --threads (record 8 of the
CDK2 set, ZINC01487345, has 10 torsions; on the default --threads-step of
120 degrees its grid of 3^10 combinations is searched to the end in
minutes, where the command's own steps would make millions): wall time,
speed-up over the first count, CPU use as a share of
the threads, the load of the machine, and whether all files are the same.

Several jobs run at once (--jobs), each on one thread; the machine's load is
quoted with the times.

The runs of one policy can be left to another invocation: --save DIR keeps
every run's summaries, --load DIR compares with the summaries kept there for
the runs not made now (for example `--policies all` on spare cores once, then
`--policies selective` timed on quiet ones).

Usage: minimization.py [--velkor build/cli/velkor] [MOLECULES.sdf] [--jobs 4]
       [--max-time 300] [--methods random,mc,systematic,auto]
       [--policies selective,all] [--save DIR] [--load DIR]
       [--threads-record 8] [--threads 1,2,4,8] [--threads-step 120]
       [--skip-threads] [--skip-ensembles]
"""
import argparse
import concurrent.futures
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

from rdkit import Chem
from rdkit.Chem import AllChem, rdMolAlign

CDK2 = "/usr/share/RDKit/Contrib/Fastcluster/testdata/cdk2.sdf"
START_SEED = 2027
ETKDG_SEED = 31
ETKDG_CONFORMERS = 50
PRUNE_RMS = 0.5


def load():
    return os.getloadavg()[0]


def starting_geometries(molecules, path):
    """Each molecule with an embedded geometry of its own; the titles stay."""
    written = []
    with Chem.SDWriter(path) as writer:
        for molecule in molecules:
            start = Chem.Mol(molecule)
            parameters = AllChem.ETKDGv3()
            parameters.randomSeed = START_SEED
            if AllChem.EmbedMolecule(start, parameters) < 0:
                print("no embedding for %s; left out" % molecule.GetProp("_Name"), file=sys.stderr)
                continue
            writer.write(start)
            written.append(molecule)
    return written


def etkdg(molecule):
    """ETKDG, 0.5 A pruning and MMFF94 on one thread: seconds, conformers."""
    started = time.perf_counter()
    work = Chem.Mol(molecule)
    work.RemoveAllConformers()
    parameters = AllChem.ETKDGv3()
    parameters.randomSeed = ETKDG_SEED
    parameters.pruneRmsThresh = PRUNE_RMS
    parameters.numThreads = 1
    ids = list(AllChem.EmbedMultipleConfs(work, ETKDG_CONFORMERS, parameters))
    results = AllChem.MMFFOptimizeMoleculeConfs(work, numThreads=1, maxIters=2000, mmffVariant="MMFF94")
    seconds = time.perf_counter() - started
    energies = [energy for _, energy in results]
    return seconds, work, ids, energies


def closeness(reference, probe, ids):
    """The lowest symmetric heavy-atom RMS of the probe's conformers."""
    heavy_reference = Chem.RemoveHs(reference)
    heavy_probe = Chem.RemoveHs(probe)
    return min(rdMolAlign.GetBestRMS(heavy_probe, heavy_reference, prbId=i) for i in ids)


def velkor_search(velkor, method, policy, start, output, max_time):
    command = [
        velkor,
        "search",
        method,
        start,
        "-o",
        output,
        "--json",
        "--quiet",
        "--threads",
        "1",
        "--minimize",
        policy,
    ]
    if max_time > 0:
        command += ["--max-time", str(max_time)]
    started = time.perf_counter()
    result = subprocess.run(command, capture_output=True, text=True)
    seconds = time.perf_counter() - started
    reports = [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]
    return seconds, reports, result.stderr


def ensembles(path):
    """The conformers of each molecule of an output file, by record order."""
    groups = {}
    for molecule in Chem.SDMolSupplier(path, removeHs=False):
        if molecule is not None:
            groups.setdefault(molecule.GetProp("_Name"), []).append(molecule)
    return groups


def closeness_of_ensemble(reference, conformers):
    combined = Chem.Mol(conformers[0])
    combined.RemoveAllConformers()
    for conformer in conformers:
        combined.AddConformer(Chem.Conformer(conformer.GetConformer()), assignId=True)
    return closeness(reference, combined, range(len(conformers)))


def summary_row(name, values, seconds, etkdg_seconds, kept):
    return "| %s | %d | %.2f | %.2f | %.1f | %.2f | %.0f |" % (
        name,
        len(values),
        statistics.median(values),
        max(values),
        seconds,
        seconds / etkdg_seconds,
        statistics.median(kept),
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("molecules", nargs="?", default=CDK2)
    parser.add_argument("--velkor", default="build/cli/velkor")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--max-time", type=float, default=300.0, help="per molecule and search (0: none)")
    parser.add_argument("--methods", default="random,mc,systematic,auto")
    parser.add_argument("--policies", default="selective,all", help="the --minimize policies to run")
    parser.add_argument("--save", help="folder to keep each run's summaries in")
    parser.add_argument("--load", help="folder of summaries kept before, for the runs not made now")
    parser.add_argument("--threads-record", type=int, default=8, help="1-based record of the threads test")
    parser.add_argument("--threads", default="1,2,4,8", help="thread counts of the threads test, the first the base")
    parser.add_argument(
        "--threads-step",
        type=float,
        default=120.0,
        help="grid step of the torsions outside rings in the threads test (0: the command's default)",
    )
    parser.add_argument(
        "--threads-max-time",
        type=float,
        default=0.0,
        help="time limit of each threads run (0: none); a stopped run is judged by conformers per second",
    )
    parser.add_argument("--skip-threads", action="store_true")
    parser.add_argument("--skip-ensembles", action="store_true")
    arguments = parser.parse_args()
    velkor = os.path.realpath(arguments.velkor)
    molecules = [m for m in Chem.SDMolSupplier(arguments.molecules, removeHs=False)]
    methods = arguments.methods.split(",")
    if "auto" in methods and subprocess.run([velkor, "search", "auto", "--help"], capture_output=True).returncode:
        print("velkor has no method auto; left out", file=sys.stderr)
        methods.remove("auto")
    print("cores: %d, load at start: %.1f" % (os.cpu_count(), load()))

    with tempfile.TemporaryDirectory() as work:
        start = os.path.join(work, "start.sdf")
        molecules = starting_geometries(molecules, start)
        if not arguments.skip_ensembles:
            compare_ensembles(arguments, velkor, methods, molecules, start, work)
        if not arguments.skip_threads:
            compare_threads(arguments, velkor, molecules, work)


def compare_ensembles(arguments, velkor, methods, molecules, start, work):
    loads = [load()]
    with concurrent.futures.ProcessPoolExecutor(max_workers=arguments.jobs) as pool:
        baseline = pool.map(etkdg_summary, molecules)
        searches = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=arguments.jobs) as runner:
            for method in methods:
                for policy in arguments.policies.split(","):
                    output = os.path.join(work, "%s-%s.sdf" % (method, policy))
                    searches[method, policy] = (
                        runner.submit(velkor_search, velkor, method, policy, start, output, arguments.max_time),
                        output,
                    )
            baseline = list(baseline)
            loads.append(load())
            results = {key: (future.result(), output) for key, (future, output) in searches.items()}
            loads.append(load())
    if arguments.save:
        os.makedirs(arguments.save, exist_ok=True)
        for (method, policy), ((_, reports, _), _) in results.items():
            with open(os.path.join(arguments.save, "%s-%s.json" % (method, policy)), "w") as file:
                json.dump(reports, file)
    kept_before = {}
    if arguments.load:
        for method in methods:
            for policy in ["selective", "all"]:
                path = os.path.join(arguments.load, "%s-%s.json" % (method, policy))
                if (method, policy) not in results and os.path.exists(path):
                    with open(path) as file:
                        kept_before[method, policy] = json.load(file)
    etkdg_seconds = sum(b[0] for b in baseline)
    print("\nload while measuring: %s (1-minute averages)\n" % ", ".join("%.1f" % x for x in loads))
    print("| method | molecules | median RMS to the file (A) | worst | seconds | of ETKDG's | median kept |")
    print("|---|---|---|---|---|---|---|")
    print(summary_row("ETKDG+MMFF94", [b[1] for b in baseline], etkdg_seconds, etkdg_seconds, [b[2] for b in baseline]))
    for (method, policy), ((seconds, reports, errors), output) in results.items():
        groups = ensembles(output)
        values = []
        for molecule in molecules:
            title = molecule.GetProp("_Name")
            if title in groups:
                values.append(closeness_of_ensemble(molecule, groups[title]))
            else:
                print("%s %s: no ensemble for %s" % (method, policy, title), file=sys.stderr)
        stopped = [r["title"] for r in reports if r["stopped"]]
        name = "%s, %s%s" % (method, policy, " (%d stopped)" % len(stopped) if stopped else "")
        print(summary_row(name, values, seconds, etkdg_seconds, [r["kept"] for r in reports]))
        if len(values) < len(molecules):
            print("(%s %s: %d molecules without an ensemble)" % (method, policy, len(molecules) - len(values)))

    print(
        "\n| method | molecules | selective above all: median | worst (kcal/mol) "
        "| more than 0.5 above | more than 0.5 below |"
    )
    print("|---|---|---|---|---|---|")
    summaries = {key: reports for key, ((_, reports, _), _) in results.items()}
    summaries.update(kept_before)
    for method in methods:
        if (method, "selective") not in summaries or (method, "all") not in summaries:
            continue
        selective, everything = [
            {r["title"]: r["lowest_energy"] for r in summaries[method, policy]} for policy in ["selective", "all"]
        ]
        stopped = {r["title"] for r in summaries[method, "all"] + summaries[method, "selective"] if r["stopped"]}
        common = [t for t in everything if t in selective and t not in stopped]
        differences = [selective[t] - everything[t] for t in common]
        if not differences:
            continue
        print(
            "| %s | %d | %.3f | %.3f | %d | %d |"
            % (
                method,
                len(common),
                statistics.median(differences),
                max(differences),
                sum(d > 0.5 for d in differences),
                sum(d < -0.5 for d in differences),
            )
        )
        for title in common:
            if abs(selective[title] - everything[title]) > 0.5:
                print("  %s %s: selective %.3f, all %.3f" % (method, title, selective[title], everything[title]))


def etkdg_summary(molecule):
    seconds, embedded, ids, energies = etkdg(molecule)
    return seconds, closeness(molecule, embedded, ids), len(ids), min(energies)


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def compare_threads(arguments, velkor, molecules, work):
    molecule = molecules[arguments.threads_record - 1]
    counts = [int(n) for n in arguments.threads.split(",")]
    path = os.path.join(work, "one.sdf")
    with Chem.SDWriter(path) as writer:
        writer.write(molecule)
    options = ["--step", str(arguments.threads_step)] if arguments.threads_step > 0 else []
    if arguments.threads_max_time > 0:
        options += ["--max-time", str(arguments.threads_max_time)]
    print(
        "\nsystematic search of record %d (%s) on %s threads%s"
        % (
            arguments.threads_record,
            molecule.GetProp("_Name"),
            arguments.threads,
            ", " + " ".join(options) if options else "",
        )
    )
    print(
        "\n| threads | wall seconds | speed-up | CPU seconds | CPU use of the threads | load before | torsions "
        "| generated | minimized | kept | stopped |"
    )
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    files = []
    rates = []
    for threads in counts:
        output = os.path.join(work, "one-%d.sdf" % threads)
        before = load()
        cpu = children_cpu_seconds()
        started = time.perf_counter()
        command = [
            velkor,
            "search",
            "systematic",
            path,
            "-o",
            output,
            "--json",
            "--quiet",
            "--threads",
            str(threads),
        ] + options
        result = subprocess.run(command, capture_output=True, text=True)
        seconds = time.perf_counter() - started
        cpu = children_cpu_seconds() - cpu
        report = json.loads(result.stdout.splitlines()[-1])
        # A run stopped at the time limit is judged by conformers per second.
        rates.append(report["generated"] / seconds if report["stopped"] else 1.0 / seconds)
        print(
            "| %d | %.1f | %.2f | %.1f | %.0f %% | %.1f | %d | %d | %d | %d | %s |"
            % (
                threads,
                seconds,
                rates[-1] / rates[0],
                cpu,
                100.0 * cpu / (seconds * threads),
                before,
                report["torsions"],
                report["generated"],
                report["minimized"],
                report["kept"],
                report["stopped"],
            )
        )
        with open(output, "rb") as file:
            files.append(file.read())
    print("\nthe files are %s" % ("the same" if all(f == files[0] for f in files) else "DIFFERENT"))


if __name__ == "__main__":
    main()
