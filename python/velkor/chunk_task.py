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
from dataclasses import dataclass, field, replace
from typing import List, Optional, Tuple

from .chunk_process import ChunkRun, chunk_run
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


@dataclass(frozen=True)
class ChunkResult:
    status: int
    output: bytes  # the output file, or standard output when there is no file
    stdout: bytes  # standard output when the results go to a file
    stderr: bytes
    # Messages about the chunk's output file (such as that it was not
    # written): they hold for the whole output only if every chunk says so.
    output_messages: bytes = b""


def _resolve_command(command: str) -> str:
    if os.path.isfile(command):
        return command
    found = shutil.which(os.path.basename(command)) or shutil.which("velkor")
    if not found:
        raise FileNotFoundError(f"no velkor command at {command} nor on PATH")
    return found


def _run(job: ChunkJob, run: ChunkRun) -> ChunkResult:
    input_path = os.path.join(run.folder, "records" + job.suffix)
    with open(input_path, "wb") as stream:
        stream.write(job.records)
    reference_path = os.path.join(run.folder, "reference" + job.reference_suffix)
    if job.reference_name:
        with open(reference_path, "wb") as stream:
            stream.write(job.reference)
    output_path = os.path.join(run.folder, "output" + (job.output_suffix or ""))
    substitutes = {IN_PLACEHOLDER: input_path, OUT_PLACEHOLDER: output_path, REF_PLACEHOLDER: reference_path}
    arguments = [substitutes.get(argument, argument) for argument in job.arguments]
    process = run.command([_resolve_command(job.command), *arguments])
    relabel = _Relabeller(job, input_path, reference_path, output_path)
    stdout = relabel.stdout(process.stdout)
    stderr, output_messages = relabel.stderr(process.stderr)
    if job.output_suffix is None:
        return ChunkResult(process.returncode, stdout, b"", stderr)
    output = b""
    if os.path.exists(output_path):
        with open(output_path, "rb") as stream:
            output = stream.read()
    return ChunkResult(process.returncode, output, stdout, stderr, output_messages)


def escape_for_terminal(name: str) -> bytes:
    """A file name as the command prints it: control characters and bytes
    that are no UTF-8 as \\xNN."""
    raw = os.fsencode(name)
    escaped = bytearray()
    at = 0
    while at < len(raw):
        length = _utf8_length(raw, at)
        if length and not _is_control(ord(raw[at : at + length].decode())):
            escaped += raw[at : at + length]
        else:
            for byte in raw[at : at + (length or 1)]:
                escaped += b"\\x%02X" % byte
        at += length or 1
    return bytes(escaped)


def _utf8_length(raw: bytes, at: int) -> int:
    lead = raw[at]
    length = 1 if lead < 0x80 else 2 if lead >> 5 == 0b110 else 3 if lead >> 4 == 0b1110 else 4 if lead >> 3 == 0b11110 else 0
    try:
        raw[at : at + length].decode("utf-8", "strict")
    except UnicodeDecodeError:
        return 0
    return length if at + length <= len(raw) else 0


def _is_control(code_point: int) -> bool:
    return code_point < 0x20 or 0x7F <= code_point < 0xA0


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
        self.output_name = escape_for_terminal(job.output_name)
        self.message_patterns = [
            (re.compile(rb"^velkor: " + re.escape(path.encode()) + rb": record (\d+)"), escape_for_terminal(name), is_reference)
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
                output_lines.append(b"velkor: " + self.output_name + line[match.end():])
                continue
            about_reference = None
            for pattern, name, is_reference in self.message_patterns:
                match = pattern.match(line)
                if match:
                    if is_reference:
                        number, rest = match.group(1), line[match.end():]
                    else:
                        number = self._record(match.group(1))
                        rest = self._input_lines(int(match.group(1)), line[match.end():])
                    line = b"velkor: " + name + b": record " + number + rest
                    about_reference = is_reference
                    break
            else:
                for pattern, name, is_reference in self.file_patterns:
                    match = pattern.match(line)
                    if match:
                        line = b"velkor: " + name + line[match.end():]
                        about_reference = is_reference
                        break
            if about_reference is None or about_reference == self.keep_reference:
                lines.append(line)
        return b"".join(lines), b"".join(output_lines)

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
                    line = b"record " + self._record(match.group(1)) + line[match.end(1):]
            lines.append(line)
        return b"".join(lines)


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


def _crash_report(job: ChunkJob, result: ChunkResult) -> ChunkResult:
    """A record that crashed the command: its error line, and no output."""
    message = (
        f"velkor: {job.source_name}: record {job.first_record}: the velkor command ended with status {result.status}\n"
    )
    return ChunkResult(EXIT_FAILED, b"", b"", result.stderr + message.encode(), result.output_messages)


def _one_by_one(job: ChunkJob) -> ChunkResult:
    """Runs each record of a chunk on its own, so that a record that crashes
    the command costs only itself."""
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
        )
        start = end
        parts.append(run_chunk(single))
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
    )


def run_chunk(job: ChunkJob) -> ChunkResult:
    """The Dask task of a batch run: runs the command on the records of
    `job` and returns its ChunkResult, messages in the input's own file
    name and record numbers. When the command crashes, each record is run
    on its own, so that a crashing record costs only itself."""
    with chunk_run() as run:
        result = _run(job, run)
    if not _crashed(result.status) or not job.record_ends:
        return result
    if len(job.record_ends) > 1:
        return _one_by_one(job)
    return _crash_report(job, result)
