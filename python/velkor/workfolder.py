"""The work folder of a batch run: one file per finished chunk, written
whole or not at all, so that an interrupted run can be resumed.

A chunk file starts with a line of JSON (the key of the job that made it,
the command's exit status, the sizes and SHA-256 of its parts) and holds
the chunk's output, standard output, messages and messages about the
output after it. A file
counts as finished only when its key is the job's and its parts are whole.
"""

import contextlib
import glob
import hashlib
import json
import os
import shutil
from typing import BinaryIO, Callable, Optional, Tuple, TypeVar

from .chunk_task import ChunkResult
from .sdfile import append_renumbered

_PREFIX = "chunk-"
_SUFFIX = ".part"
_PARTS = ("output", "stdout", "stderr", "output messages")
T = TypeVar("T")


def _digest(parts) -> str:
    digest = hashlib.sha256()
    for part in parts:
        digest.update(part)
    return digest.hexdigest()


class WriteFailure(Exception):
    """A file of the run could not be written; the message says which and
    the system's reason."""


class WorkFolder:
    """The work folder at `path`, created when missing. Unfinished files of
    an earlier run are removed, and its finished chunks too unless
    `keep_finished` (--resume)."""

    def __init__(self, path: str, keep_finished: bool):
        self.path = path
        os.makedirs(path, exist_ok=True)
        for name in glob.glob(os.path.join(path, "*.tmp")):
            os.remove(name)
        if not keep_finished:
            for name in glob.glob(os.path.join(path, _PREFIX + "*" + _SUFFIX)):
                os.remove(name)

    def _file(self, index: int) -> str:
        return os.path.join(self.path, f"{_PREFIX}{index:08d}{_SUFFIX}")

    def save(self, index: int, key: str, result: ChunkResult) -> None:
        """Stores `result` as chunk `index`, made by the job `key`: written
        under a temporary name, then renamed."""
        parts = (result.output, result.stdout, result.stderr, result.output_messages)
        header = {
            "key": key,
            "status": result.status,
            "sizes": [len(part) for part in parts],
            "sha256": _digest(parts),
        }
        temporary = self._file(index) + ".tmp"
        try:
            with open(temporary, "wb") as stream:
                stream.write(json.dumps(header).encode() + b"\n")
                for part in parts:
                    stream.write(part)
                stream.flush()
                os.fsync(stream.fileno())
            os.replace(temporary, self._file(index))
        except OSError as error:
            with contextlib.suppress(OSError):
                os.remove(temporary)
            raise WriteFailure(f"{self.path}: saving a finished chunk failed: {error.strerror or error}") from error

    def _header(self, stream: BinaryIO) -> Optional[dict]:
        try:
            header = json.loads(stream.readline())
            sizes = header["sizes"]
            if len(sizes) != len(_PARTS) or not all(isinstance(size, int) and size >= 0 for size in sizes):
                return None
            return header
        except (ValueError, KeyError, TypeError):
            return None

    def finished_status(self, index: int, key: str) -> Optional[int]:
        """The exit status of the finished chunk `index` made by the job
        `key`, or None when there is no such chunk."""
        try:
            with open(self._file(index), "rb") as stream:
                header = self._header(stream)
                if header is None or header.get("key") != key:
                    return None
                parts = [stream.read(size) for size in header["sizes"]]
                if stream.read(1) or [len(part) for part in parts] != header["sizes"]:
                    return None
                if _digest(parts) != header["sha256"]:
                    return None
                return int(header["status"])
        except OSError:
            return None

    def messages(self, index: int) -> Tuple[bytes, bytes, bytes]:
        """Standard output, messages and messages about the output of the
        saved chunk `index`."""
        with open(self._file(index), "rb") as stream:
            header = self._header(stream)
            output_size, stdout_size, stderr_size, output_messages_size = header["sizes"]
            stream.seek(output_size, os.SEEK_CUR)
            return stream.read(stdout_size), stream.read(stderr_size), stream.read(output_messages_size)

    def _copy_output_to(self, index: int, copy: Callable[[BinaryIO], T]) -> T:
        with open(self._file(index), "rb") as stream:
            size = self._header(stream)["sizes"][0]
            return copy(_Part(stream, size))

    def output_size(self, index: int) -> int:
        """The size in bytes of the output of the saved chunk `index`."""
        with open(self._file(index), "rb") as stream:
            return self._header(stream)["sizes"][0]

    def copy_output(self, index: int, target: BinaryIO) -> None:
        """Appends the output of the saved chunk `index` to `target`."""
        self._copy_output_to(index, lambda part: shutil.copyfileobj(part, target))

    def copy_sd_output(self, index: int, target: BinaryIO, molecules_before: int) -> int:
        """Appends the SD file of the saved chunk `index` to `target` as the
        molecules after `molecules_before` others. Returns the molecules in
        the chunk."""
        return self._copy_output_to(index, lambda part: append_renumbered(part, target, molecules_before))

    def has_chunks(self) -> bool:
        """Whether the folder holds chunk files (finished or not)."""
        return bool(glob.glob(os.path.join(self.path, _PREFIX + "*" + _SUFFIX)))

    def remove(self) -> None:
        """Removes the folder with everything in it."""
        shutil.rmtree(self.path, ignore_errors=True)


class _Part:
    """The next `size` bytes of a stream, as a stream of their own."""

    def __init__(self, stream: BinaryIO, size: int):
        self.stream = stream
        self.remaining = size

    def read(self, size: int = -1) -> bytes:
        size = self.remaining if size < 0 else min(size, self.remaining)
        data = self.stream.read(size)
        self.remaining -= len(data)
        return data
