"""The progress bar of a batch run on a terminal (tqdm's): molecules done,
their rate and the time left, with the run's lines printed above it."""

import sys
from typing import BinaryIO

from tqdm import tqdm


class BatchProgress:
    """The progress bar on standard error, or nothing unless `enabled`."""

    def __init__(self, enabled: bool):
        self.bar = tqdm(
            total=0,
            unit=" molecules",
            file=sys.stderr,
            disable=not enabled,
            dynamic_ncols=True,
            mininterval=0.2,
            smoothing=0,
            leave=False,
        )

    def update(self, done: int, computed: int, total_estimate: float, exact: bool) -> None:
        """`done` molecules of about `total_estimate` are finished, `computed`
        of them in this run (the others came from a resumed run, and count
        towards no rate); `exact` when the total is known."""
        if self.bar.disable:
            return
        self.bar.total = max(int(total_estimate), done)
        self.bar.set_postfix_str("" if exact else "total estimated", refresh=False)
        reused = done - computed
        if reused > self.bar.initial:
            self.bar.n += reused - self.bar.initial
            self.bar.initial = reused
        self.bar.update(done - self.bar.n)

    def write(self, text: bytes, stream: BinaryIO) -> None:
        """Writes `text`, lines for `stream` (standard output or error),
        above the bar."""
        if not text:
            return
        with tqdm.external_write_mode(file=sys.stderr):
            stream.write(text)
            stream.flush()

    def close(self) -> None:
        """Removes the bar."""
        self.bar.close()
