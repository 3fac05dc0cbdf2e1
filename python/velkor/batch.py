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
import hashlib
import importlib.util
import json
import logging
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass, replace
from pathlib import Path
from typing import Dict, List, Optional, Tuple

from . import records as record_files
from .chunk_process import ChunkCleanup
from .chunk_task import (
    EXIT_FAILED,
    EXIT_OK,
    EXIT_USAGE,
    IN_PLACEHOLDER,
    OUT_PLACEHOLDER,
    REF_PLACEHOLDER,
    ChunkJob,
    ChunkResult,
    run_chunk,
)
from .progress import BatchProgress
from .workfolder import WorkFolder

PROGRAM = "velkor.batch"
EXIT_BROKEN_PIPE = 128 + signal.SIGPIPE

_SDF_SUFFIXES = (".sdf", ".sd", ".mol")
_RESULT_SUFFIXES = (".jsonl", ".json", ".txt")


class UsageError(Exception):
    """A batch command line that cannot run (no velkor command found)."""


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
    parser.add_argument("-o", "--output", required=True, help="the output file (search: .sdf; rmsd: .jsonl, .txt or .sdf)")
    parser.add_argument("--workers", type=int, default=None, help="worker processes of the local cluster (default: the cores)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler to use instead of a local cluster")
    parser.add_argument("--chunk", type=int, default=10, help="molecules per task (default 10)")
    parser.add_argument("--resume", action="store_true", help="reuse the finished chunks of an interrupted run")
    parser.add_argument("--keep-work", action="store_true", help="keep the work folder after a complete run")
    parser.add_argument("--velkor", help="the velkor executable (default: $VELKOR_COMMAND or velkor on PATH)")
    options, rest = parser.parse_known_args(argv)
    if options.workers is not None and options.workers < 1:
        parser.error("--workers must be at least 1")
    if options.chunk < 1:
        parser.error("--chunk must be at least 1")
    if options.workers is not None and options.scheduler:
        parser.error("--workers is for the local cluster; a scheduler has its own workers")
    return parser, options, rest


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
        chunk_arguments = ["search", *method, IN_PLACEHOLDER, "-o", OUT_PLACEHOLDER, *passed]
        if not quiet:
            chunk_arguments.append("--quiet")
        direct = ["search", *method, input_path, "-o", output, *passed]
        plan = Plan("search", input_path, output, tuple(chunk_arguments), tuple(direct), ".sdf", quiet)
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
        os.path.exists(path) and os.path.samefile(path, output) for path in (plan.input_path, plan.reference_path) if path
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


class Cluster:
    """A Dask client on a local cluster of `workers` worker processes (None:
    one per core), or on a running `scheduler` (its address). Chunks are
    written under `work_path`; `quiet` leaves out the dashboard's address."""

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
            self.client = Client(scheduler)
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
        with dask.config.set(LOCAL_CLUSTER_SETTINGS):
            self.cluster = LocalCluster(
                n_workers=count,
                threads_per_worker=1,
                processes=True,
                dashboard_address=":0",
                local_directory=self.scratch,
                silence_logs=logging.CRITICAL,
                # The tasks need no shuffles; and the shuffle extension of this
                # Dask fails a worker's close with a traceback after a worker death.
                extensions={},
            )
        self.client = Client(self.cluster)
        self._clean_up_chunks_on_close()
        if dashboard and self.client.dashboard_link and not quiet:
            print(f"{PROGRAM}: dashboard at {self.client.dashboard_link}", file=sys.stderr)

    def _clean_up_chunks_on_close(self) -> None:
        # Dask takes worker plugins by their methods; the class needs no
        # import of Dask's where no worker runs.
        self.client.register_worker_plugin(ChunkCleanup(), name=ChunkCleanup.name)

    def slots(self) -> int:
        """The number of tasks the cluster runs at once (at least 1)."""
        return max(1, sum(self.client.nthreads().values()))

    def close(self) -> None:
        """Closes the client, the local cluster and its scratch folder."""
        self.client.close()
        if self.cluster is not None:
            self.cluster.close()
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
        )

    def print_ready(self) -> None:
        """Prints the messages of the finished chunks that are next in
        input order."""
        while self.next_printed in self.statuses:
            stdout, stderr, _ = self.work.messages(self.next_printed)
            self.progress.clear()
            sys.stdout.buffer.write(stdout)
            sys.stdout.flush()
            self.progress.message(self.printed_once.filter(stderr))
            self.next_printed += 1

    def show_progress(self, force: bool = False) -> None:
        """Redraws the progress line (at most a few times a second unless
        `force`)."""
        read = self.input.fraction_read()
        total = self.records_read / read if read > 0 else self.records_read
        self.progress.update(self.done_records, self.computed_records, total, self.input_finished, force)

    def finish_chunk(self, index: int, records: int, status: int) -> None:
        """Notes that chunk `index` of `records` records finished with exit
        `status`, and prints what is ready."""
        self.statuses[index] = status
        self.done_records += records
        self.print_ready()
        self.show_progress()

    def execute(self, input_file: record_files.RecordFile, reference: Tuple[bytes, str]) -> None:
        """Runs every chunk of `input_file` on the cluster (with `reference`
        for rmsd), reusing finished ones on --resume. Raises Interrupted,
        UsageFailure or TaskFailure."""
        from distributed import as_completed
        from distributed.scheduler import KilledWorker

        self.input = input_file
        self.records_read = 0
        self.input_finished = False
        cluster = Cluster(self.options.workers, self.options.scheduler, self.work.path, self.plan.quiet)
        try:
            pending = {}
            completed = as_completed()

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
                if result.status == EXIT_USAGE:
                    raise UsageFailure(result.stderr)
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
                    collect(next(completed))
                future = cluster.client.submit(run_chunk, job, key=f"velkor-chunk-{chunk.index}-{key[:16]}")
                pending[future] = (chunk.index, chunk.first_record, key, len(chunk.records))
                completed.add(future)
            self.input_finished = True
            while pending:
                collect(next(completed))
            self.show_progress(force=True)
        finally:
            self.progress.clear()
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
    complete."""

    def __init__(self, path: str):
        self.path = path

    def __enter__(self):
        folder = os.path.dirname(os.path.abspath(self.path))
        descriptor, self.temporary = tempfile.mkstemp(prefix=".velkor-batch-", dir=folder)
        self.stream = os.fdopen(descriptor, "wb")
        return self.stream

    def __exit__(self, exc_type, exc, traceback):
        self.stream.close()
        if exc_type is None:
            os.chmod(self.temporary, 0o666 & ~_umask())
            os.replace(self.temporary, self.path)
        else:
            os.remove(self.temporary)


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
    try:
        command = find_command(options.velkor)
    except UsageError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return EXIT_USAGE

    reference: Tuple[bytes, str] = (b"", ".sdf")
    if plan.subcommand == "rmsd":
        read = read_reference(plan)
        if read is None:
            return run_directly(command, plan)
        reference = read
    input_file = _open_input(plan.input_path)
    if input_file is None:
        return run_directly(command, plan)

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, _raise_interrupt)
    work = WorkFolder(work_folder_path(plan.output_path), keep_finished=options.resume)
    progress = BatchProgress(sys.stderr.isatty() and not plan.quiet)
    run = Run(plan, options, command, work, progress)
    run.input = input_file
    with input_file:
        try:
            if plan.subcommand == "rmsd":
                # The reference's own problems show once, not once per chunk.
                check = check_reference(run.job(_EMPTY_CHUNK, reference))
                sys.stderr.buffer.write(check.stderr)
                if check.status != EXIT_OK or not check.output:
                    return check.status if check.status != EXIT_OK else EXIT_FAILED
                run.preamble = check.stderr
            run.execute(input_file, reference)
        except Interrupted as stop:
            print(
                f"{PROGRAM}: interrupted; {len(run.statuses)} finished chunks are kept in {work.path}, "
                f"run again with --resume to finish",
                file=sys.stderr,
            )
            return stop.status
        except UsageFailure as failure:
            sys.stderr.buffer.write(failure.message)
            return EXIT_USAGE
        except TaskFailure as failure:
            print(f"{PROGRAM}: a task failed: {failure}; the finished chunks are kept in {work.path}", file=sys.stderr)
            return EXIT_FAILED
        except BrokenPipeError:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
            print(
                f"{PROGRAM}: standard output closed; {len(run.statuses)} finished chunks are kept in {work.path}, "
                f"run again with --resume to finish",
                file=sys.stderr,
            )
            return EXIT_BROKEN_PIPE
    if run.chunk_count == 0:
        work.remove()
        return run_directly(command, plan)
    status = run.write_outputs()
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
