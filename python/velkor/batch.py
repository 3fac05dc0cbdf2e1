"""Batch runs of `velkor search` and `velkor rmsd` over whole libraries on a
Dask cluster:

    python3 -m velkor.batch search [METHOD] IN -o OUT.sdf [search options]
    python3 -m velkor.batch rmsd REF PROBES -o OUT.jsonl [rmsd options]

The input is read in chunks of records; each chunk is a task that runs the
`velkor` command on its records, and its result is kept in a work folder
beside OUT (OUT.work). OUT is put together from the chunks in input order
and appears under its name only when complete. The output is the command's
own, byte for byte (timing fields apart). `--resume` reuses the finished
chunks of an interrupted run.
"""

import argparse
import asyncio
import contextlib
import hashlib
import importlib.util
import json
import logging
import multiprocessing
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, replace
from pathlib import Path
from typing import Dict, List, Optional, Tuple

from . import _core
from . import records as record_files
from .chunk_process import ChunkCleanup, IgnoreInterrupts
from .chunk_task import (
    EXIT_FAILED,
    EXIT_OK,
    EXIT_USAGE,
    IN_PLACEHOLDER,
    OUT_PLACEHOLDER,
    REF_PLACEHOLDER,
    ChunkJob,
    ChunkResult,
    escape_for_terminal,
    run_chunk,
)
from .progress import BatchProgress
from .workfolder import WorkFolder, WriteFailure
from .worklock import WorkFolderInUse, WorkLock

PROGRAM = "velkor.batch"
EXIT_BROKEN_PIPE = 128 + signal.SIGPIPE

# Generous: a chunk of ten drug-like molecules takes seconds; of large
# macrocycles, minutes each.
DEFAULT_TASK_TIMEOUT = 7200.0
# Longer than a chunk that hits the time limit and then runs its molecules
# one at a time takes, but for the molecules that hit it again.
DEFAULT_STALL_TIMEOUT = 3 * DEFAULT_TASK_TIMEOUT
# Workers come up in seconds; a cluster without any for a minute has none
# that can start.
NO_WORKER_SECONDS = 60.0

_SDF_SUFFIXES = (".sdf", ".sd", ".mol")
_RESULT_SUFFIXES = (".jsonl", ".json", ".txt")


class UsageError(Exception):
    """A batch command line that cannot run (no velkor command found)."""


class RunStopped(Exception):
    """The run cannot go on; the message says why, in one line."""


class Interrupted(Exception):
    """A signal stopped the run; `status` is the exit status to end with
    (128 + the signal's number)."""

    def __init__(self, status: int):
        super().__init__(status)
        self.status = status


def find_command(explicit: Optional[str]) -> str:
    """The velkor executable: `explicit` (--velkor) when given, else
    $VELKOR_COMMAND, the one of the build tree this package sits in, or
    velkor on PATH. Raises UsageError when there is none."""
    candidates = [explicit, os.environ.get("VELKOR_COMMAND")]
    candidates.append(str(Path(__file__).resolve().parents[2] / "cli" / "velkor"))
    candidates.append(shutil.which("velkor"))
    for candidate in candidates:
        if candidate and os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return os.path.abspath(candidate)
    if explicit:
        raise UsageError(f"no velkor command at {explicit}")
    raise UsageError("no velkor command found: give --velkor PATH or put velkor on PATH")


@dataclass
class Plan:
    """What one batch run computes.

    subcommand: "search" or "rmsd". input_path: IN (search) or PROBES
    (rmsd); output_path: OUT; reference_path: REF of rmsd, else "".
    arguments: the command's arguments for one chunk, with placeholders.
    direct_arguments: the user's command line for the command itself (used
    when the input cannot be read at all, so that the command says why in
    its words). output_suffix: the suffix of a chunk's output file, or None
    when the command writes the chunk's result to standard output. quiet:
    whether -q was given.
    """

    subcommand: str
    input_path: str
    output_path: str
    arguments: Tuple[str, ...]
    direct_arguments: Tuple[str, ...]
    output_suffix: Optional[str]
    quiet: bool
    reference_path: str = ""


def _split_leading(arguments: List[str]) -> Tuple[List[str], List[str]]:
    """The positional arguments before the first option, and the rest."""
    for position, argument in enumerate(arguments):
        if argument.startswith("-") and argument != "-":
            return arguments[:position], arguments[position:]
    return arguments, []


def parse_arguments(argv: List[str]):
    """Reads the batch options from `argv` (without the program name).
    Returns (parser, options, rest): rest is what goes to the command. A
    wrong batch option exits through parser.error with status 2."""
    parser = argparse.ArgumentParser(
        prog=f"python3 -m {PROGRAM}",
        allow_abbrev=False,
        description="Run velkor search or velkor rmsd over a molecule library on a Dask cluster. "
        "Options not listed here go to the velkor command unchanged.",
        usage=f"python3 -m {PROGRAM} search [METHOD] IN -o OUT.sdf [search options] [batch options]\n"
        f"       python3 -m {PROGRAM} rmsd REF PROBES -o OUT.jsonl [rmsd options] [batch options]",
    )
    parser.add_argument("subcommand", choices=("search", "rmsd"))
    parser.add_argument(
        "-o", "--output", required=True, help="the output file (search: .sdf; rmsd: .jsonl, .txt or .sdf)"
    )
    parser.add_argument(
        "--workers", type=int, default=None, help="worker processes of the local cluster (default: the cores)"
    )
    parser.add_argument("--scheduler", help="address of a running Dask scheduler to use instead of a local cluster")
    parser.add_argument("--chunk", type=int, default=10, help="molecules per task (default 10)")
    parser.add_argument("--resume", action="store_true", help="reuse the finished chunks of an interrupted run")
    parser.add_argument("--keep-work", action="store_true", help="keep the work folder after a complete run")
    parser.add_argument("--velkor", help="the velkor executable (default: $VELKOR_COMMAND or velkor on PATH)")
    parser.add_argument(
        "--task-timeout",
        type=float,
        default=DEFAULT_TASK_TIMEOUT,
        metavar="SECONDS",
        help=f"time limit of a chunk's command; then its molecules run one at a time with the same "
        f"limit, and one that still exceeds it is reported and skipped (default {DEFAULT_TASK_TIMEOUT:g})",
    )
    parser.add_argument(
        "--stall-timeout",
        type=float,
        default=DEFAULT_STALL_TIMEOUT,
        metavar="SECONDS",
        help="stop the run when no chunk has finished for this long, or no worker has been alive for "
        f"the shorter of this and {NO_WORKER_SECONDS:g} s (default {DEFAULT_STALL_TIMEOUT:g})",
    )
    parser.add_argument("--version", action="version", version=f"{PROGRAM} {_core.__version__}")
    options, rest = parser.parse_known_args(argv)
    if options.workers is not None and options.workers < 1:
        parser.error("--workers must be at least 1")
    if options.chunk < 1:
        parser.error("--chunk must be at least 1")
    for name in ("task_timeout", "stall_timeout"):
        if not 0 < getattr(options, name) < float("inf"):
            parser.error(f"--{name.replace('_', '-')} must be a number of seconds above 0")
    if options.workers is not None and options.scheduler:
        parser.error("--workers is for the local cluster; a scheduler has its own workers")
    return parser, options, rest


def _take_template(passed: List[str]) -> Tuple[str, List[str]]:
    """The file of --template (empty without one), and the options with
    the reference placeholder in its place."""
    for position, argument in enumerate(passed):
        if argument == "--template" and position + 1 < len(passed):
            return passed[position + 1], [*passed[:position], argument, REF_PLACEHOLDER, *passed[position + 2 :]]
        if argument.startswith("--template="):
            return argument.split("=", 1)[1], [
                *passed[:position],
                "--template",
                REF_PLACEHOLDER,
                *passed[position + 1 :],
            ]
    return "", list(passed)


def make_plan(parser, options, rest: List[str]) -> Plan:
    """The Plan of a run from parse_arguments' result (`parser`, `options`
    and `rest`, the command's own arguments); a command line the batch
    runner cannot split into chunks exits through parser.error."""
    positional, passed = _split_leading(rest)
    if "--smiles" in passed:
        parser.error("a batch run reads IN; --smiles is for velkor itself")
    quiet = "--quiet" in passed
    output = options.output
    if options.subcommand == "search":
        if len(positional) not in (1, 2):
            parser.error("search needs [METHOD] IN before its options")
        method, input_path = positional[:-1], positional[-1]
        if not output.lower().endswith(_SDF_SUFFIXES):
            parser.error("the ensemble goes to an SD file (.sdf)")
        # The core's template goes to every chunk with the chunk's records,
        # as the reference of rmsd does.
        template, shipped = _take_template(passed)
        chunk_arguments = ["search", *method, IN_PLACEHOLDER, "-o", OUT_PLACEHOLDER, *shipped]
        # A worker is one core: a task searches one molecule at a time
        # unless asked otherwise (the command alone takes every core).
        if not any(p == "--threads" or p.startswith("--threads=") for p in passed):
            chunk_arguments += ["--threads", "1"]
        if not quiet:
            chunk_arguments.append("--quiet")
        direct = ["search", *method, input_path, "-o", output, *passed]
        plan = Plan("search", input_path, output, tuple(chunk_arguments), tuple(direct), ".sdf", quiet, template)
    else:
        if len(positional) != 2:
            parser.error("rmsd needs REF PROBES before its options")
        reference, input_path = positional
        lower = output.lower()
        chunk_arguments = ["rmsd", REF_PLACEHOLDER, IN_PLACEHOLDER, *passed]
        if lower.endswith(_RESULT_SUFFIXES):
            suffix = None
            if lower.endswith((".jsonl", ".json")) and "--json" not in passed:
                chunk_arguments.append("--json")
        elif lower.endswith(_SDF_SUFFIXES):
            suffix = ".sdf"
            chunk_arguments += ["-o", OUT_PLACEHOLDER]
        else:
            parser.error("the results go to a .jsonl or .txt file, the aligned probes to an SD file (.sdf)")
        direct = ["rmsd", reference, input_path, *passed]
        plan = Plan("rmsd", input_path, output, tuple(chunk_arguments), tuple(direct), suffix, quiet, reference)
    if os.path.exists(output) and any(
        os.path.exists(path) and os.path.samefile(path, output)
        for path in (plan.input_path, plan.reference_path)
        if path
    ):
        parser.error(f"-o {output} names an input file")
    return plan


def command_version(command: str) -> str:
    """What `command --version` prints, for the keys of the chunks."""
    result = subprocess.run([command, "--version"], capture_output=True, text=True, check=False)
    return result.stdout.strip()


def chunk_key(job: ChunkJob, version: str) -> str:
    """Names `job` by everything its result depends on, the command's
    `version` included: a SHA-256 in hexadecimal."""
    description = {
        "version": version,
        "arguments": job.arguments,
        "suffix": job.suffix,
        "source": job.source_name,
        "first": job.first_record,
        "untitled": job.untitled,
        "first_lines": job.first_lines,
        "output": job.output_suffix,
        "reference": hashlib.sha256(job.reference).hexdigest(),
        "reference_name": job.reference_name,
        "records": hashlib.sha256(job.records).hexdigest(),
    }
    return hashlib.sha256(json.dumps(description, sort_keys=True).encode()).hexdigest()


def run_directly(command: str, plan: Plan) -> int:
    """Runs `command` itself with the user's command line of `plan` and
    returns its exit status: for inputs it refuses before reading a record,
    in its own words."""
    return subprocess.run([command, *plan.direct_arguments], check=False).returncode


def _open_input(path: str) -> Optional[record_files.RecordFile]:
    file_format = record_files.file_format(path)
    if file_format is None or not os.path.isfile(path):
        return None
    try:
        return record_files.RecordFile(path, file_format)
    except OSError:
        return None


def read_reference(plan: Plan) -> Optional[Tuple[bytes, str]]:
    """The first record of REF of `plan` and the suffix of a file of it;
    None when REF cannot be read."""
    reference = _open_input(plan.reference_path)
    if reference is None:
        return None
    with reference:
        try:
            first = next(reference.records(), None)
        except record_files.InputBroken:
            return None
    return (first.raw if first else b""), reference.format.suffix


def check_reference(job: ChunkJob) -> ChunkResult:
    """Runs `job` with the reference as its only probe (the reference onto
    itself): what the command rejects in the reference (or in the options)
    shows once, before any chunk."""
    probe = replace(
        job,
        arguments=tuple(a for a in job.arguments if a not in ("-o", OUT_PLACEHOLDER)),
        records=job.reference,
        suffix=job.reference_suffix,
        source_name=job.reference_name,
        first_record=1,
        untitled=(),
        output_suffix=None,
        record_ends=(),
        reference_messages=True,
    )
    return run_chunk(probe)


def probe_template(job: ChunkJob) -> ChunkResult:
    """Runs `job` on the core's template itself: a template or core that
    the command refuses fails here once, not in every chunk."""
    probe = replace(
        job,
        records=job.reference,
        suffix=job.reference_suffix,
        source_name=job.reference_name,
        first_record=1,
        untitled=(),
        record_ends=(),
        first_lines=(),
        reference_messages=True,
    )
    return run_chunk(probe)


# Dask settings of the local cluster, for tasks that each keep one core busy
# for seconds:
LOCAL_CLUSTER_SETTINGS = {
    # A task goes to a worker only when the worker has a free thread: one
    # queued behind a long chunk would wait there while other workers idle.
    "distributed.scheduler.worker-saturation": 1.0,
    # The statistical profiler samples every thread of a worker 100 times a
    # second, and the monitors poll many times a second: together about a
    # quarter of a core for 8 idle workers, taken from the tasks. A second
    # between the looks of the monitors is enough for tasks this long.
    "distributed.worker.profile.enabled": False,
    "distributed.admin.tick.interval": "1s",
    "distributed.admin.system-monitor.interval": "1s",
    "distributed.worker.memory.monitor-interval": "1s",
}


# How often the client looks for finished chunks and at the cluster.
_POLL_SECONDS = 0.2

# A scheduler's address as Dask takes it: [PROTOCOL://]HOST:PORT.
_SCHEDULER_ADDRESS = re.compile(r"^(?:(tcp|tls|ws|wss|ucx)://)?(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9._-]+):([0-9]{1,5})$")
# How long closing the local cluster may take.
_CLOSE_SECONDS = 15
# How long connecting to a scheduler that answers may take.
_CONNECT_SECONDS = 20


def check_scheduler_address(address: str) -> Optional[str]:
    """What is wrong with a scheduler address, or None."""
    match = _SCHEDULER_ADDRESS.match(address)
    if not match or not 0 < int(match.group(3)) < 65536:
        return f"--scheduler {address!r} is no scheduler address (PROTOCOL://HOST:PORT, e.g. tcp://127.0.0.1:8786)"
    return None


def _connect(client_class, address: str):
    """A client of the scheduler at `address`; RunStopped when there is none."""
    match = _SCHEDULER_ADDRESS.match(address)
    protocol, host, port = match.group(1) or "tcp", match.group(2).strip("[]"), int(match.group(3))
    if protocol == "tcp":
        # Dask retries a refused connection until its time-out: a port where
        # nothing listens is said at once.
        try:
            socket.create_connection((host, port), timeout=_CONNECT_SECONDS).close()
        except OSError as error:
            raise RunStopped(f"no scheduler at {address}: {error.strerror or error}") from None
    try:
        return client_class(address, timeout=_CONNECT_SECONDS)
    except (OSError, TimeoutError) as error:
        raise RunStopped(f"no scheduler at {address}: {error}") from None


class Watchdog:
    """Stops a run that no longer moves: no worker alive for a while (they
    cannot start, or all died), or no chunk finished for `stall_seconds`.
    `cluster` is the run's Cluster."""

    def __init__(self, cluster: "Cluster", stall_seconds: float):
        self.cluster = cluster
        self.stall_seconds = stall_seconds
        self.no_worker_seconds = min(stall_seconds, NO_WORKER_SECONDS)
        now = time.monotonic()
        self.last_finished = now
        self.last_worker = now
        self.next_look = now

    def chunk_finished(self) -> None:
        """Notes that a chunk finished now."""
        self.last_finished = time.monotonic()

    def look(self) -> None:
        """Checks the cluster (at most once a second); raises RunStopped
        when the run no longer moves."""
        now = time.monotonic()
        if now < self.next_look:
            return
        self.next_look = now + 1.0
        if self.cluster.threads() > 0:
            self.last_worker = now
        elif now - self.last_worker >= self.no_worker_seconds:
            raise RunStopped(
                f"no Dask worker has been alive for {self.no_worker_seconds:g} s (the workers cannot start, or "
                "all have died); stopped"
            )
        if now - self.last_finished >= self.stall_seconds:
            raise RunStopped(f"no chunk has finished for {self.stall_seconds:g} s (--stall-timeout); stopped")


def _quiet_children() -> None:
    """Ends the worker processes of an abandoned local cluster, and sends
    the standard error of any that start still to /dev/null (this process's
    own messages go on to where they went)."""
    sys.stderr.flush()
    sys.stderr = open(os.dup(2), "w", encoding=sys.stderr.encoding, errors=sys.stderr.errors)
    os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline:
        for child in multiprocessing.active_children():
            child.kill()
            child.join(5)
        time.sleep(0.05)


class Cluster:
    """A Dask client on a local cluster of `workers` worker processes (None:
    one per core), or on a running `scheduler` (its address). A local
    cluster's scratch space is under `work_path`; `quiet` leaves out the
    dashboard's address."""

    # Whether a local cluster did not close in time (its workers cannot start).
    abandoned = False

    def __init__(self, workers: Optional[int], scheduler: Optional[str], work_path: str, quiet: bool):
        import dask
        from distributed import Client, LocalCluster

        # Dask's own notices (a worker restarted, a connection that timed
        # out while closing) are no results; a task's failure shows through
        # its future.
        for name in ("distributed", "asyncio"):
            logging.getLogger(name).setLevel(logging.CRITICAL)
        self.cluster = None
        self.scratch = None
        if scheduler:
            self.client = _connect(Client, scheduler)
            self._clean_up_chunks_on_close()
            return
        count = workers or len(os.sched_getaffinity(0))
        dashboard = importlib.util.find_spec("bokeh") is not None
        # The workers' scratch space, in the work folder so that a killed
        # run leaves nothing elsewhere.
        self.scratch = os.path.join(work_path, "dask")
        shutil.rmtree(self.scratch, ignore_errors=True)
        # The worker processes set up their loggers from the environment when
        # they start: without this, a worker whose peer was killed prints the
        # traceback of the lost connection ("Task exception was never
        # retrieved") from its event loop.
        os.environ.setdefault("DASK_LOGGING__ASYNCIO", "critical")
        # Nor do Dask's notices of a worker's start (or failed start) belong
        # on the user's terminal.
        os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "critical")
        # Python's tracker of the workers' semaphores, a process of its own
        # that takes its warning filters from these options, warns at the
        # end of a run whose workers were killed while they started.
        sys.warnoptions.append("ignore:resource_tracker:UserWarning")
        # The workers start in the background: the watchdog sees whether
        # they do.
        with dask.config.set(LOCAL_CLUSTER_SETTINGS):
            self.cluster = LocalCluster(
                n_workers=0,
                threads_per_worker=1,
                processes=True,
                dashboard_address=":0",
                local_directory=self.scratch,
                silence_logs=logging.CRITICAL,
                # The tasks need no shuffles; and the shuffle extension of this
                # Dask fails a worker's close with a traceback after a worker death.
                extensions={},
            )
            self.cluster.scale(count)
        # Not the cluster itself: a client of it would wait for its workers.
        self.client = Client(self.cluster.scheduler_address)
        self._clean_up_chunks_on_close()
        # Ctrl-C on a terminal goes to every process of its foreground
        # group: the local workers leave it to the client, which ends them.
        self.client.register_worker_plugin(IgnoreInterrupts(), name=IgnoreInterrupts.name)
        if dashboard and self.client.dashboard_link and not quiet:
            print(f"{PROGRAM}: dashboard at {self.client.dashboard_link}", file=sys.stderr)

    def _clean_up_chunks_on_close(self) -> None:
        # Dask takes worker plugins by their methods; the class needs no
        # import of Dask's where no worker runs.
        self.client.register_worker_plugin(ChunkCleanup(), name=ChunkCleanup.name)

    def threads(self) -> int:
        """The threads of the workers alive now."""
        return sum(self.client.nthreads().values())

    def slots(self) -> int:
        """The tasks the cluster runs at once: its threads, or those it is
        to have."""
        expected = len(self.cluster.worker_spec) if self.cluster is not None else 0
        return max(1, self.threads(), expected)

    def close(self) -> None:
        """Closes the client, the local cluster and its scratch folder."""
        self.client.close()
        if self.cluster is not None:
            # Workers that cannot start are started again and again; a close
            # that waits for them would never end.
            try:
                self.cluster.scale(0)
                self.cluster.close(timeout=_CLOSE_SECONDS)
            except (TimeoutError, asyncio.TimeoutError, RuntimeError):
                # Dask's thread goes on starting them: the run ends the
                # process as soon as it has said why (`main`), and the worker
                # processes go now.
                Cluster.abandoned = True
                _quiet_children()
        if self.scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)


class Run:
    """The client's side of a batch run: reads the chunks, hands them to the
    cluster a few at a time, saves and prints the results in input order.

    `plan` is the run's Plan, `options` the batch options, `command` the
    velkor executable, `work` the WorkFolder of finished chunks and
    `progress` the BatchProgress line.
    """

    def __init__(self, plan: Plan, options, command: str, work: WorkFolder, progress: BatchProgress):
        self.plan = plan
        self.options = options
        self.command = command
        self.work = work
        self.progress = progress
        self.version = command_version(command)
        self.statuses: Dict[int, int] = {}
        self.chunk_count = 0
        self.next_printed = 0
        self.done_records = 0
        self.computed_records = 0
        self.reused_chunks = 0
        self.lost: List[int] = []
        # Messages about the run as a whole, first in its log.
        self.preamble = b""
        self.printed_once = OncePerFile()
        # Where the input broke off, said after its records.
        self.input_error = b""
        self.watchdog: Optional[Watchdog] = None

    def job(self, chunk: record_files.Chunk, reference: Tuple[bytes, str]) -> ChunkJob:
        """The ChunkJob of `chunk`, with `reference` (the record of REF and
        its file suffix) for rmsd."""
        ends, end = [], 0
        for record in chunk.records:
            end += len(record.raw)
            ends.append(end)
        return ChunkJob(
            command=self.command,
            arguments=self.plan.arguments,
            records=chunk.raw,
            suffix=self.input.format.suffix,
            source_name=self.plan.input_path,
            first_record=chunk.first_record,
            untitled=chunk.untitled,
            output_suffix=self.plan.output_suffix,
            reference=reference[0],
            reference_suffix=reference[1],
            reference_name=self.plan.reference_path,
            record_ends=tuple(ends),
            first_lines=chunk.first_lines,
            output_name=self.plan.output_path,
            titles=chunk.titles,
            time_limit=self.options.task_timeout,
        )

    def print_ready(self) -> None:
        """Prints the messages of the finished chunks that are next in
        input order."""
        while self.next_printed in self.statuses:
            stdout, stderr, _ = self.work.messages(self.next_printed)
            try:
                self.progress.write(stdout, sys.stdout.buffer)
            except BrokenPipeError:
                raise
            except OSError as error:
                raise WriteFailure(f"writing standard output failed: {error.strerror or error}") from error
            self.progress.write(self.printed_once.filter(stderr), sys.stderr.buffer)
            self.next_printed += 1

    def show_progress(self) -> None:
        """Updates the progress bar from the records done and the share of
        the input read."""
        read = self.input.fraction_read()
        total = self.records_read / read if read > 0 else self.records_read
        self.progress.update(self.done_records, self.computed_records, total, self.input_finished)

    def finish_chunk(self, index: int, records: int, status: int) -> None:
        """Notes that chunk `index` of `records` records finished with exit
        `status`, and prints what is ready."""
        if self.watchdog is not None:
            self.watchdog.chunk_finished()
        self.statuses[index] = status
        self.done_records += records
        self.print_ready()
        self.show_progress()

    def execute(self, input_file: record_files.RecordFile, reference: Tuple[bytes, str]) -> None:
        """Runs every chunk of `input_file` on the cluster (with `reference`
        for rmsd), reusing finished ones on --resume."""
        from distributed import as_completed
        from distributed.scheduler import KilledWorker

        self.input = input_file
        self.records_read = 0
        self.input_finished = False
        cluster = Cluster(self.options.workers, self.options.scheduler, self.work.path, self.plan.quiet)
        self.watchdog = Watchdog(cluster, self.options.stall_timeout)
        try:
            pending = {}
            completed = as_completed()

            def next_done():
                """The next future done, once there is one; the watchdog looks
                at the cluster meanwhile."""
                while not completed.has_ready():
                    self.watchdog.look()
                    time.sleep(_POLL_SECONDS)
                return next(completed)

            def collect(future) -> None:
                index, first, key, records = pending.pop(future)
                try:
                    result = future.result()
                except KilledWorker:
                    # The task took every worker it ran on down with it.
                    self.lost.append(index)
                    result = ChunkResult(EXIT_FAILED, b"", b"", self.lost_message(first, records).encode())
                    key = ""
                except Exception as error:
                    # Not the command's doing: the task itself could not run
                    # (no velkor command on a worker, for one).
                    raise TaskFailure(f"{type(error).__name__}: {error}") from error
                if result.failure:
                    raise RunStopped(
                        f"{_escaped(self.plan.input_path)}: records {first} to {first + records - 1}: {result.failure}"
                    )
                if result.status == EXIT_USAGE:
                    raise UsageFailure(result.stderr)
                if result.timed_out:
                    key = ""  # kept for this run's output, never reused
                self.work.save(index, key, result)
                self.computed_records += records
                self.finish_chunk(index, records, result.status)

            for chunk in self.chunks(cluster.slots()):
                self.chunk_count += 1
                self.records_read += len(chunk.records)
                job = self.job(chunk, reference)
                key = chunk_key(job, self.version)
                status = self.work.finished_status(chunk.index, key) if self.options.resume else None
                if status is not None:
                    self.reused_chunks += 1
                    self.finish_chunk(chunk.index, len(chunk.records), status)
                    continue
                while len(pending) >= 2 * cluster.slots() + 2:
                    collect(next_done())
                future = cluster.client.submit(run_chunk, job, key=f"velkor-chunk-{chunk.index}-{key[:16]}")
                pending[future] = (chunk.index, chunk.first_record, key, len(chunk.records))
                completed.add(future)
            self.input_finished = True
            while pending:
                collect(next_done())
            self.show_progress()
        finally:
            self.progress.close()
            cluster.close()

    def chunks(self, slots: int):
        """The input's chunks, up to where it breaks off, if it does. Towards
        the end they get smaller, so that none of the cluster's `slots` waits
        long for the last."""
        try:
            yield from record_files.chunks(
                self.input.records(), self.options.chunk, self.input.records_left, parts=2 * slots
            )
        except record_files.InputBroken as error:
            # What was read before is done and written like the rest.
            self.input_error = (
                f"{PROGRAM}: {self.plan.input_path}: {error} (after record {self.records_read})\n".encode()
            )

    def lost_message(self, first: int, records: int) -> str:
        """The line that reports `records` records from record `first` on as
        lost with their workers."""
        return (
            f"{PROGRAM}: {self.plan.input_path}: records {first} to {first + records - 1} were lost with the "
            f"workers that ran them; --resume runs them again\n"
        )

    def write_outputs(self) -> int:
        """OUT from the chunks in order, and the run's message log beside it.
        Returns the exit status."""
        status = max(self.statuses.values(), default=EXIT_OK)
        output_size = sum(self.work.output_size(index) for index in range(self.chunk_count))
        # What the chunks say about their outputs holds for the whole when
        # none of them wrote anything (no molecule went through): once.
        closing = self.input_error
        if output_size == 0:
            closing += self.work.messages(self.chunk_count - 1)[2]
        sys.stderr.buffer.write(closing)
        sys.stderr.flush()
        # Like the command: no ensemble file without any molecule in it.
        if self.plan.output_suffix is None or output_size > 0:
            with _AtomicFile(self.plan.output_path) as target:
                molecules = 0
                for index in range(self.chunk_count):
                    if self.plan.output_suffix is None:
                        self.work.copy_output(index, target)
                    else:
                        molecules += self.work.copy_sd_output(index, target, molecules)
        with _AtomicFile(error_log_path(self.plan.output_path)) as target:
            target.write(self.preamble)
            logged_once = OncePerFile()
            for index in range(self.chunk_count):
                target.write(logged_once.filter(self.work.messages(index)[1]))
            target.write(closing)
        return status


class OncePerFile:
    """Lets through the first of the messages the command gives once per
    file; every chunk is a file of its own to the command."""

    MARK = b"(said once for the file)"

    def __init__(self):
        self.seen = set()

    def filter(self, messages: bytes) -> bytes:
        """The lines of `messages` without those said once per file that
        an earlier chunk said already."""
        kept = []
        for line in messages.splitlines(keepends=True):
            if line.rstrip(b"\r\n").endswith(self.MARK):
                said = line.split(b": warning: ", 1)[-1]
                if said in self.seen:
                    continue
                self.seen.add(said)
            kept.append(line)
        return b"".join(kept)


class TaskFailure(Exception):
    """A chunk's task failed in a way that running it again would not mend."""


class UsageFailure(Exception):
    """The command refused its command line in a chunk; `message` is what it
    wrote to standard error."""

    def __init__(self, message: bytes):
        super().__init__(message)
        self.message = message


class _AtomicFile:
    """A file written under a temporary name beside its own and renamed when
    complete and on disk. A write that fails raises WriteFailure with the
    system's reason and leaves no temporary file."""

    def __init__(self, path: str):
        self.path = path

    def __enter__(self):
        folder = os.path.dirname(os.path.abspath(self.path))
        try:
            descriptor, self.temporary = tempfile.mkstemp(prefix=".velkor-batch-", dir=folder)
        except OSError as error:
            raise self._failure(error) from error
        self.stream = os.fdopen(descriptor, "wb")
        return self.stream

    def __exit__(self, exc_type, exc, traceback):
        try:
            try:
                if exc_type is None:
                    self.stream.flush()
                    os.fsync(self.stream.fileno())
            finally:
                self.stream.close()
            if exc_type is None:
                os.chmod(self.temporary, 0o666 & ~_umask())
                os.replace(self.temporary, self.path)
                return False
        except OSError as error:
            exc = error
        with contextlib.suppress(OSError):
            os.remove(self.temporary)
        if isinstance(exc, OSError) and not isinstance(exc, WriteFailure):
            raise self._failure(exc) from exc
        return False

    def _failure(self, error: OSError) -> "WriteFailure":
        return WriteFailure(f"{_escaped(self.path)}: writing failed: {error.strerror or error}")


def _escaped(path: str) -> str:
    """A file name as the command prints it."""
    return escape_for_terminal(path).decode()


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def work_folder_path(output: str) -> str:
    """The work folder of the run that writes `output`: OUT.work."""
    return output + ".work"


def error_log_path(output: str) -> str:
    """The message log of the run that writes `output`: OUT.errors."""
    return output + ".errors"


def _raise_interrupt(signum, frame):
    raise Interrupted(128 + signum)


def main(argv: Optional[List[str]] = None) -> int:
    """`python3 -m velkor.batch` with the arguments `argv` (default:
    sys.argv[1:]); returns the exit status, that of the velkor command's."""
    parser, options, rest = parse_arguments(sys.argv[1:] if argv is None else argv)
    plan = make_plan(parser, options, rest)
    wrong_address = check_scheduler_address(options.scheduler) if options.scheduler else None
    if wrong_address:
        print(f"{PROGRAM}: {wrong_address}", file=sys.stderr)
        return EXIT_USAGE
    try:
        command = find_command(options.velkor)
    except UsageError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return EXIT_USAGE

    reference: Tuple[bytes, str] = (b"", ".sdf")
    if plan.reference_path:
        read = read_reference(plan)
        if read is None:
            return run_directly(command, plan)
        reference = read
    input_file = _open_input(plan.input_path)
    if input_file is None:
        return run_directly(command, plan)

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, _raise_interrupt)
    work_path = work_folder_path(plan.output_path)
    try:
        lock = WorkLock(work_path)
    except WorkFolderInUse as error:
        print(f"{PROGRAM}: {_escaped(str(error))}", file=sys.stderr)
        return EXIT_FAILED
    except OSError as error:
        print(f"{PROGRAM}: {_escaped(work_path)}: cannot make the work folder: {error.strerror}", file=sys.stderr)
        return EXIT_FAILED
    try:
        with input_file:
            status = _run_locked(plan, options, command, reference, input_file, WorkFolder(work_path, options.resume))
    finally:
        lock.release()
    if Cluster.abandoned:
        # Nothing is left to do or say; the unfinished teardown of the
        # cluster would only print its tracebacks.
        sys.stderr.flush()
        os._exit(status)
    return status


def _run_locked(plan: Plan, options, command: str, reference, input_file, work: WorkFolder) -> int:
    progress = BatchProgress(sys.stderr.isatty() and not plan.quiet)
    run = Run(plan, options, command, work, progress)
    run.input = input_file

    def stopped(message: str, status: int) -> int:
        """Says why the run stopped, and what it keeps for --resume."""
        if work.has_chunks():
            message += (
                f"; {len(run.statuses)} finished chunks are kept in {_escaped(work.path)}, "
                "run again with --resume to finish"
            )
        else:
            work.remove()
        print(f"{PROGRAM}: {message}", file=sys.stderr)
        return status

    try:
        if plan.subcommand == "rmsd":
            # The reference's own problems show once, not once per chunk.
            check = check_reference(run.job(_EMPTY_CHUNK, reference))
            sys.stderr.buffer.write(check.stderr)
            if check.failure:
                raise RunStopped(f"{_escaped(plan.reference_path)}: {check.failure}")
            if check.status != EXIT_OK or not check.output:
                return check.status if check.status != EXIT_OK else EXIT_FAILED
            run.preamble = check.stderr
        elif plan.reference_path and probe_template(run.job(_EMPTY_CHUNK, reference)).status != EXIT_OK:
            # The command says why in its own words, once.
            work.remove()
            return run_directly(command, plan)
        run.execute(input_file, reference)
        if run.chunk_count == 0:
            work.remove()
            return run_directly(command, plan)
        status = run.write_outputs()
    except Interrupted as stop:
        return stopped("interrupted", stop.status)
    except UsageFailure as failure:
        sys.stderr.buffer.write(failure.message)
        return EXIT_USAGE
    except (RunStopped, WriteFailure) as failure:
        return stopped(str(failure), EXIT_FAILED)
    except TaskFailure as failure:
        return stopped(f"a task failed: {failure}", EXIT_FAILED)
    except BrokenPipeError:
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return stopped("standard output closed", EXIT_BROKEN_PIPE)
    if run.lost or run.input_error:
        status = EXIT_FAILED
    if not run.lost and not options.keep_work:
        work.remove()
    if options.resume and not plan.quiet:
        print(f"{PROGRAM}: {run.reused_chunks} of {run.chunk_count} chunks reused", file=sys.stderr)
    return status


_EMPTY_CHUNK = record_files.Chunk(0, 1, ())


if __name__ == "__main__":
    sys.exit(main())
