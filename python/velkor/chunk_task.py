"""The work of one chunk on a worker: the `velkor` command run on a file of
the chunk's records, its messages and results relabelled as if it had read
the whole input.

A task is a pure function of its `ChunkJob`: the same job gives the same
bytes on whichever worker it runs (timing fields apart), so a task lost with
its worker can simply run again.
"""

import io
import os
import re
import shutil
import signal
from dataclasses import dataclass, field, replace
from typing import List, Optional, Tuple

from . import _core
from .chunk_process import ChunkRun, CommandTimedOut, chunk_run, where_running as _where
from .sdfile import append_renumbered

# Exit statuses of the command: every record went through, some failed, and
# a wrong command line.
EXIT_OK, EXIT_FAILED, EXIT_USAGE = 0, 1, 2

IN_PLACEHOLDER = "{IN}"
OUT_PLACEHOLDER = "{OUT}"
REF_PLACEHOLDER = "{REF}"


@dataclass(frozen=True)
class ChunkJob:
    command: str  # the velkor executable
    # The command's arguments, with placeholders for the chunk's file, the
    # output file and the reference file.
    arguments: Tuple[str, ...]
    records: bytes
    suffix: str  # of a file of the records, e.g. ".sdf"
    source_name: str  # the input as the user named it
    first_record: int  # index of the chunk's first record in the input
    untitled: Tuple[int, ...]  # positions (from 1) of the records without title
    output_suffix: Optional[str] = None  # the output file's, or None for standard output
    reference: bytes = b""
    reference_suffix: str = ".sdf"
    reference_name: str = ""
    # Record boundaries, for running records one by one after a crash.
    record_ends: Tuple[int, ...] = field(default=())
    # The line of the input each record starts at (empty: as in the chunk).
    first_lines: Tuple[int, ...] = field(default=())
    # Every chunk reads the reference again: its messages are kept only by
    # the run that checks the reference once, which leaves out the probes'.
    reference_messages: bool = False
    output_name: str = ""  # the output as the user named it
    # The records' titles as the command reads them (empty: untitled).
    titles: Tuple[bytes, ...] = field(default=())
    # Seconds the command may run on the chunk, or on one of its records
    # when it runs again one at a time; None: no limit.
    time_limit: Optional[float] = None


@dataclass(frozen=True)
class ChunkResult:
    status: int
    output: bytes  # the output file, or standard output when there is no file
    stdout: bytes  # standard output when the results go to a file
    stderr: bytes
    # Messages about the chunk's output file (such as that it was not
    # written): they hold for the whole output only if every chunk says so.
    output_messages: bytes = b""
    # Why the command (or the task) failed as a whole, not for a record of
    # its: the result is no finished chunk then. Empty when it did not.
    failure: str = ""
    # Whether a record was skipped for the time limit: such a chunk is
    # computed again by --resume (perhaps with a longer limit).
    timed_out: bool = False


def _resolve_command(command: str) -> str:
    if os.path.isfile(command):
        return command
    found = shutil.which(os.path.basename(command)) or shutil.which("velkor")
    if not found:
        raise FileNotFoundError(f"no velkor command at {command} nor on PATH")
    return found


def _run(job: ChunkJob, run: ChunkRun) -> ChunkResult:
    input_path = os.path.join(run.folder, "records" + job.suffix)
    reference_path = os.path.join(run.folder, "reference" + job.reference_suffix)
    try:
        with open(input_path, "wb") as stream:
            stream.write(job.records)
        if job.reference_name:
            with open(reference_path, "wb") as stream:
                stream.write(job.reference)
    except OSError as error:
        return _failed(f"writing the chunk's records on {run.where()} failed: {error.strerror or error}")
    output_path = os.path.join(run.folder, "output" + (job.output_suffix or ""))
    substitutes = {IN_PLACEHOLDER: input_path, OUT_PLACEHOLDER: output_path, REF_PLACEHOLDER: reference_path}
    arguments = [substitutes.get(argument, argument) for argument in job.arguments]
    process = run.command([_resolve_command(job.command), *arguments], job.time_limit)
    relabel = _Relabeller(job, input_path, reference_path, output_path)
    stdout = relabel.stdout(process.stdout)
    stderr, output_messages = relabel.stderr(process.stderr)
    if relabel.output_failures:
        reason = relabel.output_failures[0].decode(errors="replace")
        return _failed(f"the velkor command on {run.where()}: {reason}")
    if job.output_suffix is None:
        return ChunkResult(process.returncode, stdout, b"", stderr)
    output = b""
    if os.path.exists(output_path):
        with open(output_path, "rb") as stream:
            output = relabel.output(stream.read())
    return ChunkResult(process.returncode, output, stdout, stderr, output_messages)


def _failed(reason: str) -> ChunkResult:
    return ChunkResult(EXIT_FAILED, b"", b"", b"", failure=reason)


def escape_for_terminal(name: str) -> bytes:
    """A file name as the command prints it: control characters and bytes
    that are no UTF-8 as \\xNN."""
    return _core._escape_for_terminal(os.fsencode(name))


class _Relabeller:
    """Turns the chunk file's name and record numbers into the input's."""

    def __init__(self, job: ChunkJob, input_path: str, reference_path: str, output_path: str):
        self.offset = job.first_record - 1
        self.untitled = set(job.untitled)
        self.line_shifts = _line_shifts(job)
        self.keep_reference = job.reference_messages
        names = [(input_path, job.source_name, False)]
        if job.reference_name:
            names.append((reference_path, job.reference_name, True))
        self.output_pattern = re.compile(rb"^velkor: " + re.escape(output_path.encode()) + rb"(?=:)")
        self.output_failures: List[bytes] = []
        self.output_name = escape_for_terminal(job.output_name)
        self.message_patterns = [
            (
                re.compile(rb"^velkor: " + re.escape(path.encode()) + rb": record (\d+)"),
                escape_for_terminal(name),
                is_reference,
            )
            for path, name, is_reference in names
        ]
        self.file_patterns = [
            (re.compile(rb"^velkor: " + re.escape(path.encode()) + rb"(?=:)"), escape_for_terminal(name), is_reference)
            for path, name, is_reference in names
        ]

    def _record(self, number: bytes) -> bytes:
        return str(int(number) + self.offset).encode()

    def _input_lines(self, record: int, rest: bytes) -> bytes:
        """The line numbers in a message about a record of the chunk as
        those of the input: the command counts them from the record's first
        line in the file it reads. The record's title is left alone."""
        shift = self.line_shifts[record - 1] if 0 < record <= len(self.line_shifts) else 0
        if not shift:
            return rest
        title_end = rest.find(b"): ") + 3 if rest.startswith(b" (") else 0
        message = _LINE_NUMBER.sub(lambda m: m.group(1) + str(int(m.group(2)) + shift).encode(), rest[title_end:])
        return rest[:title_end] + message

    def stderr(self, text: bytes) -> Tuple[bytes, bytes]:
        """The messages, and apart from them those about the output file."""
        lines, output_lines = [], []
        for line in text.splitlines(keepends=True):
            match = self.output_pattern.match(line)
            if match:
                about_output = line[match.end() :]
                if about_output.rstrip(b"\r\n").endswith(_NOTHING_WRITTEN):
                    output_lines.append(b"velkor: " + self.output_name + about_output)
                else:
                    # The command could not write its output: not the
                    # records' fault, and not the user's file.
                    self.output_failures.append(about_output[2:].rstrip(b"\r\n"))
                continue
            about_reference = None
            for pattern, name, is_reference in self.message_patterns:
                match = pattern.match(line)
                if match:
                    if is_reference:
                        number, rest = match.group(1), line[match.end() :]
                    else:
                        number = self._record(match.group(1))
                        rest = self._input_lines(int(match.group(1)), line[match.end() :])
                    line = b"velkor: " + name + b": record " + number + rest
                    about_reference = is_reference
                    break
            else:
                for pattern, name, is_reference in self.file_patterns:
                    match = pattern.match(line)
                    if match:
                        line = b"velkor: " + name + line[match.end() :]
                        about_reference = is_reference
                        break
            if about_reference is None or about_reference == self.keep_reference:
                lines.append(line)
        return b"".join(lines), b"".join(output_lines)

    def output(self, molecules: bytes) -> bytes:
        """The input record numbers of the written conformers (velkor_record)."""
        return _RECORD_ITEM.sub(lambda m: m.group(1) + self._record(m.group(2)), molecules)

    def stdout(self, text: bytes) -> bytes:
        lines = []
        for line in text.splitlines(keepends=True):
            if line.startswith(b"{"):
                # The first `,"record":` is the object's own field: inside a
                # JSON string a quote is always escaped.
                line = re.sub(rb',"record":(\d+)', lambda m: b',"record":' + self._record(m.group(1)), line, count=1)
            else:
                match = re.match(rb"record (\d+): ", line)
                if match and int(match.group(1)) in self.untitled:
                    line = b"record " + self._record(match.group(1)) + line[match.end(1) :]
            lines.append(line)
        return b"".join(lines)


# The data item that names a conformer's input record, and its value.
_RECORD_ITEM = re.compile(rb"(?m)^(>  <velkor_record>[^\n]*\n)([0-9]+)$")

# The end of the command's line about an output that it had no molecule for.
_NOTHING_WRITTEN = b": not written, no molecule went through"

# "line N" as the command rewrites it: the word on its own, up to 9 digits.
_LINE_NUMBER = re.compile(rb"(?<![A-Za-z])(line )([0-9]{1,9})(?![0-9])")


def _line_shifts(job: ChunkJob) -> List[int]:
    """For each record, its first line in the input less that in the chunk."""
    shifts, start, line = [], 0, 1
    for end, input_line in zip(job.record_ends, job.first_lines):
        shifts.append(input_line - line)
        line += job.records.count(b"\n", start, end)
        start = end
    return shifts


def _crashed(status: int) -> bool:
    return status not in (EXIT_OK, EXIT_FAILED, EXIT_USAGE)


def _record_label(job: ChunkJob) -> bytes:
    """ "FILE: record N (TITLE)" of the chunk's first record, as the command
    names it."""
    label = escape_for_terminal(job.source_name) + b": record " + str(job.first_record).encode()
    title = job.titles[0] if job.titles else b""
    return label + (b" (" + _core._escape_for_terminal(title) + b")" if title else b"")


def _ending(status: int) -> str:
    """How the command ended, in words: by which signal, or its status."""
    number = -status if status < 0 else status - 128 if status > 128 else 0
    try:
        name = signal.Signals(number).name
    except ValueError:
        return f"ended with exit status {status}"
    described = signal.strsignal(number) or name
    return f"{'was killed by' if status < 0 else 'stopped on'} {name} ({described})"


def _crash_report(job: ChunkJob, result: ChunkResult) -> ChunkResult:
    """A record that crashed the command: its error line, and no output."""
    message = b"velkor: " + _record_label(job) + b": the velkor command " + _ending(result.status).encode() + b"\n"
    return ChunkResult(EXIT_FAILED, b"", b"", result.stderr + message, result.output_messages)


def _timeout_report(job: ChunkJob) -> ChunkResult:
    """A record the command did not finish within the time limit."""
    message = (
        b"velkor: "
        + _record_label(job)
        + b": the velkor command was still at work after "
        + f"{job.time_limit:g} s (--task-timeout); stopped, the record is skipped\n".encode()
    )
    return ChunkResult(EXIT_FAILED, b"", b"", message, timed_out=True)


def _one_by_one(job: ChunkJob) -> ChunkResult:
    """Runs each record of a chunk on its own, so that a record that crashes
    or hangs the command costs only itself."""
    parts: List[ChunkResult] = []
    start = 0
    for position, end in enumerate(job.record_ends, start=1):
        single = replace(
            job,
            records=job.records[start:end],
            first_record=job.first_record + position - 1,
            untitled=(1,) if position in job.untitled else (),
            record_ends=(end - start,),
            first_lines=job.first_lines[position - 1 : position],
            titles=job.titles[position - 1 : position],
        )
        start = end
        part = run_chunk(single)
        if part.failure:
            return part
        parts.append(part)
    status = max(part.status for part in parts)
    # The records' SD files were each numbered from 1.
    output = io.BytesIO()
    molecules = 0
    for part in parts:
        if job.output_suffix:
            molecules += append_renumbered(io.BytesIO(part.output), output, molecules)
        else:
            output.write(part.output)
    return ChunkResult(
        status,
        output.getvalue(),
        b"".join(part.stdout for part in parts),
        b"".join(part.stderr for part in parts),
        parts[-1].output_messages if all(part.output_messages for part in parts) else b"",
        timed_out=any(part.timed_out for part in parts),
    )


def run_chunk(job: ChunkJob) -> ChunkResult:
    """The Dask task of a batch run: runs the command on the records of
    `job` and returns its ChunkResult, messages in the input's own file
    name and record numbers. When the command crashes or runs out of time,
    each record is run on its own, so that such a record costs only
    itself."""
    try:
        with chunk_run() as run:
            result = _run(job, run)
    except CommandTimedOut:
        if len(job.record_ends) > 1:
            return _one_by_one(job)
        return _timeout_report(job)
    except OSError as error:
        # The chunk's folder on the worker (a full disk, no permission).
        return _failed(f"the chunk's folder on {_where()}: {error.strerror or error}")
    if not _crashed(result.status) or not job.record_ends:
        return result
    if len(job.record_ends) > 1:
        return _one_by_one(job)
    return _crash_report(job, result)
