"""SD files joined from parts: an SD writer numbers the molecules in its
data headers from 1, so a part's numbers go on from the parts before it."""

import re
from typing import BinaryIO

from . import _core

# ">  <velkor_energy>  (3)": a data item of the third molecule of its file.
_DATA_HEADER = re.compile(rb"^(>  <[^\n]*>  \()(\d+)(\))", re.MULTILINE)


def append_renumbered(stream: BinaryIO, target: BinaryIO, molecules_before: int) -> int:
    """Writes the records of an SD file (a binary stream) to `target` as the
    molecules after `molecules_before` others; returns the number of its
    molecules."""
    count = 0

    def renumbered(match: "re.Match[bytes]") -> bytes:
        return match.group(1) + str(int(match.group(2)) + molecules_before).encode() + match.group(3)

    for text, _, _ in _core._RecordStream(stream, "SDF"):
        target.write(_DATA_HEADER.sub(renumbered, text) if molecules_before else text)
        target.write(b"$$$$\n")
        count += 1
    return count
