"""velkor.batch loses nothing and leaves nothing behind: a killed worker,
an interrupted and resumed client, a record that crashes the command."""

import glob
import os
import re
import signal
import subprocess
import time

import pytest
from batch_support import (
    batch_command,
    data,
    run_batch,
    run_velkor,
    stand_in_processes,
    still_running,
    two_workers,
    without_record_items,
    write_stand_in,
)

from velkor import records
from velkor.chunk_task import ChunkResult
from velkor.workfolder import WorkFolder

SEARCH = ["search", "random", data("molecules.sdf")]
OPTIONS = ["--conformers", "20", "--chunk", "1"]


@pytest.fixture(autouse=True)
def temporary_folder(tmp_path, monkeypatch):
    """The temporary files of the runs, their clusters and commands go under
    tmp_path, where `assert_nothing_left` looks."""
    folder = tmp_path / "tmp"
    folder.mkdir()
    monkeypatch.setenv("TMPDIR", str(folder))


def assert_nothing_left(tmp_path, workers=True):
    """The commands the runs started have ended, and with them the workers
    of the runs' own clusters (not those of a cluster the test still runs);
    and no chunk's folder is left: it holds the user's molecules."""
    processes = [
        pid for process, parent in stand_in_processes(str(tmp_path)) for pid in (process, parent)[: 1 + workers]
    ]
    assert still_running(processes, 60) == []
    assert glob.glob(str(tmp_path / "**" / "velkor-chunk-*"), recursive=True) == []


def expected_ensemble(tmp_path, messages=None):
    path = str(tmp_path / "expected.sdf")
    result = run_velkor(*SEARCH, "-o", path, "--conformers", "20")
    assert result.returncode == 0
    if messages is not None:
        # The command's own lines must all be there, once and in order; a
        # notice of Dask's about the killed worker is not the command's.
        own = [line for line in messages.splitlines(keepends=True) if line.startswith(b"velkor: ")]
        assert b"".join(own) == result.stderr
    return open(path, "rb").read()


def test_killed_worker_loses_nothing(tmp_path):
    # The first chunk to start kills the worker that runs it, once.
    stand_in = write_stand_in(
        str(tmp_path),
        f"""
        if records:
            try:
                os.close(os.open({str(tmp_path / "killed")!r}, os.O_CREAT | os.O_EXCL))
                os.kill(os.getppid(), signal.SIGKILL)
                time.sleep(60)
            except FileExistsError:
                pass
        """,
    )
    output = str(tmp_path / "e.sdf")
    result = run_batch(*SEARCH, "-o", output, *OPTIONS, velkor=stand_in)
    assert os.path.exists(tmp_path / "killed")
    assert result.returncode == 0, result.stderr
    # Nothing but the command's own messages, though a worker died.
    assert open(output, "rb").read() == expected_ensemble(tmp_path, messages=result.stderr)
    assert_nothing_left(tmp_path)


def test_chunk_that_kills_every_worker_is_reported_lost_and_resumed(tmp_path):
    # Every worker that runs p-toluate's chunk dies, until Dask gives up on it.
    stand_in = write_stand_in(
        str(tmp_path),
        """
        if "p-toluate" in records:
            os.kill(os.getppid(), signal.SIGKILL)
            time.sleep(60)
        """,
    )
    output = str(tmp_path / "e.sdf")
    result = run_batch(*SEARCH, "-o", output, *OPTIONS, velkor=stand_in)
    assert result.returncode == 1
    lost = (
        f"velkor.batch: {data('molecules.sdf')}: records 3 to 3 were lost with the workers that ran them; "
        "--resume runs them again\n"
    )
    assert lost.encode() in result.stderr
    assert os.path.isdir(output + ".work")
    assert_nothing_left(tmp_path)

    result = run_batch(*SEARCH, "-o", output, *OPTIONS, "--resume")
    assert result.returncode == 0, result.stderr
    assert open(output, "rb").read() == expected_ensemble(tmp_path)
    assert not os.path.exists(output + ".work")


def logging_stand_in(tmp_path, block_title=None):
    """Logs the first title of every chunk it runs; hangs on `block_title`."""
    log = str(tmp_path / "chunks.log")
    return log, write_stand_in(
        str(tmp_path),
        f"""
        if records:
            with open({log!r}, "a") as log:
                log.write(records.split("\\n", 1)[0] + "\\n")
            if records.startswith({block_title!r} or "\\0"):
                time.sleep(120)
        """,
    )


def read_log(path):
    return sorted(open(path).read().split()) if os.path.exists(path) else []


def interrupt_when_the_others_are_done(client, work):
    """Interrupts the run of `client` once the three chunks besides the
    one that hangs are finished; its messages."""
    deadline = time.monotonic() + 120
    while len(glob.glob(os.path.join(work, "chunk-*.part"))) < 3:
        assert client.poll() is None and time.monotonic() < deadline, "the three other chunks never finished"
        time.sleep(0.1)
    client.send_signal(signal.SIGINT)
    _, stderr = client.communicate(timeout=60)
    assert client.returncode == 130
    assert b"--resume" in stderr
    return stderr


def test_interrupted_client_resumes_with_the_unfinished_chunks(tmp_path):
    output = str(tmp_path / "e.sdf")
    work = output + ".work"
    log, stand_in = logging_stand_in(tmp_path, block_title="p-toluate")
    client = subprocess.Popen(batch_command(*SEARCH, "-o", output, *OPTIONS, velkor=stand_in), stderr=subprocess.PIPE)
    interrupt_when_the_others_are_done(client, work)
    assert not os.path.exists(output)
    assert_nothing_left(tmp_path)

    # A chunk file cut short is no finished chunk.
    first = sorted(glob.glob(os.path.join(work, "chunk-*.part")))[0]
    with open(first, "r+b") as stream:
        stream.truncate(os.path.getsize(first) - 10)
    os.remove(log)
    log, stand_in = logging_stand_in(tmp_path)
    result = run_batch(*SEARCH, "-o", output, *OPTIONS, "--resume", velkor=stand_in)
    assert result.returncode == 0, result.stderr
    assert read_log(log) == ["butane", "p-toluate"]
    assert open(output, "rb").read() == expected_ensemble(tmp_path)
    assert not os.path.exists(work)


def test_interrupted_run_on_a_running_cluster_stops_its_chunks(tmp_path):
    # The cluster outlives the run: the chunk left running is cancelled, and
    # its command and its folder go at once, not when the command is done.
    output = str(tmp_path / "e.sdf")
    _, stand_in = logging_stand_in(tmp_path, block_title="p-toluate")
    with two_workers(tmp_path / "workers") as address:
        command = batch_command(*SEARCH, "-o", output, *OPTIONS, velkor=stand_in, scheduler=address)
        interrupt_when_the_others_are_done(subprocess.Popen(command, stderr=subprocess.PIPE), output + ".work")
        commands = [process for process, _ in stand_in_processes(str(tmp_path))]
        assert still_running(commands, 30) == [], "the cancelled chunk's command runs on"
        # A task of one's own on each worker starts when the cancelled one has
        # returned, its folder removed.
        from distributed import Client

        with Client(address) as client:
            for worker in client.scheduler_info()["workers"]:
                client.submit(os.getpid, workers=[worker], pure=False).result(timeout=60)
        assert_nothing_left(tmp_path, workers=False)


def test_resume_reuses_only_chunks_of_the_same_job(tmp_path):
    folder = WorkFolder(str(tmp_path / "work"), keep_finished=False)
    folder.save(0, "job-a", ChunkResult(1, b"output", b"lines\n", b"message\n", b"not written\n"))
    assert folder.finished_status(0, "job-a") == 1
    assert folder.messages(0) == (b"lines\n", b"message\n", b"not written\n")
    assert folder.finished_status(0, "job-b") is None
    assert folder.finished_status(1, "job-a") is None
    part = glob.glob(str(tmp_path / "work" / "chunk-*.part"))[0]
    with open(part, "r+b") as stream:
        # Damage the chunk's last bytes: its checksum no longer matches.
        stream.seek(-3, os.SEEK_END)
        stream.write(b"\0\0\0")
    assert folder.finished_status(0, "job-a") is None
    assert WorkFolder(str(tmp_path / "work"), keep_finished=False).finished_status(0, "job-a") is None


@pytest.mark.parametrize("copies,chunk", [(1, 1), (4, 4)], ids=["alone in its chunk", "in chunks of several"])
def test_record_that_crashes_the_command_costs_only_itself(tmp_path, copies, chunk):
    stand_in = write_stand_in(
        str(tmp_path),
        """
        if "p-toluate" in records:
            os.kill(os.getpid(), signal.SIGSEGV)
        """,
    )
    with open(data("molecules.sdf"), "rb") as stream:
        cut = list(records.split_records(stream, "SDF")) * copies
    library = tmp_path / "library.sdf"
    library.write_bytes(b"".join(r.raw for r in cut))
    output = str(tmp_path / "e.sdf")
    result = run_batch(
        "search", "random", str(library), "-o", output, "--conformers", "20", "--chunk", str(chunk), velkor=stand_in
    )
    assert result.returncode == 1
    crashed = [n for n, r in enumerate(cut, start=1) if b"p-toluate" in r.raw]
    log = open(output + ".errors").read()
    for number in crashed:
        line = f"velkor: {library}: record {number} (p-toluate): the velkor command was killed by SIGSEGV ("
        assert line + f"{signal.strsignal(signal.SIGSEGV)})\n" in log
    # The command's ensemble of the file without those records.
    without = tmp_path / "without.sdf"
    without.write_bytes(b"".join(r.raw for r in cut if b"p-toluate" not in r.raw))
    expected = run_velkor("search", "random", str(without), "-o", str(tmp_path / "expected.sdf"), "--conformers", "20")
    assert expected.returncode == 0
    # The same ensembles; each conformer names its record of the library,
    # which the file without the crashed records numbers otherwise.
    written = open(output, "rb").read()
    assert without_record_items(written) == without_record_items(open(tmp_path / "expected.sdf", "rb").read())
    numbers = {int(n) for n in re.findall(rb">  <velkor_record>[^\n]*\n([0-9]+)\n", written)}
    assert numbers == set(range(1, len(cut) + 1)) - set(crashed)
    assert_nothing_left(tmp_path)
