"""What the tests of velkor.batch share: the command, the data, running a
batch on a local cluster of two workers, and stand-ins for the velkor
command that misbehave on purpose."""

import contextlib
import os
import re
import select
import subprocess
import sys
import textwrap
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "cli"))
from cli_support import readme_examples  # noqa: E402,F401  (shared with the command's README test)

VELKOR = os.environ["VELKOR_COMMAND"]
DATA = os.environ["VELKOR_TEST_DATA"]


def data(name):
    return os.path.join(DATA, name)


def run_velkor(*args):
    return subprocess.run([VELKOR, *args], capture_output=True, timeout=120)


def batch_command(*args, velkor=VELKOR, scheduler=None):
    """A batch run on a local cluster of two workers, or on `scheduler`."""
    where = ["--scheduler", scheduler] if scheduler else ["--workers", "2"]
    return [sys.executable, "-m", "velkor.batch", *args, *where, "--velkor", velkor]


def run_batch(*args, velkor=VELKOR, scheduler=None):
    return subprocess.run(batch_command(*args, velkor=velkor, scheduler=scheduler), capture_output=True, timeout=180)


@contextlib.contextmanager
def two_workers(folder):
    """The address of a scheduler with two worker processes, their scratch
    space in `folder`."""
    from distributed import LocalCluster

    with LocalCluster(
        n_workers=2,
        threads_per_worker=1,
        processes=True,
        dashboard_address=":0",
        extensions={},
        local_directory=str(folder),
    ) as cluster:
        yield cluster.scheduler_address


_SECONDS = [
    (re.compile(rb'"seconds":[0-9.e+-]+'), b'"seconds":0'),
    (re.compile(rb", [0-9]+\.[0-9]{2} s(?=( \(|$))", re.MULTILINE), b", 0 s"),
]


def without_timing(text):
    for pattern, replacement in _SECONDS:
        text = pattern.sub(replacement, text)
    return text


def write_stand_in(folder, body):
    """An executable that takes the velkor command's place. `body` is Python
    run before the real command; `records` is the text of the input file
    (empty for calls without one) and `real()` hands over to velkor. Every
    run notes its process and its parent's (see `stand_in_processes`)."""
    path = os.path.join(folder, "velkor-stand-in")
    with open(path, "w") as stream:
        stream.write(
            textwrap.dedent(
                f"""\
                #!{sys.executable}
                import os, signal, sys, time
                VELKOR = {VELKOR!r}
                with open({_processes_log(folder)!r}, "a") as log:
                    log.write(f"{{os.getpid()}} {{os.getppid()}}\\n")
                inputs = [a for a in sys.argv[1:] if os.path.basename(a).startswith("records.")]
                records = open(inputs[0]).read() if inputs else ""
                def real():
                    os.execv(VELKOR, [VELKOR, *sys.argv[1:]])
                """
            )
            + textwrap.dedent(body)
            + "\nreal()\n"
        )
    os.chmod(path, 0o755)
    return path


def _processes_log(folder):
    return os.path.join(folder, "velkor-stand-in.processes")


def stand_in_processes(folder):
    """(process, parent) of every run of the stand-in in `folder`: the
    parent is the worker that ran it, or the client."""
    if not os.path.exists(_processes_log(folder)):
        return []
    with open(_processes_log(folder)) as log:
        return [tuple(int(pid) for pid in line.split()) for line in log]


def still_running(pids, seconds):
    """Waits until the processes `pids` have ended, `seconds` at most in all;
    those that have not."""
    deadline = time.monotonic() + seconds
    running = []
    for pid in pids:
        try:
            descriptor = os.pidfd_open(pid)
        except ProcessLookupError:
            continue
        try:
            ended = select.poll()
            ended.register(descriptor, select.POLLIN)
            if not ended.poll(max(0.0, deadline - time.monotonic()) * 1000):
                running.append(pid)
        finally:
            os.close(descriptor)
    return running


def without_record_items(sd_text):
    """An SD text without its velkor_record items, for ensembles of files
    that number the same records otherwise."""
    return re.sub(rb">  <velkor_record>[^\n]*\n[0-9]+\n\n", b"", sd_text)
