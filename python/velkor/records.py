"""Molecule files cut into the raw bytes of their records, streamed.

The cuts are the `velkor` command's own (its record splitter, through the
extension), so that a file made of some of the records reads as those
records of the original. Stretches that the command skips (blank SDF
stretches, PDB stretches without atoms, blank and '#' lines of SMILES files,
text before the first MOL2 record) are left out; a record's text is the one
the command parses, with line ends as LF and the SD records' "$$$$" lines
written anew.
"""

import os
import zlib
from dataclasses import dataclass
from typing import BinaryIO, Callable, Iterator, List, Optional, Tuple

from . import _core

# The suffix a file of a format's records gets.
_SUFFIXES = {"SDF": ".sdf", "MOL2": ".mol2", "PDB": ".pdb", "PDBQT": ".pdbqt", "SMILES": ".smi"}


@dataclass(frozen=True)
class FileFormat:
    name: str  # the command's name of the format: "SDF", "MOL2", "PDB", "PDBQT" or "SMILES"
    suffix: str  # for a file of plain records of this format
    gzipped: bool


@dataclass(frozen=True)
class Record:
    raw: bytes
    # The title as the command reads it (empty: the command calls the
    # record "record N").
    title: bytes = b""
    # The line of the file it starts at, which the command counts from in
    # its messages.
    first_line: int = 1

    @property
    def untitled(self) -> bool:
        return not self.title


def file_format(path: str) -> Optional[FileFormat]:
    """The format the file name `path` announces, as the command reads it,
    or None."""
    found = _core._file_format(path)
    if found is None:
        return None
    name, gzipped = found
    return FileFormat(name, _SUFFIXES[name], gzipped)


def split_records(stream: BinaryIO, format_name: str) -> Iterator[Record]:
    """The records of a binary `stream` in the format `format_name`, one at
    a time. An exception of the
    stream's read() comes out after the records before it."""
    return _records(_core._RecordStream(stream, format_name), format_name)


def _records(cuts, format_name: str) -> Iterator[Record]:
    for text, title, first_line in cuts:
        yield Record(_record_file_text(text, title, format_name), title, first_line)


def _record_file_text(text: bytes, title: bytes, format_name: str) -> bytes:
    """The record as a file that the command reads as this record."""
    if format_name == "SDF":
        return text + b"$$$$\n"
    if format_name == "SMILES":
        # The splitter gives the SMILES and its name apart.
        return text + (b" " + title if title != text else b"") + b"\n"
    return text


class _GzipStream:
    """The decompressed bytes of a gzip stream (of one or more members),
    through read(). Where the stream is damaged or cut short, the bytes
    before come out first and then InputBroken."""

    def __init__(self, raw: BinaryIO):
        self.raw = raw
        self.decompressor = zlib.decompressobj(31)
        self.member_started = False
        self.broken: Optional[InputBroken] = None
        self.produced = 0

    def read(self, size: int) -> bytes:
        while self.broken is None:
            block = self.raw.read(size)
            if not block:
                if self.member_started:
                    raise InputBroken("the gzip data end before their end")
                return b""
            data = self._decompress(block)
            if data:
                self.produced += len(data)
                return data
        raise self.broken

    def _decompress(self, block: bytes) -> bytes:
        data = b""
        while block:
            self.member_started = True
            try:
                data += self.decompressor.decompress(block)
            except zlib.error as error:
                self.broken = InputBroken(f"the gzip data are damaged ({error})")
                return data
            block = b""
            if self.decompressor.eof:
                block = self.decompressor.unused_data
                self.decompressor = zlib.decompressobj(31)
                self.member_started = False
        return data


class InputBroken(Exception):
    """A file that breaks off unreadably (a damaged gzip stream)."""


class _CheckedStream:
    """A file's read() with its errors as InputBroken."""

    def __init__(self, raw):
        self.raw = raw

    def read(self, size: int) -> bytes:
        try:
            return self.raw.read(size)
        except OSError as error:
            raise InputBroken(error.strerror or str(error)) from error


class RecordFile:
    """A molecule file opened for streaming its records, with the share of
    it read so far (of the compressed bytes for a gzip file). `path` is the
    file, `file_format_` its FileFormat (see file_format)."""

    def __init__(self, path: str, file_format_: FileFormat):
        self.format = file_format_
        self.size = os.path.getsize(path)
        self._raw = open(path, "rb")
        self._gzip: Optional[_GzipStream] = None
        self._cuts = None

    def records(self) -> Iterator[Record]:
        """The records; raises InputBroken where the file stops being readable."""
        stream = _CheckedStream(self._raw)
        if self.format.gzipped:
            stream = self._gzip = _GzipStream(stream)
        self._cuts = _core._RecordStream(stream, self.format.name)
        return _records(self._cuts, self.format.name)

    def fraction_read(self) -> float:
        """The share of the file the records handed out so far took."""
        if not self.size:
            return 1.0
        if self._cuts is None:
            return 0.0
        if self._gzip is None:
            return min(1.0, self._cuts.consumed / self.size)
        # The compressed bytes read, less the share of their text still
        # waiting in the splitter's buffer.
        taken = self._cuts.consumed / self._gzip.produced if self._gzip.produced else 0.0
        return min(1.0, self._raw.tell() / self.size * taken)

    def records_left(self, records_read: int) -> int:
        """An estimate of the records after the first `records_read`, from
        the share of the file they took."""
        read = self.fraction_read()
        return round(records_read * (1 - read) / read) if read > 0 else 0

    def close(self) -> None:
        """Closes the file."""
        self._raw.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()


@dataclass(frozen=True)
class Chunk:
    index: int  # 0-based, in file order
    first_record: int  # 1-based index of its first record in the file
    records: Tuple[Record, ...]

    @property
    def raw(self) -> bytes:
        return b"".join(record.raw for record in self.records)

    @property
    def first_lines(self) -> Tuple[int, ...]:
        return tuple(record.first_line for record in self.records)

    @property
    def titles(self) -> Tuple[bytes, ...]:
        return tuple(record.title for record in self.records)

    @property
    def untitled(self) -> Tuple[int, ...]:
        """1-based positions, within the chunk, of its records without title."""
        return tuple(k + 1 for k, record in enumerate(self.records) if record.untitled)


def chunks(
    records: Iterator[Record], size: int, records_left: Optional[Callable[[int], int]] = None, parts: int = 1
) -> Iterator[Chunk]:
    """Consecutive groups of at most `size` records. With `records_left`, an
    estimate of the records after the first N, a group near the end of the
    input holds no more than 1/`parts` of the records left from its start:
    the last groups get ever smaller, down to one record, so that tasks
    handed out last end close together."""
    batch: List[Record] = []
    index = 0
    first = 1
    target = size
    try:
        for record in records:
            batch.append(record)
            if records_left is not None and len(batch) < size:
                left = len(batch) + records_left(first - 1 + len(batch))
                target = min(size, max(1, -(-left // parts)))
            if len(batch) >= target:
                yield Chunk(index, first, tuple(batch))
                index, first, batch, target = index + 1, first + len(batch), [], size
    except InputBroken:
        # The records before the damage still make a chunk.
        if batch:
            yield Chunk(index, first, tuple(batch))
        raise
    if batch:
        yield Chunk(index, first, tuple(batch))
