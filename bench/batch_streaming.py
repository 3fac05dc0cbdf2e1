#!/usr/bin/python3
"""Memory of `python3 -m velkor.batch` over a large library, and the same
output from workers that run as separate processes.

The library is RDKit's NCI sample (/usr/share/RDKit/Data/NCI/first_5K.smi),
its drug-like molecules embedded once (see batch_scaling.py), repeated with
new titles ("TITLE-copyK") up to --large records (10^5) and --small records
(10^3). `search random --conformers 1 --no-minimize` (a cheap search: the
runner's own streaming is measured, not the search) and `rmsd --json` (the
library's first molecule against the library: a result or an error line for
each record) run over both on a local cluster of --workers workers; the
peak resident memory of the client, of a worker process and of one velkor
command are polled (batch_scaling.PeakMemory). Memory that streams stays
flat: the large run's peaks within 20 % of the small run's.

Then a scheduler and workers started by Dask's own commands (`dask
scheduler`, `dask worker --nworkers N --nthreads 1`) run the small library's
search and rmsd again, and their outputs are compared byte for byte with
the local cluster's (the rmsd's after its timing fields).

Usage: bench/batch_streaming.py [--build BUILD] [--work DIR] [--workers 3]
       [--small 1000] [--large 100000] [--chunk 50]
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_scaling import PeakMemory, drug_like_library, megabytes  # noqa: E402

SEARCH = ["search", "random", "--conformers", "1", "--no-minimize", "--quiet"]
RMSD = ["--json"]


def repeated_library(base, count, path, split_records):
    """`count` records of `base` over and over, each copy with its own title."""
    if os.path.exists(path):
        return path
    with open(base, "rb") as stream:
        records = list(split_records(stream, "SDF"))
    with open(path + ".tmp", "wb") as stream:
        for k in range(count):
            record = records[k % len(records)]
            title = record.title + f"-copy{k // len(records)}".encode()
            stream.write(title + record.raw[record.raw.index(b"\n") :])
    os.replace(path + ".tmp", path)
    return path


def run(command, env):
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    memory = PeakMemory(process.pid)
    stderr = process.stderr.read()
    status = process.wait()
    memory.stop()
    seconds = time.monotonic() - start
    if status not in (0, 1):
        sys.exit(f"{' '.join(command)} ended with {status}:\n{stderr.decode()[-2000:]}")
    return {
        "seconds": round(seconds, 1),
        "status": status,
        "client": memory.client,
        "worker": memory.worker,
        "command": memory.command,
        "load": round(max(memory.loads, default=0.0), 1),
    }


def without_timing(path):
    with open(path, "rb") as stream:
        return re.sub(rb'"seconds":[0-9.e+-]+', b'"seconds":0', stream.read())


def separate_cluster(workers, folder, env):
    """A `dask scheduler` and a `dask worker` process of `workers` workers:
    (scheduler address, processes)."""
    scheduler_file = os.path.join(folder, "scheduler.json")
    dask_env = {
        **env,
        "DASK_DISTRIBUTED__SCHEDULER__WORKER_SATURATION": "1.0",
        "DASK_DISTRIBUTED__WORKER__PROFILE__ENABLED": "False",
        "DASK_LOGGING__ASYNCIO": "critical",
    }
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "env": dask_env}
    scheduler = subprocess.Popen(
        ["dask", "scheduler", "--port", "0", "--dashboard-address", ":0", "--scheduler-file", scheduler_file], **quiet
    )
    while not os.path.exists(scheduler_file):
        time.sleep(0.2)
    time.sleep(0.5)
    with open(scheduler_file) as stream:
        address = json.load(stream)["address"]
    worker = subprocess.Popen(
        ["dask", "worker", address, "--nworkers", str(workers), "--nthreads", "1", "--local-directory", folder], **quiet
    )
    return address, [worker, scheduler]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--work", default=None)
    parser.add_argument("--workers", type=int, default=3)
    parser.add_argument("--small", type=int, default=1000)
    parser.add_argument("--large", type=int, default=100000)
    parser.add_argument("--chunk", type=int, default=50)
    options = parser.parse_args()
    velkor = os.path.abspath(os.path.join(options.build, "cli", "velkor"))
    env = {**os.environ, "PYTHONPATH": os.path.abspath(os.path.join(options.build, "python"))}
    sys.path.insert(0, env["PYTHONPATH"])
    from velkor.records import split_records

    work = os.path.abspath(options.work or os.path.join(options.build, "bench-streaming"))
    os.makedirs(work, exist_ok=True)
    base = os.path.join(work, "nci-drug-like.sdf")
    if not os.path.exists(base):
        drug_like_library(base, 5000)
    with open(base, "rb") as stream:
        reference = os.path.join(work, "reference.sdf")
        with open(reference, "wb") as out:
            out.write(next(split_records(stream, "SDF")).raw)
    print(f"uptime: {subprocess.run(['uptime'], capture_output=True, text=True).stdout.strip()}")
    batch = [sys.executable, "-m", "velkor.batch"]
    local = ["--workers", str(options.workers), "--chunk", str(options.chunk), "--velkor", velkor]
    rows = {}
    for size in (options.small, options.large):
        library = repeated_library(base, size, os.path.join(work, f"library-{size}.sdf"), split_records)
        rows[("search", size)] = run(
            [*batch, *SEARCH[:2], library, "-o", os.path.join(work, f"search-{size}.sdf"), *SEARCH[2:], *local], env
        )
        rows[("rmsd", size)] = run(
            [*batch, "rmsd", reference, library, "-o", os.path.join(work, f"rmsd-{size}.jsonl"), *RMSD, *local], env
        )
        for name in ("search", "rmsd"):
            print(name, size, json.dumps(rows[(name, size)]), flush=True)

    print("| run | records | seconds | client MB | worker MB | velkor MB | load |")
    print("|---|---|---|---|---|---|---|")
    for (name, size), row in rows.items():
        print(
            f"| {name} | {size} | {row['seconds']} | {megabytes(row['client'])} | {megabytes(row['worker'])} | "
            f"{megabytes(row['command'])} | {row['load']} |"
        )
    for name in ("search", "rmsd"):
        small, large = rows[(name, options.small)], rows[(name, options.large)]
        for part in ("client", "worker"):
            print(f"{name} {part}: {large[part] / small[part]:.2f} of the small run's peak")

    small = os.path.join(work, f"library-{options.small}.sdf")
    with tempfile.TemporaryDirectory(dir=work) as folder:
        address, processes = separate_cluster(options.workers, folder, env)
        try:
            remote = ["--scheduler", address, "--chunk", str(options.chunk), "--velkor", velkor]
            search_out, rmsd_out = os.path.join(work, "search-remote.sdf"), os.path.join(work, "rmsd-remote.jsonl")
            run([*batch, *SEARCH[:2], small, "-o", search_out, *SEARCH[2:], *remote], env)
            run([*batch, "rmsd", reference, small, "-o", rmsd_out, *RMSD, *remote], env)
        finally:
            for process in processes:
                process.terminate()
                process.wait()
    same_search = without_timing(search_out) == without_timing(os.path.join(work, f"search-{options.small}.sdf"))
    same_rmsd = without_timing(rmsd_out) == without_timing(os.path.join(work, f"rmsd-{options.small}.jsonl"))
    print(
        f"separate dask scheduler/worker processes: search output identical: {same_search}, "
        f"rmsd output identical (timing fields apart): {same_rmsd}"
    )


if __name__ == "__main__":
    main()
