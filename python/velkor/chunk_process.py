"""The velkor command of one chunk: a child process run in a folder of its
own, neither of which outlives the chunk, however the chunk ends.

On a Dask worker the folder lies in the worker's local directory. Dask
removes that directory when the worker closes, and a worker that starts
later in the same place removes those of workers that were killed: so the
records of a chunk stay behind nowhere, not even when its worker dies. While
the command runs, the task looks every so often whether it is still wanted:
when the run has cancelled it (the run ended or was interrupted) or its
worker is closing, the command is killed, the folder removed, and the task
handed back to the scheduler. A closing worker waits for that before it
removes its directory (`ChunkCleanup`).
"""

import asyncio
import contextlib
import ctypes
import signal
import subprocess
import sys
import tempfile
import threading
import time
from typing import Iterator, List, Optional

FOLDER_PREFIX = "velkor-chunk-"

# How often a task waiting for its command looks whether it is still wanted.
_POLL_SECONDS = 0.2
# How long a closing worker waits for its chunks to end.
_CLOSE_SECONDS = 20.0


class _Task:
    """The Dask task this thread runs, as far as a chunk needs it."""

    def __init__(self, worker, key: str):
        self.worker = worker
        self.key = key

    def wanted(self) -> bool:
        from distributed.worker import WORKER_ANY_RUNNING

        if self.worker.status not in WORKER_ANY_RUNNING:
            return False
        state = self.worker.state.tasks.get(self.key)
        return state is not None and state.state != "cancelled"


def _current_task() -> Optional[_Task]:
    """The task of the Dask worker this call runs in, or None outside one."""
    if "distributed" not in sys.modules:
        return None
    from distributed.worker import thread_state

    execution = getattr(thread_state, "execution_state", None)
    key = getattr(thread_state, "key", None)
    if not execution or key is None:
        return None
    return _Task(execution["worker"], key)


class _Running:
    """The chunks this process runs, for a closing worker to wait on."""

    def __init__(self):
        self._lock = threading.Lock()
        self._workers: List[object] = []

    @contextlib.contextmanager
    def entered(self, task: Optional[_Task]) -> Iterator[None]:
        worker = task.worker if task else None
        with self._lock:
            self._workers.append(worker)
        try:
            yield
        finally:
            with self._lock:
                self._workers.remove(worker)

    def any_of(self, worker) -> bool:
        with self._lock:
            return any(running is worker for running in self._workers)


_running = _Running()


class ChunkCleanup:
    """A Dask worker plugin: a closing worker waits until its chunks have
    stopped their commands and removed their folders, before it removes its
    local directory."""

    name = "velkor-chunk-cleanup"

    async def teardown(self, worker) -> None:
        """Waits (at most a few seconds) until the chunks of `worker` have
        finished cleaning up."""
        deadline = time.monotonic() + _CLOSE_SECONDS
        while _running.any_of(worker) and time.monotonic() < deadline:
            await asyncio.sleep(0.05)


class IgnoreInterrupts:
    """A Dask worker plugin: the worker ignores SIGINT (for workers that the
    run started itself, and stops itself)."""

    name = "velkor-ignore-interrupts"

    def setup(self, worker) -> None:
        """Ignores SIGINT in the process of `worker`."""
        if threading.current_thread() is threading.main_thread():
            signal.signal(signal.SIGINT, signal.SIG_IGN)


@contextlib.contextmanager
def chunk_run() -> Iterator["ChunkRun"]:
    """A chunk's folder and the means to run its command, gone at the end
    of the block."""
    task = _current_task()
    with _running.entered(task):
        root = task.worker.local_directory if task else None
        with tempfile.TemporaryDirectory(prefix=FOLDER_PREFIX, dir=root) as folder:
            yield ChunkRun(folder, task)


def where_running(task: Optional[_Task] = None) -> str:
    """The worker of `task` (by default, of this call), for messages:
    "worker ADDRESS", or "the client"."""
    task = task or _current_task()
    return f"worker {task.worker.address}" if task else "the client"


class CommandTimedOut(Exception):
    """The command ran longer than its time limit and was killed."""


class ChunkRun:
    """A chunk's scratch `folder` and the Dask `task` it runs in (None
    outside a worker)."""

    def __init__(self, folder: str, task: Optional[_Task]):
        self.folder = folder
        self.task = task

    def where(self) -> str:
        """Where the chunk runs, for messages (see where_running)."""
        return where_running(self.task)

    def command(self, arguments: List[str], time_limit: Optional[float] = None) -> subprocess.CompletedProcess:
        """Runs the command line `arguments` to its end in the chunk's
        folder and returns the finished process. Kills it on any exception
        of this thread's (such as an interrupt), and when the task is no
        longer wanted, then raises Dask's `Reschedule`; after `time_limit`
        seconds kills it and raises `CommandTimedOut`."""
        deadline = None if time_limit is None else time.monotonic() + time_limit
        # A session of its own: Ctrl-C on the terminal stops the client, which
        # ends the workers; the command must not take it for a stop request and
        # hand in a partial result as finished.
        with subprocess.Popen(
            arguments,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            preexec_fn=_die_with_parent,
            start_new_session=True,
        ) as process:
            try:
                while True:
                    wait = _POLL_SECONDS if self.task else None
                    if deadline is not None:
                        wait = max(0.0, min(wait if wait is not None else _POLL_SECONDS, deadline - time.monotonic()))
                    try:
                        stdout, stderr = process.communicate(timeout=wait)
                        return subprocess.CompletedProcess(arguments, process.returncode, stdout, stderr)
                    except subprocess.TimeoutExpired:
                        if self.task and not self.task.wanted():
                            from distributed import Reschedule

                            raise Reschedule() from None
                        if deadline is not None and time.monotonic() >= deadline:
                            raise CommandTimedOut() from None
            except BaseException:
                process.kill()
                raise


def _die_with_parent() -> None:
    # A worker that is killed takes its running command along, instead of
    # leaving it to compute a result nobody collects.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
