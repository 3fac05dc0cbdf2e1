"""SD files joined from parts: an SD writer numbers the molecules in its
data headers from 1, so a part's numbers go on from the parts before it."""

import re
from typing import BinaryIO, Iterable

# ">  <velkor_energy>  (3) ": a data item of the third molecule of its file.
_DATA_HEADER = re.compile(rb"^(>  <.*>  \()(\d+)(\).*\n?)$", re.DOTALL)


def append_renumbered(lines: Iterable[bytes], target: BinaryIO, molecules_before: int) -> int:
    """Writes the lines of an SD file to `target` as the molecules after
    `molecules_before` others; returns the number of its molecules."""
    count = 0
    for line in lines:
        if line.startswith(b">"):
            match = _DATA_HEADER.match(line)
            if match:
                line = match.group(1) + str(int(match.group(2)) + molecules_before).encode() + match.group(3)
        elif line.strip() == b"$$$$":
            count += 1
        target.write(line)
    return count
