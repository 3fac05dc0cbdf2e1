#!/usr/bin/python3
"""Scaling of `python3 -m velkor.batch search` over local Dask workers.

A library of drug-like molecules is embedded from RDKit's NCI sample
(/usr/share/RDKit/Data/NCI/first_5K.smi: one connected molecule, 15 to 35
heavy atoms, 1 to 8 rotatable bonds, ETKDG with seed 42, hydrogens added);
`search random --conformers 30` runs on it by `velkor search --threads 1`
and by the batch on 1, 2, 4, 8 workers. Prints a Markdown table: seconds,
molecules per second, efficiency per worker against the single command,
peak memory of the client, of a worker process and of one velkor command,
and the load average of the machine while it ran; then the fixed cost per
chunk, from a batch of one-molecule chunks of a molecule without torsions.

Usage: bench/batch_scaling.py [--build BUILD] [--molecules 1000] [--workers 1,2,4,8]
       [--chunk 10] [--work DIR]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time

import psutil
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem, Descriptors, rdMolDescriptors

NCI = "/usr/share/RDKit/Data/NCI/first_5K.smi"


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


def timed(command, env=None):
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    memory = PeakMemory(process.pid)
    _, stderr = process.communicate()
    seconds = time.monotonic() - start
    memory.stop()
    if process.returncode not in (0, 1):
        sys.exit(f"{command[0]} failed ({process.returncode}): {stderr.decode()[-2000:]}")
    return seconds, memory


def megabytes(size):
    return f"{size / 2**20:.0f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--molecules", type=int, default=1000)
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--chunk", type=int, default=10)
    parser.add_argument("--work", default=None, help="keep the library and outputs here")
    options = parser.parse_args()
    velkor = os.path.abspath(os.path.join(options.build, "cli", "velkor"))
    env = {**os.environ, "PYTHONPATH": os.path.abspath(os.path.join(options.build, "python"))}
    work = options.work or tempfile.mkdtemp(prefix="velkor-batch-bench-")
    os.makedirs(work, exist_ok=True)
    library = os.path.join(work, f"nci-{options.molecules}.sdf")
    if not os.path.exists(library):
        count = drug_like_library(library, options.molecules)
        print(f"library: {count} molecules embedded into {library}", file=sys.stderr)
    count = sum(1 for _ in Chem.SDMolSupplier(library, removeHs=False))
    search = ["search", "random", library, "--conformers", "30"]

    print(f"{count} molecules, `search random --conformers 30`, chunks of {options.chunk}, "
          f"{os.cpu_count()} cores\n")
    print("| run | seconds | molecules/s | efficiency per worker | client MB | worker MB | velkor MB | load |")
    print("|---|---|---|---|---|---|---|---|")
    single, memory = timed([velkor, *search, "-o", os.path.join(work, "single.sdf"), "--threads", "1", "--quiet"])
    load = sum(memory.loads) / max(1, len(memory.loads))
    print(f"| velkor search --threads 1 | {single:.1f} | {count / single:.2f} | 1.00 | - | - | "
          f"{megabytes(memory.client)} | {load:.1f} |")
    reference = open(os.path.join(work, "single.sdf"), "rb").read()
    for workers in [int(w) for w in options.workers.split(",")]:
        output = os.path.join(work, f"batch-{workers}.sdf")
        command = [sys.executable, "-m", "velkor.batch", *search, "-o", output, "--workers", str(workers),
                   "--chunk", str(options.chunk), "--velkor", velkor]
        seconds, memory = timed(command, env)
        load = sum(memory.loads) / max(1, len(memory.loads))
        same = "" if open(output, "rb").read() == reference else " (output differs!)"
        print(f"| batch, {workers} workers{same} | {seconds:.1f} | {count / seconds:.2f} | "
              f"{single / seconds / workers:.2f} | {megabytes(memory.client)} | {megabytes(memory.worker)} | "
              f"{megabytes(memory.command)} | {load:.1f} |", flush=True)

    # The fixed cost of a chunk: one-molecule chunks of benzene (no torsions,
    # so next to no search), against one chunk of all of them.
    benzenes = os.path.join(work, "benzenes.smi")
    with open(benzenes, "w") as stream:
        stream.writelines(f"c1ccccc1 b{k}\n" for k in range(200))
    times = {}
    for chunk in (1, 200):
        command = [sys.executable, "-m", "velkor.batch", "search", "random", benzenes, "-o",
                   os.path.join(work, "benzenes.sdf"), "--workers", "1", "--chunk", str(chunk), "--velkor", velkor]
        times[chunk], _ = timed(command, env)
    print(f"\noverhead per chunk (1 worker, 200 chunks against 1): "
          f"{(times[1] - times[200]) / 199 * 1000:.0f} ms; a whole batch run of one chunk: {times[200]:.1f} s")


if __name__ == "__main__":
    main()
