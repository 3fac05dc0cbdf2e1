import runpy
import subprocess
from pathlib import Path

import pytest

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
