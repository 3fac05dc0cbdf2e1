"""Molecule files cut into the raw bytes of their records, streamed.

The cuts follow the rules of the `velkor` command's reader, so that a file
made of some of the records reads as those records of the original: SDF
records end with a "$$$$" line (the last may lack it), MOL2 records start at
"@<TRIPOS>MOLECULE", PDB records end at ENDMDL or END and need an atom,
SMILES files hold one molecule per line; PDBQT files are cut like PDB. Stretches that the command skips
(blank SDF stretches, PDB stretches without atoms, blank and '#' lines of
SMILES files, text before the first MOL2 record) are left out.
"""

import os
import zlib
from dataclasses import dataclass
from typing import BinaryIO, Callable, Iterable, Iterator, List, Optional, Tuple

# Suffix -> (format, the suffix a file of its records gets).
_SUFFIXES = {
    ".sdf": ("sdf", ".sdf"),
    ".sd": ("sdf", ".sdf"),
    ".mol": ("sdf", ".sdf"),
    ".mol2": ("mol2", ".mol2"),
    ".pdb": ("pdb", ".pdb"),
    ".ent": ("pdb", ".pdb"),
    ".pdbqt": ("pdb", ".pdbqt"),
    ".smi": ("smiles", ".smi"),
    ".smiles": ("smiles", ".smi"),
}

_MOL2_HEADER = b"@<TRIPOS>MOLECULE"


@dataclass(frozen=True)
class FileFormat:
    name: str  # how records are cut: "sdf", "mol2", "pdb" (also PDBQT) or "smiles"
    suffix: str  # for a file of plain records of this format
    gzipped: bool


@dataclass(frozen=True)
class Record:
    raw: bytes
    # Whether the record has no title, so that the command calls it "record N".
    untitled: bool
    # The line of the file it starts at, which the command counts from in
    # its messages.
    first_line: int = 1


def file_format(path: str) -> Optional[FileFormat]:
    """The format the file name `path` announces, or None."""
    name = path.lower()
    gzipped = name.endswith(".gz")
    if gzipped:
        name = name[:-3]
    for suffix, (format_name, plain_suffix) in _SUFFIXES.items():
        if name.endswith(suffix):
            return FileFormat(format_name, plain_suffix, gzipped)
    return None


def split_records(lines: Iterable[bytes], format_name: str) -> Iterator[Record]:
    """The records of the `lines` of a file (a binary stream) in the format
    `format_name`, one at a time."""
    return _SPLITTERS[format_name](iter(lines))


def gunzip_lines(raw: BinaryIO) -> Iterator[bytes]:
    """The lines of the gzip stream `raw` (of one or more members). Where
    the stream is damaged or cut short, the lines before come out first and
    then InputBroken."""
    decompressor = zlib.decompressobj(31)
    member_started = False
    pending = b""
    while True:
        block = raw.read(1 << 16)
        if not block:
            break
        while block:
            member_started = True
            try:
                pending += decompressor.decompress(block)
            except zlib.error as error:
                yield from _complete_lines(pending)
                raise InputBroken(f"the gzip data are damaged ({error})") from error
            *lines, pending = pending.split(b"\n")
            for line in lines:
                yield line + b"\n"
            block = b""
            if decompressor.eof:
                block = decompressor.unused_data
                decompressor = zlib.decompressobj(31)
                member_started = False
    if member_started:
        raise InputBroken("the gzip data end before their end")
    if pending:
        yield pending


def _complete_lines(text: bytes) -> Iterator[bytes]:
    for line in text.split(b"\n")[:-1]:
        yield line + b"\n"


def _sdf(lines) -> Iterator[Record]:
    stretch: List[bytes] = []
    first_line = 1
    for number, line in enumerate(lines, start=1):
        if not stretch:
            first_line = number
        stretch.append(line)
        if line.strip() == b"$$$$":
            if any(part.strip() for part in stretch[:-1]):
                yield Record(b"".join(stretch), not stretch[0].strip(), first_line)
            stretch = []
    if any(part.strip() for part in stretch):
        yield Record(b"".join(stretch), not stretch[0].strip(), first_line)


def _mol2(lines) -> Iterator[Record]:
    record: Optional[List[bytes]] = None
    first_line = 1
    for number, line in enumerate(lines, start=1):
        if line.strip() == _MOL2_HEADER:
            if record is not None:
                yield _mol2_record(record, first_line)
            record, first_line = [line], number
        elif record is not None:
            record.append(line)
    if record is not None:
        yield _mol2_record(record, first_line)


def _mol2_record(lines: List[bytes], first_line: int) -> Record:
    return Record(b"".join(lines), len(lines) < 2 or not lines[1].strip(), first_line)


def _pdb(lines) -> Iterator[Record]:
    stretch: List[bytes] = []
    has_atoms = False
    title = b""
    first_line = 1
    for number, line in enumerate(lines, start=1):
        if not stretch:
            first_line = number
        stretch.append(line)
        text = line.rstrip(b"\r\n")
        name = text[:6].strip()
        if name in (b"ATOM", b"HETATM"):
            has_atoms = True
        elif name == b"COMPND" and not title:
            title = text[10:].strip()
        elif name in (b"ENDMDL", b"END"):
            if has_atoms:
                yield Record(b"".join(stretch), not title, first_line)
            stretch, has_atoms, title = [], False, b""
    if has_atoms:
        yield Record(b"".join(stretch), not title, first_line)


def _smiles(lines) -> Iterator[Record]:
    for number, line in enumerate(lines, start=1):
        text = line.strip()
        if text and not text.startswith(b"#"):
            # Without a name the SMILES itself is the title.
            yield Record(line if line.endswith(b"\n") else line + b"\n", False, number)


_SPLITTERS = {"sdf": _sdf, "mol2": _mol2, "pdb": _pdb, "smiles": _smiles}


class InputBroken(Exception):
    """A file that breaks off unreadably (a damaged gzip stream)."""


class RecordFile:
    """A molecule file opened for streaming its records, with the share of
    it read so far (of the compressed bytes for a gzip file). `path` is the
    file, `file_format_` its FileFormat (see file_format)."""

    def __init__(self, path: str, file_format_: FileFormat):
        self.format = file_format_
        self.size = os.path.getsize(path)
        self._raw = open(path, "rb")

    def records(self) -> Iterator[Record]:
        """The records; raises InputBroken where the file stops being readable."""
        lines = gunzip_lines(self._raw) if self.format.gzipped else self._raw
        try:
            yield from split_records(lines, self.format.name)
        except OSError as error:
            raise InputBroken(str(error)) from error

    def fraction_read(self) -> float:
        """The share of the file's bytes read so far, from 0 to 1."""
        return min(1.0, self._raw.tell() / self.size) if self.size else 1.0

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
