import subprocess

import pytest

import velkor


def test_version_is_the_command_version(velkor_command):
    shown = subprocess.run([velkor_command, "--version"], capture_output=True, text=True, check=True).stdout
    assert shown.split() == ["velkor", velkor.__version__]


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
