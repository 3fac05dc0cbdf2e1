#!/usr/bin/python3
"""Scaling of `python3 -m velkor.batch search` over local Dask workers.

A library of drug-like molecules is embedded from RDKit's NCI sample
(/usr/share/RDKit/Data/NCI/first_5K.smi: one connected molecule, 15 to 35
heavy atoms, 1 to 8 rotatable bonds, ETKDG with seed 42, hydrogens added)
once and kept in the work folder; `search random --conformers 30` runs on it
by `velkor search --threads 1` and by the batch on 1, 2, 4, 8 workers.

Each run appends a line of JSON to a results file (--results), and the
table is made from all the lines there: seconds, molecules per second,
efficiency per worker against the single command on the same molecules,
the CPU time of the whole process tree, peak memory of the client, of a
worker process and of one velkor command, and the load average of the
machine while it ran. So the runs of a table may be measured in several
goes: `--slice K/N` runs on the K-th of N equal parts of the library (a
long single-threaded run in two halves), and `--pin RUN=CPUS,...` runs the
named runs side by side, each on its own CPUs (RUN is `single` or a number
of workers), e.g. `--pin single=7,1=8,2=9-10,4=11-14`. The numbers of
workers and threads are always given explicitly: under taskset the machine
still counts all its cores.

`--overhead` measures the fixed cost of a chunk: a batch of one-molecule
chunks of a molecule without torsions (next to no search) against a batch
of the same molecules in as few chunks as the batch makes of them.

Usage: bench/batch_scaling.py [--build BUILD] [--molecules 1000] [--workers 1,2,4,8]
       [--chunk 10] [--work DIR] [--results FILE] [--slice K/N] [--pin RUN=CPUS,...]
       [--no-single] [--overhead CPUS]
"""

import argparse
import json
import os
import re
import subprocess
import sys
import threading
import time

import psutil
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem, Descriptors, rdMolDescriptors

NCI = "/usr/share/RDKit/Data/NCI/first_5K.smi"
SEARCH = ["search", "random", "--conformers", "30"]


def drug_like_library(path, count):
    """Writes `count` embedded drug-like molecules of the NCI sample to path."""
    RDLogger.DisableLog("rdApp.*")
    writer = Chem.SDWriter(path)
    written = 0
    with open(NCI) as stream:
        for line in stream:
            smiles, name = line.split()[:2]
            molecule = Chem.MolFromSmiles(smiles)
            if molecule is None or len(Chem.GetMolFrags(molecule)) != 1:
                continue
            if not 15 <= molecule.GetNumHeavyAtoms() <= 35 or not 150 <= Descriptors.MolWt(molecule) <= 500:
                continue
            if not 1 <= rdMolDescriptors.CalcNumRotatableBonds(molecule) <= 8:
                continue
            molecule = Chem.AddHs(molecule)
            if AllChem.EmbedMolecule(molecule, randomSeed=42) != 0:
                continue
            if not AllChem.MMFFHasAllMoleculeParams(molecule):
                continue
            molecule.SetProp("_Name", f"nci-{name}")
            writer.write(molecule)
            written += 1
            if written == count:
                break
    writer.close()
    return written


def sd_records(path):
    """The records of an SD file, cut as the command cuts them."""
    from velkor import records

    with open(path, "rb") as stream:
        return [record.raw for record in records.split_records(stream, "SDF")]


def library_slice(library, part, parts):
    """The `part`-th of `parts` equal parts of the library, as a file beside it."""
    if parts == 1:
        return library
    records = sd_records(library)
    size = -(-len(records) // parts)
    path = f"{library[:-4]}-part{part}of{parts}.sdf"
    if not os.path.exists(path):
        with open(path, "wb") as stream:
            stream.writelines(records[(part - 1) * size : part * size])
    return path


def cpu_list(text):
    cpus = set()
    for item in text.split(","):
        first, _, last = item.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return sorted(cpus)


class PeakMemory:
    """Polls a process tree: the peak resident memory of its root, of its
    Python children (the workers) and of any velkor process in it."""

    def __init__(self, pid):
        self.root = psutil.Process(pid)
        self.client = self.worker = self.command = 0
        self.loads = []
        self.running = True
        self.thread = threading.Thread(target=self.poll, daemon=True)
        self.thread.start()

    def poll(self):
        while self.running:
            try:
                self.client = max(self.client, self.root.memory_info().rss)
                for child in self.root.children(recursive=True):
                    try:
                        name = child.name()
                        rss = child.memory_info().rss
                    except psutil.Error:
                        continue
                    if name.startswith("velkor"):
                        self.command = max(self.command, rss)
                    elif name.startswith("python"):
                        self.worker = max(self.worker, rss)
            except psutil.Error:
                pass
            self.loads.append(os.getloadavg()[0])
            time.sleep(0.2)

    def stop(self):
        self.running = False
        self.thread.join()


class Run(threading.Thread):
    """One command, timed, with the CPU time of its whole process tree (the
    workers and velkor processes are waited for below it)."""

    def __init__(self, name, command, cpus, env):
        super().__init__()
        self.name_, self.command, self.cpus, self.env = name, command, cpus, env

    def run(self):
        affinity = (lambda: os.sched_setaffinity(0, self.cpus)) if self.cpus else None
        start = time.monotonic()
        process = subprocess.Popen(
            self.command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=self.env, preexec_fn=affinity
        )
        memory = PeakMemory(process.pid)
        stderr = process.stderr.read()
        _, status, usage = os.wait4(process.pid, 0)
        self.seconds = time.monotonic() - start
        memory.stop()
        self.memory = memory
        self.cpu = usage.ru_utime + usage.ru_stime
        self.status = os.waitstatus_to_exitcode(status)
        self.stderr = stderr


def without_numbering(path):
    """An SD file's bytes without the molecule numbers of its data headers,
    which a file put together from parts numbers on."""
    with open(path, "rb") as stream:
        return re.sub(rb"(?m)^(>  <.*>  )\(\d+\)", rb"\1", stream.read())


def single_output(work, tag):
    """What velkor search --threads 1 wrote for the slice `tag`, or for all
    the slices of some cut of the library put together; None before it ran."""
    path = os.path.join(work, f"single-{tag}.sdf")
    if os.path.exists(path):
        return without_numbering(path)
    part, parts = (int(n) for n in tag.split("of"))
    if part == 1 and parts == 1:
        for cut in range(2, 9):
            paths = [os.path.join(work, f"single-{k}of{cut}.sdf") for k in range(1, cut + 1)]
            if all(os.path.exists(p) for p in paths):
                return b"".join(without_numbering(p) for p in paths)
    return None


def megabytes(size):
    return f"{size / 2**20:.0f}"


def print_table(rows):
    """The table of every run in the results, the slices of one run added up."""
    runs = {}
    for row in rows:
        runs.setdefault(row["run"], {})[row["slice"]] = row
    single = runs.get("single", {})
    print(
        "| run | CPUs | molecules | seconds | molecules/s | efficiency per worker | CPU s | "
        "client MB | worker MB | velkor MB | load |"
    )
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    order = sorted(runs, key=lambda name: (name != "single", int(name) if name.isdigit() else 0))
    for name in order:
        parts = runs[name]
        molecules = sum(p["molecules"] for p in parts.values())
        seconds = sum(p["seconds"] for p in parts.values())
        cpu = sum(p["cpu"] for p in parts.values())
        workers = parts[next(iter(parts))]["workers"]
        # The baseline on the same molecules: the same slices, or all of them.
        covering = [single[s] for s in parts if s in single]
        if len(covering) != len(parts):
            covering = list(single.values())
        baseline = sum(p["seconds"] for p in covering)
        same_molecules = sum(p["molecules"] for p in covering) == molecules
        efficiency = f"{baseline / seconds / max(1, workers):.2f}" if baseline and same_molecules else "-"
        label = "velkor search --threads 1" if name == "single" else f"batch, {name} workers"
        loads = ", ".join(f"{p['load']:.1f}" for p in parts.values())
        if any(not p["same_output"] for p in parts.values()):
            label += " (output differs!)"
        slices = (
            ", ".join(f"{s}: {parts[s]['cpus']}" for s in sorted(parts))
            if len(parts) > 1
            else next(iter(parts.values()))["cpus"]
        )
        print(
            f"| {label} | {slices} | {molecules} | {seconds:.1f} | {molecules / seconds:.2f} | {efficiency} | "
            f"{cpu:.0f} | {'-' if name == 'single' else megabytes(max(p['client'] for p in parts.values()))} | "
            f"{megabytes(max(p['worker'] for p in parts.values())) if name != 'single' else '-'} | "
            f"{megabytes(max(p['velkor'] for p in parts.values()))} | "
            f"{loads} |"
        )


def chunk_overhead(velkor, env, work, cpus):
    """Milliseconds per chunk: 200 benzenes in one-molecule chunks against
    the same in the fewest chunks a batch of 200 per chunk makes of them."""
    sys.path.insert(0, env["PYTHONPATH"])
    from velkor import records

    benzenes = os.path.join(work, "benzenes.smi")
    with open(benzenes, "w") as stream:
        stream.writelines(f"c1ccccc1 b{k}\n" for k in range(200))
    with records.RecordFile(benzenes, records.file_format(benzenes)) as library:
        # One worker: the batch cuts its chunks into halves of what is left.
        fewest = len(list(records.chunks(library.records(), 200, library.records_left, parts=2)))
    times = {}
    for chunk in (1, 200):
        run = Run(
            "overhead",
            [
                sys.executable,
                "-m",
                "velkor.batch",
                "search",
                "random",
                benzenes,
                "-o",
                os.path.join(work, "benzenes.sdf"),
                "--workers",
                "1",
                "--chunk",
                str(chunk),
                "--velkor",
                velkor,
            ],
            cpus,
            env,
        )
        run.start()
        run.join()
        times[chunk] = run.seconds
    print(
        f"\noverhead per chunk (1 worker on CPUs {cpus}, 200 chunks against {fewest}): "
        f"{(times[1] - times[200]) / (200 - fewest) * 1000:.0f} ms; "
        f"a whole batch run of {fewest} chunks of benzene: {times[200]:.1f} s; load {os.getloadavg()[0]:.1f}"
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--molecules", type=int, default=1000)
    parser.add_argument("--workers", default="1,2,4,8", help="the batch runs, by number of workers ('' for none)")
    parser.add_argument("--chunk", type=int, default=10)
    parser.add_argument("--work", default=None, help="library, outputs and results (default BUILD/bench-batch)")
    parser.add_argument("--results", default=None, help="the runs' lines of JSON (default WORK/results.jsonl)")
    parser.add_argument("--slice", default="1/1", help="K/N: run on the K-th of N parts of the library")
    parser.add_argument("--pin", default="", help="RUN=CPUS,...: run these side by side, each on its CPUs")
    parser.add_argument("--no-single", action="store_true", help="leave out velkor search --threads 1")
    parser.add_argument("--overhead", default=None, metavar="CPUS", help="measure the cost of a chunk on CPUS")
    parser.add_argument("--table", action="store_true", help="only print the table of the results")
    options = parser.parse_args()
    velkor = os.path.abspath(os.path.join(options.build, "cli", "velkor"))
    env = {**os.environ, "PYTHONPATH": os.path.abspath(os.path.join(options.build, "python"))}
    sys.path.insert(0, env["PYTHONPATH"])
    work = os.path.abspath(options.work or os.path.join(options.build, "bench-batch"))
    os.makedirs(work, exist_ok=True)
    results = options.results or os.path.join(work, "results.jsonl")
    if options.table:
        print_table([json.loads(line) for line in open(results)])
        return
    if options.no_single and not options.workers:
        if options.overhead:
            chunk_overhead(velkor, env, work, cpu_list(options.overhead))
        return
    library = os.path.join(work, f"nci-{options.molecules}.sdf")
    if not os.path.exists(library):
        count = drug_like_library(library, options.molecules)
        print(f"library: {count} molecules embedded into {library}", file=sys.stderr)
    part, parts = (int(n) for n in options.slice.split("/"))
    molecules_file = library_slice(library, part, parts)
    count = len(sd_records(molecules_file))
    tag = f"{part}of{parts}"

    # "single=7,1=8,2=9-10": a comma before the next RUN= ends a CPU list.
    pins = dict(item.split("=", 1) for item in re.split(r",(?=\w+=)", options.pin) if item)
    runs = []
    if not options.no_single:
        runs.append(
            (
                "single",
                1,
                [
                    velkor,
                    *SEARCH[:2],
                    molecules_file,
                    *SEARCH[2:],
                    "-o",
                    os.path.join(work, f"single-{tag}.sdf"),
                    "--threads",
                    "1",
                    "--quiet",
                ],
            )
        )
    for workers in [int(w) for w in options.workers.split(",") if w]:
        output = os.path.join(work, f"batch-{workers}-{tag}.sdf")
        runs.append(
            (
                str(workers),
                workers,
                [
                    sys.executable,
                    "-m",
                    "velkor.batch",
                    *SEARCH[:2],
                    molecules_file,
                    *SEARCH[2:],
                    "-o",
                    output,
                    "--workers",
                    str(workers),
                    "--chunk",
                    str(options.chunk),
                    "--velkor",
                    velkor,
                ],
            )
        )
    threads = [Run(name, command, cpu_list(pins[name]) if name in pins else None, env) for name, _, command in runs]
    # Pinned runs go side by side; the others one after another.
    side_by_side = [thread for thread in threads if thread.cpus]
    uptime_before = os.getloadavg()
    for thread in side_by_side:
        thread.start()
    for thread in threads:
        if not thread.cpus:
            thread.start()
            thread.join()
    for thread in side_by_side:
        thread.join()

    reference = single_output(work, tag)
    with open(results, "a") as stream:
        for (name, workers, command), thread in zip(runs, threads):
            if thread.status not in (0, 1):
                sys.exit(f"{name} failed ({thread.status}): {thread.stderr.decode()[-2000:]}")
            output = command[command.index("-o") + 1]
            same = name == "single" or reference is None or without_numbering(output) == reference
            row = {
                "run": name,
                "workers": workers,
                "slice": tag,
                "molecules": count,
                "chunk": options.chunk,
                "seconds": thread.seconds,
                "cpu": thread.cpu,
                "client": thread.memory.client,
                "worker": thread.memory.worker,
                "velkor": thread.memory.client if name == "single" else thread.memory.command,
                "load": sum(thread.memory.loads) / max(1, len(thread.memory.loads)),
                "cpus": pins.get(name, "any"),
                "same_output": same,
                "load_before": uptime_before[0],
            }
            stream.write(json.dumps(row) + "\n")
    print(
        f"{count} molecules ({options.slice} of {library}), `search random --conformers 30`, chunks of "
        f"{options.chunk}; load before {uptime_before[0]:.1f}, after {os.getloadavg()[0]:.1f}\n"
    )
    print_table([json.loads(line) for line in open(results)])
    if options.overhead:
        chunk_overhead(velkor, env, work, cpu_list(options.overhead))


if __name__ == "__main__":
    main()
