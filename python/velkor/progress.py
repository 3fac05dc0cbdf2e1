"""The progress bar of a batch run on a terminal: molecules done, their
rate and the time left."""

import sys
import time


def _duration(seconds: float) -> str:
    seconds = int(seconds + 0.5)
    hours, rest = divmod(seconds, 3600)
    minutes, seconds = divmod(rest, 60)
    return f"{hours}:{minutes:02d}:{seconds:02d}" if hours else f"{minutes}:{seconds:02d}"


class BatchProgress:
    """The progress line of a batch run on `stream` (standard error), or
    nothing unless `enabled`."""

    WIDTH = 30

    def __init__(self, enabled: bool, stream=sys.stderr):
        self.enabled = enabled
        self.stream = stream
        self.start = time.monotonic()
        self.shown = False
        self.last = 0.0

    def update(self, done: int, computed: int, total_estimate: float, exact: bool, force: bool = False) -> None:
        """`done` molecules of about `total_estimate` are finished, `computed`
        of them in this run (the others came from a resumed run); `exact`
        when the total is known. Redraws at most five times a second unless
        `force`."""
        if not self.enabled:
            return
        now = time.monotonic()
        if not force and now - self.last < 0.2:
            return
        self.last = now
        elapsed = now - self.start
        rate = computed / elapsed if elapsed > 0 else 0.0
        total = max(total_estimate, done)
        share = done / total if total else 0.0
        filled = int(share * self.WIDTH)
        bar = "#" * filled + "-" * (self.WIDTH - filled)
        left = _duration((total - done) / rate) if rate > 0 else "?"
        count = f"{done}/{int(total)}" if exact else f"{done}/~{int(total)}"
        self.stream.write(f"\r[{bar}] {count} molecules, {rate:.2f}/s, {left} left ")
        self.stream.flush()
        self.shown = True

    def clear(self) -> None:
        """Removes the line from the terminal."""
        if self.shown:
            self.stream.write("\r\033[K")
            self.stream.flush()
            self.shown = False

    def message(self, text: bytes) -> None:
        """Prints `text` (lines for standard error) above the bar."""
        if not text:
            return
        self.clear()
        self.stream.flush()
        self.stream.buffer.write(text)
        self.stream.buffer.flush()
