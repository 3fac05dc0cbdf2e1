"""velkor.batch stops cleanly where it cannot go on: a full disk, a second
run on the same output, a record that hangs, a cluster without workers or
without progress, a scheduler that is no scheduler, Ctrl-C on a terminal.
Each stop is one line, keeps the finished chunks and leaves no temporary
file; --resume then completes the run."""

import contextlib
import glob
import os
import pty
import re
import select
import signal
import subprocess
import sys
import time

import pytest
from batch_support import (
    batch_command,
    data,
    run_batch,
    run_velkor,
    without_record_items,
    write_stand_in,
)

import velkor

SEARCH = ["search", "random", data("molecules.sdf")]
OPTIONS = ["--conformers", "20", "--chunk", "1"]


@pytest.fixture(autouse=True)
def temporary_folder(tmp_path, monkeypatch):
    folder = tmp_path / "tmp"
    folder.mkdir()
    monkeypatch.setenv("TMPDIR", str(folder))


@pytest.fixture(scope="module")
def expected_ensemble(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("expected") / "e.sdf")
    assert run_velkor(*SEARCH, "-o", path, "--conformers", "20").returncode == 0
    return open(path, "rb").read()


def one_stop_line(stderr):
    """The run's own last line; there is no traceback before it."""
    assert b"Traceback" not in stderr, stderr.decode()
    lines = [line for line in stderr.decode().splitlines() if line.startswith("velkor.batch: ")]
    assert len(lines) == 1, stderr.decode()
    return lines[0]


def no_temporary_files(folder):
    return glob.glob(os.path.join(folder, ".velkor-batch-*")) + glob.glob(os.path.join(folder, "*.work", "*.tmp"))


def hanging_stand_in(tmp_path, title="p-toluate"):
    """The command, but it never ends on the record `title`."""
    return write_stand_in(
        str(tmp_path),
        f"""
        if {title!r} in records:
            time.sleep(600)
        """,
    )


@contextlib.contextmanager
def small_tmpfs(folder, size):
    """A tmpfs of `size` mounted at `folder` (needs root)."""
    if os.geteuid() != 0:
        pytest.skip("mounting a small tmpfs needs root")
    os.makedirs(folder)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder], check=True)
    try:
        yield
    finally:
        subprocess.run(["umount", "-l", folder], check=False)


def test_full_disk_stops_the_run_and_resume_completes_it(tmp_path, expected_ensemble):
    # 8 copies of the molecules: 70 KB of chunks and as much of OUT on 100 KB.
    library = tmp_path / "library.sdf"
    library.write_bytes(open(data("molecules.sdf"), "rb").read() * 8)
    expected = str(tmp_path / "expected.sdf")
    assert run_velkor("search", "random", str(library), "-o", expected, "--conformers", "20").returncode == 0
    disk = str(tmp_path / "disk")
    with small_tmpfs(disk, "100k"):
        output = os.path.join(disk, "e.sdf")
        result = run_batch("search", "random", str(library), "-o", output, "--conformers", "20", "--chunk", "2")
        assert result.returncode == 1
        assert "No space left on device" in one_stop_line(result.stderr)
        assert not os.path.exists(output) and no_temporary_files(disk) == []
        subprocess.run(["mount", "-o", "remount,size=2m", disk], check=True)
        result = run_batch(
            "search", "random", str(library), "-o", output, "--conformers", "20", "--chunk", "2", "--resume"
        )
        assert result.returncode == 0, result.stderr
        assert open(output, "rb").read() == open(expected, "rb").read()


def test_command_that_cannot_write_its_output_leaves_its_chunk_unfinished(tmp_path, expected_ensemble):
    # The worker's disk is full for p-toluate's chunk: the command says so
    # about its output file, as velkor does, and fails.
    stand_in = write_stand_in(
        str(tmp_path),
        """
        if "p-toluate" in records:
            out = sys.argv[sys.argv.index("-o") + 1]
            sys.stderr.write(f"velkor: {out}: writing the output file failed: No space left on device\\n")
            sys.exit(1)
        """,
    )
    output = str(tmp_path / "e.sdf")
    result = run_batch(*SEARCH, "-o", output, *OPTIONS, velkor=stand_in)
    assert result.returncode == 1
    line = one_stop_line(result.stderr)
    assert f"{data('molecules.sdf')}: records 3 to 3: the velkor command on worker " in line
    assert "writing the output file failed: No space left on device" in line and "--resume" in line
    assert not os.path.exists(output) and no_temporary_files(str(tmp_path)) == []

    result = run_batch(*SEARCH, "-o", output, *OPTIONS, "--resume")
    assert result.returncode == 0, result.stderr
    assert b" chunks reused" in result.stderr and b"4 of 4 chunks reused" not in result.stderr
    assert open(output, "rb").read() == expected_ensemble


def test_second_run_with_the_same_output_is_refused(tmp_path, expected_ensemble):
    output = str(tmp_path / "e.sdf")
    first = subprocess.Popen(
        batch_command(*SEARCH, "-o", output, *OPTIONS, velkor=hanging_stand_in(tmp_path)), stderr=subprocess.PIPE
    )
    try:
        deadline = time.monotonic() + 60
        while not glob.glob(os.path.join(output + ".work", "chunk-*.part")):
            assert first.poll() is None and time.monotonic() < deadline
            time.sleep(0.1)
        second = run_batch(*SEARCH, "-o", output, *OPTIONS)
        assert second.returncode == 1
        line = one_stop_line(second.stderr)
        assert line == (
            f"velkor.batch: {output}.work is in use by another run with the same -o (process {first.pid}); "
            "wait for it or choose another -o"
        )
        assert first.poll() is None, "the second run disturbed the first"
    finally:
        first.send_signal(signal.SIGINT)
        first.communicate(timeout=60)
    assert first.returncode == 130
    result = run_batch(*SEARCH, "-o", output, *OPTIONS, "--resume")
    assert result.returncode == 0, result.stderr
    assert open(output, "rb").read() == expected_ensemble


@pytest.mark.parametrize("chunk", ["1", "4"], ids=["alone in its chunk", "in a chunk of four"])
def test_record_that_hangs_is_stopped_reported_and_skipped(tmp_path, chunk, expected_ensemble):
    output = str(tmp_path / "e.sdf")
    result = run_batch(
        *SEARCH,
        "-o",
        output,
        "--conformers",
        "20",
        "--chunk",
        chunk,
        "--task-timeout",
        "4",
        "--keep-work",
        velkor=hanging_stand_in(tmp_path),
    )
    assert result.returncode == 1, result.stderr
    skipped = (
        f"velkor: {data('molecules.sdf')}: record 3 (p-toluate): the velkor command was still at work after 4 s "
        "(--task-timeout); stopped, the record is skipped\n"
    )
    assert skipped in open(output + ".errors").read()
    # The command's ensemble of the others.
    without = tmp_path / "without.sdf"
    text = open(data("molecules.sdf"), "rb").read()
    records = text.split(b"$$$$\n")
    without.write_bytes(b"$$$$\n".join(r for r in records if b"p-toluate" not in r))
    expected = str(tmp_path / "expected.sdf")
    assert run_velkor("search", "random", str(without), "-o", expected, "--conformers", "20").returncode == 0
    # The same ensembles; the conformers name their records of the input.
    written = open(output, "rb").read()
    assert without_record_items(written) == without_record_items(open(expected, "rb").read())
    assert {int(n) for n in re.findall(rb">  <velkor_record>[^\n]*\n([0-9]+)\n", written)} == {1, 2, 4}
    # The skipped record's chunk is computed again by --resume, the others not.
    result = run_batch(*SEARCH, "-o", output, "--conformers", "20", "--chunk", chunk, "--resume")
    assert result.returncode == 0, result.stderr
    assert open(output, "rb").read() == expected_ensemble
    reused, chunks = map(int, re.search(rb"velkor.batch: (\d+) of (\d+) chunks reused", result.stderr).groups())
    assert reused == chunks - 1


@pytest.mark.parametrize(
    "address,status,says",
    [
        ("nonsense", 2, "--scheduler 'nonsense' is no scheduler address"),
        ("tcp://127.0.0.1:99999", 2, "is no scheduler address"),
        ("tcp://127.0.0.1:1", 1, "no scheduler at tcp://127.0.0.1:1: Connection refused"),
    ],
    ids=["no address", "port out of range", "nothing listens"],
)
def test_scheduler_that_cannot_be_used_is_one_line(tmp_path, address, status, says):
    output = str(tmp_path / "e.sdf")
    result = run_batch(*SEARCH, "-o", output, scheduler=address)
    assert result.returncode == status
    assert says in one_stop_line(result.stderr)
    assert os.listdir(tmp_path) == ["tmp"]


def test_watchdog_stops_a_cluster_without_workers(tmp_path):
    from distributed import LocalCluster

    output = str(tmp_path / "e.sdf")
    with LocalCluster(n_workers=0, dashboard_address=":0") as cluster:
        result = run_batch(*SEARCH, "-o", output, "--stall-timeout", "3", scheduler=cluster.scheduler_address)
    assert result.returncode == 1
    assert "no Dask worker has been alive for 3 s" in one_stop_line(result.stderr)
    assert os.listdir(tmp_path) == ["tmp"]


def test_watchdog_stops_local_workers_that_cannot_start(tmp_path, monkeypatch):
    # Each worker process ends as it starts.
    (tmp_path / "dead_worker.py").write_text("import os\nos._exit(3)\n")
    monkeypatch.setenv("PYTHONPATH", f"{tmp_path}{os.pathsep}{os.environ.get('PYTHONPATH', '')}")
    monkeypatch.setenv("DASK_DISTRIBUTED__WORKER__PRELOAD", '["dead_worker"]')
    result = run_batch(*SEARCH, "-o", str(tmp_path / "e.sdf"), "--stall-timeout", "5")
    assert result.returncode == 1
    assert "no Dask worker has been alive for 5 s" in one_stop_line(result.stderr)


def test_watchdog_stops_a_run_without_progress_and_keeps_what_finished(tmp_path, expected_ensemble):
    output = str(tmp_path / "e.sdf")
    result = run_batch(*SEARCH, "-o", output, *OPTIONS, "--stall-timeout", "8", velkor=hanging_stand_in(tmp_path))
    assert result.returncode == 1
    line = one_stop_line(result.stderr)
    assert "no chunk has finished for 8 s (--stall-timeout)" in line and "3 finished chunks are kept" in line
    result = run_batch(*SEARCH, "-o", output, *OPTIONS, "--resume")
    assert result.returncode == 0, result.stderr
    assert b"3 of 4 chunks reused" in result.stderr
    assert open(output, "rb").read() == expected_ensemble


def run_on_terminal(arguments, until, seconds=120):
    """Runs a batch with a pseudo-terminal as its terminal, in a session of
    its own; types Ctrl-C once `until(output so far)` holds (None: never).
    The exit status and everything printed."""
    pid, terminal = pty.fork()
    if pid == 0:
        os.execv(sys.executable, [sys.executable, *arguments])
    printed, interrupted = b"", until is None
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([terminal], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(terminal, 65536)
                except OSError:
                    break  # the terminal's other side has closed
                if not chunk:
                    break
                printed += chunk
            if not interrupted and until(printed):
                os.write(terminal, b"\x03")
                interrupted = True
        _, status = os.waitpid(pid, 0)
    finally:
        os.close(terminal)
    return os.waitstatus_to_exitcode(status), printed.replace(b"\r\n", b"\n")


def test_ctrl_c_on_a_terminal_is_one_clean_line(tmp_path):
    output = str(tmp_path / "e.sdf")
    work = output + ".work"
    arguments = batch_command(*SEARCH, "-o", output, *OPTIONS, velkor=hanging_stand_in(tmp_path))[1:]
    status, printed = run_on_terminal(arguments, lambda _: len(glob.glob(os.path.join(work, "chunk-*.part"))) >= 3)
    assert status == 130
    assert b"Traceback" not in printed and b"KeyboardInterrupt" not in printed, printed.decode()
    assert (
        f"velkor.batch: interrupted; 3 finished chunks are kept in {work}, run again with --resume to finish".encode()
        in printed
    )


def test_lines_go_above_the_progress_bar(tmp_path):
    """On a terminal each of the command's lines comes out whole, on a line
    of its own: the bar is cleared before it and drawn again after."""
    output = str(tmp_path / "e.sdf")
    expected = run_velkor(*SEARCH, "-o", str(tmp_path / "expected.sdf"), "--conformers", "20")
    status, printed = run_on_terminal(batch_command(*SEARCH, "-o", output, *OPTIONS)[1:], None)
    assert status == 0, printed.decode()
    # What remains of each terminal line once the carriage returns have acted.
    shown = [line.rsplit(b"\r", 1)[-1].rstrip() for line in printed.split(b"\n")]
    for line in (expected.stdout + expected.stderr).splitlines():
        assert any(without_seconds(line) == without_seconds(s) for s in shown), line


def without_seconds(line):
    return line.rsplit(b", ", 1)[0] if line.endswith(b" s") else line


def test_version_is_the_modules():
    result = subprocess.run([sys.executable, "-m", "velkor.batch", "--version"], capture_output=True, text=True)
    assert (result.returncode, result.stdout) == (0, f"velkor.batch {velkor.__version__}\n")
