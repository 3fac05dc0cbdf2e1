"""The lock of a batch run on its work folder: two runs with the same -o
would remove each other's chunks and scratch space."""

import fcntl
import os
from typing import Optional

_NAME = "lock"


class WorkFolderInUse(Exception):
    def __init__(self, path: str, holder: Optional[int]):
        held = f" (process {holder})" if holder else ""
        super().__init__(f"{path} is in use by another run with the same -o{held}; wait for it or choose another -o")


class WorkLock:
    """Holds the lock on the work folder `path` (made if missing) until
    released or the process ends; raises WorkFolderInUse when another run
    holds it. The lock file names the process that holds it."""

    def __init__(self, path: str):
        os.makedirs(path, exist_ok=True)
        self.descriptor = os.open(os.path.join(path, _NAME), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
        try:
            fcntl.flock(self.descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            holder = _holder(self.descriptor)
            os.close(self.descriptor)
            raise WorkFolderInUse(path, holder) from None
        os.ftruncate(self.descriptor, 0)
        os.write(self.descriptor, f"{os.getpid()}\n".encode())

    def release(self) -> None:
        if self.descriptor >= 0:
            os.close(self.descriptor)
            self.descriptor = -1


def _holder(descriptor: int) -> Optional[int]:
    try:
        return int(os.pread(descriptor, 32, 0).split()[0])
    except (OSError, ValueError, IndexError):
        return None
