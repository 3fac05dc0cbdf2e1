import runpy
import signal
import subprocess
import sys
import threading
from pathlib import Path

import pytest
from rdkit import Chem

import velkor


def test_version_is_the_command_version(velkor_command):
    shown = subprocess.run([velkor_command, "--version"], capture_output=True, text=True, check=True).stdout
    assert shown.split() == ["velkor", velkor.__version__]


def test_version_comes_from_the_version_file():
    # CMake reads the VERSION file at the top of the tree; the built module must carry it.
    version_file = Path(__file__).resolve().parents[2] / "VERSION"
    assert velkor.__version__ == version_file.read_text().strip()


def test_the_docs_carry_the_module_version():
    root = Path(__file__).resolve().parents[2]
    settings = runpy.run_path(str(root / "docs" / "conf.py"))
    assert settings["release"] == velkor.__version__


@pytest.mark.parametrize(
    "args, status",
    [
        (["torsions", "{data}/molecules.sdf"], 0),
        (["torsions", "{data}/no-such-file.sdf"], 1),
        (["torsions", "--no-such-option", "{data}/molecules.sdf"], 2),
        ([], 2),
    ],
)
def test_run_command_prints_and_returns_what_the_program_does(data, velkor_command, capfd, args, status):
    args = [a.format(data=data) for a in args]
    program = subprocess.run([velkor_command, *args], capture_output=True, text=True)
    assert velkor.run_command(args) == status == program.returncode
    captured = capfd.readouterr()
    assert captured.out == program.stdout
    assert captured.err == program.stderr


def test_run_command_wants_a_list_of_strings():
    with pytest.raises(TypeError):
        velkor.run_command([1, 2])


# A search that would run for half a minute unless a signal stops it.
SIGNALLED_COMMAND = r"""
import signal, sys
import velkor

print("searching", flush=True)
try:
    status = velkor.run_command(["search", "random", sys.argv[1], "-o", sys.argv[2],
                                 "--conformers", "100000000", "--max-time", "30", "--threads", "1"])
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
    sys.exit(3)
print("returned", status, flush=True)
"""


@pytest.mark.parametrize(
    "number, status",
    [(signal.SIGINT, 3), (signal.SIGTERM, -signal.SIGTERM), (signal.SIGHUP, -signal.SIGHUP)],
)
def test_a_signal_stops_the_command_and_reaches_pythons_handler(data, tmp_path, number, status):
    script = tmp_path / "command.py"
    script.write_text(SIGNALLED_COMMAND)
    out = tmp_path / "out" / "ensemble.sdf"
    out.parent.mkdir()
    process = subprocess.Popen(
        [sys.executable, str(script), str(data / "molecules.sdf"), str(out)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    assert process.stdout.readline() == "searching\n"
    threading.Event().wait(2.0)
    process.send_signal(number)
    stdout, stderr = process.communicate(timeout=120)
    assert process.returncode == status, stderr
    # The script goes no further than the call (its summary lines come first).
    assert not any(line.startswith("returned") for line in stdout.splitlines())
    assert stdout.splitlines()[-1].endswith("(interrupted)" if status != 3 else "KeyboardInterrupt")
    # The command cleaned up before the signal went on: the records it
    # finished are complete and no temporary file is left.
    assert [p.name for p in out.parent.iterdir()] == ["ensemble.sdf"]
    assert all(m is not None for m in Chem.SDMolSupplier(str(out), removeHs=False))
