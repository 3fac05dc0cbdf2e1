"""velkor.batch gives the velkor command's output: the same files, lines and
messages in input order, whatever the chunks."""

import gzip
import os
import shlex
import subprocess
import sys

import pytest
from batch_support import DATA, data, readme_examples, run_batch, run_velkor, two_workers, without_timing

from velkor import records


@pytest.fixture(scope="module")
def scheduler(tmp_path_factory):
    """Most runs here go to one running scheduler: the cluster form, and no
    cluster start per run."""
    with two_workers(tmp_path_factory.mktemp("workers")) as address:
        yield address


def sdf_with_traps(folder):
    """molecules.sdf redone with what the record cuts must get right: a
    record without title, CRLF line ends, blank stretches between records,
    and a last record without "$$$$"."""
    text = open(data("molecules.sdf"), "rb").read()
    parts = [part for part in text.split(b"$$$$\n") if part.strip()]
    parts[1] = b"\n" + parts[1].split(b"\n", 1)[1]  # ethylcyclohexane loses its title
    parts[2] = parts[2].replace(b"\n", b"\r\n")
    path = os.path.join(folder, "traps.sdf")
    with open(path, "wb") as stream:
        stream.write(b"$$$$\n\n$$$$\n".join(parts[:3]) + b"$$$$\n  \n$$$$\n" + parts[3])
    return path


def fixture(name, content):
    """A test input made in the test's folder."""

    def write(folder):
        path = os.path.join(folder, name)
        with open(path, "wb") as stream:
            stream.write(content() if callable(content) else content)
        return path

    return write


untitled_smiles = fixture(
    "untitled.smi", b"# a comment line\nCCCC butane\n\nCCC1CCCCC1\nc1ccccc1 benzene\nnot-a-smiles broken\nCCO\n"
)
gzipped_sdf = fixture("molecules.sdf.gz", lambda: gzip.compress(open(data("molecules.sdf"), "rb").read()))
unreadable_smiles = fixture("unreadable.smi", b"not-a-smiles first\nC1CC second\nC(C third\n")
# Broken records after good ones: the command's messages give their lines
# in the whole file.
broken_after_others = fixture(
    "late_broken.sdf", lambda: open(data("molecules.sdf"), "rb").read() + open(data("broken.sdf"), "rb").read()
)
# Poses with the charges of a docking program, three times over: the command
# warns of such a difference once for the file.
docking_poses = fixture("poses.pdbqt", lambda: open(data("acp_poses.pdbqt"), "rb").read() * 3)
# Two centres and a double bond left open, and one centre.
open_stereo = fixture("stereo.smi", b"CC(O)C(Cl)C=CC one\nCC(O)CCc1ccccc1 two\n")


# (name, velkor arguments with IN/REF/OUT, batch -o, chunk size). OUT is the
# file both write; a None OUT means velkor's results go to standard output
# and the batch writes them to its -o file.
CASES = [
    (
        "search sdf, one per chunk",
        ["search", "random", "IN", "-o", "OUT", "--conformers", "20"],
        "molecules.sdf",
        "e.sdf",
        1,
    ),
    ("search gzip", ["search", "random", "IN", "-o", "OUT", "--conformers", "10"], gzipped_sdf, "e.sdf", 3),
    (
        "search json, broken records",
        ["search", "random", "IN", "-o", "OUT", "--conformers", "10", "--json"],
        "broken.sdf",
        "e.sdf",
        2,
    ),
    (
        "search, broken records in a later chunk",
        ["search", "random", "IN", "-o", "OUT", "--conformers", "10"],
        broken_after_others,
        "e.sdf",
        3,
    ),
    ("search traps", ["search", "random", "IN", "-o", "OUT", "--conformers", "10"], sdf_with_traps, "e.sdf", 1),
    (
        "search smiles without names",
        ["search", "mc", "IN", "-o", "OUT", "--conformers", "5", "--steps-per-jump", "5"],
        untitled_smiles,
        "e.sdf",
        2,
    ),
    ("search, no molecule goes through", ["search", "random", "IN", "-o", "OUT"], unreadable_smiles, "e.sdf", 1),
    (
        "search mol2",
        ["search", "random", "IN", "-o", "OUT", "--conformers", "10", "--json"],
        "molecules.mol2",
        "e.sdf",
        3,
    ),
    ("search pdb", ["search", "random", "IN", "-o", "OUT", "--conformers", "10"], "molecules.pdb", "e.sdf", 2),
    (
        "search, energy model",
        [
            "search",
            "random",
            "IN",
            "-o",
            "OUT",
            "--conformers",
            "10",
            "--json",
            "--force-field",
            "mmff94s",
            "--dielectric",
            "distance",
            "--dielectric-constant",
            "4",
        ],
        "energy_models.sdf",
        "e.sdf",
        1,
    ),
    (
        "search, core on a template",
        [
            "search",
            "random",
            "IN",
            "-o",
            "OUT",
            "--conformers",
            "10",
            "--add-hydrogens",
            "--template",
            data("core_template.sdf"),
            "--json",
        ],
        "core_series.smi",
        "e.sdf",
        2,
    ),
    (
        "search, every stereoisomer",
        ["search", "IN", "-o", "OUT", "--conformers", "5", "--enumerate-stereo", "--json"],
        open_stereo,
        "e.sdf",
        1,
    ),
    ("rmsd json", ["rmsd", "REF", "IN", "--json"], "toluate_probes.sdf", "r.jsonl", 4),
    ("rmsd text", ["rmsd", "REF", "IN", "--heavy-only"], "toluate_probes.sdf", "r.txt", 1),
    ("rmsd pdbqt, warned once", ["rmsd", data("acp_crystal.pdb"), "IN", "--heavy-only"], docking_poses, "r.txt", 2),
    ("rmsd aligned", ["rmsd", "REF", "IN", "-o", "OUT", "--no-symmetry"], "toluate_probes.sdf", "a.sdf", 2),
]


def batch_arguments(velkor_arguments, input_path, output):
    """The batch form of a velkor command line: REF and IN in place, -o OUT."""
    arguments = [a for a in velkor_arguments if a not in ("-o", "OUT")]
    if "--json" in arguments and output.endswith(".jsonl"):
        arguments.remove("--json")
    arguments = [{"IN": input_path, "REF": data("toluate.sdf")}.get(a, a) for a in arguments]
    return arguments + ["-o", output]


@pytest.mark.parametrize("name,velkor_arguments,source,output,chunk", CASES, ids=[case[0] for case in CASES])
def test_same_output_as_the_command(tmp_path, scheduler, name, velkor_arguments, source, output, chunk):
    input_path = source(str(tmp_path)) if callable(source) else data(source)
    # Both write the same name (it shows in messages); the command's file
    # is moved aside.
    batch_output = str(tmp_path / output)
    expected_file = str(tmp_path / "expected")
    direct = [{"IN": input_path, "REF": data("toluate.sdf"), "OUT": batch_output}.get(a, a) for a in velkor_arguments]
    # One thread, as each chunk: with more, read errors may come out ahead
    # of the messages of records before them.
    if direct[0] == "search":
        direct += ["--threads", "1"]
    expected = run_velkor(*direct)
    assert expected.returncode in (0, 1), expected.stderr
    if os.path.exists(batch_output):
        os.rename(batch_output, expected_file)

    result = run_batch(
        *batch_arguments(velkor_arguments, input_path, batch_output), "--chunk", str(chunk), scheduler=scheduler
    )

    assert result.returncode == expected.returncode, result.stderr
    writes_file = "OUT" in velkor_arguments
    if writes_file:
        assert os.path.exists(batch_output) == os.path.exists(expected_file)
        if os.path.exists(expected_file):
            assert open(batch_output, "rb").read() == open(expected_file, "rb").read()
        assert without_timing(result.stdout) == without_timing(expected.stdout)
    else:
        assert without_timing(open(batch_output, "rb").read()) == without_timing(expected.stdout)
        assert result.stdout == b""
    # Every message of the command, in order, on standard error and in the log.
    assert open(batch_output + ".errors", "rb").read() == expected.stderr
    assert expected.stderr in result.stderr
    assert not os.path.exists(batch_output + ".work")


def test_cuts_match_the_commands_records(tmp_path):
    """Each cut record read on its own is the record the command reads at
    that place: same count, same titles."""
    path = sdf_with_traps(str(tmp_path))
    listed = run_velkor("torsions", path, "--json").stdout.decode().splitlines()
    with open(path, "rb") as stream:
        cut = list(records.split_records(stream, "SDF"))
    assert len(cut) == len(listed) == 4
    titled = ['"title":""' not in line for line in listed]
    assert [not record.untitled for record in cut] == titled
    for position, record in enumerate(cut):
        single = tmp_path / f"single{position}.sdf"
        single.write_bytes(record.raw)
        alone = run_velkor("torsions", str(single), "--json").stdout.decode().strip()
        assert alone == listed[position].replace(f'"record":{position + 1}', '"record":1')


def test_chunks_get_smaller_towards_the_end_of_the_input(tmp_path):
    """Each chunk near the end holds at most a quarter (parts=4) of what is
    left from its start; lines of one length make the estimate exact."""
    path = tmp_path / "library.smi"
    path.write_bytes(b"".join(b"CCCC m%03d\n" % k for k in range(100)))
    expected, left = [], 100
    while left:
        expected.append(min(10, -(-left // 4)))
        left -= expected[-1]
    with records.RecordFile(str(path), records.file_format(str(path))) as library:
        shrinking = list(records.chunks(library.records(), 10, library.records_left, parts=4))
    assert [len(chunk.records) for chunk in shrinking] == expected
    assert expected[0] == 10 and expected[-1] == 1
    assert [chunk.first_record for chunk in shrinking] == [1 + sum(expected[:k]) for k in range(len(expected))]
    with records.RecordFile(str(path), records.file_format(str(path))) as library:
        assert [len(chunk.records) for chunk in records.chunks(library.records(), 10)] == [10] * 10


def test_no_molecule_and_missing_input_are_the_commands_errors(tmp_path):
    empty = tmp_path / "empty.sdf"
    empty.write_text("\n\n")
    output = str(tmp_path / "e.sdf")
    for source in (str(empty), str(tmp_path / "missing.sdf"), data("toluate.sdf") + ".xyz"):
        expected = run_velkor("search", "random", source, "-o", output)
        result = run_batch("search", "random", source, "-o", output)
        assert (result.returncode, result.stderr) == (expected.returncode, expected.stderr), source
        assert not os.path.exists(output)


def test_a_template_the_command_refuses_is_its_one_error(tmp_path):
    output = str(tmp_path / "e.sdf")
    for options in (
        ["--template", data("core_template_2d.sdf")],
        ["--template", data("core_template.sdf"), "--core", "cn"],
    ):
        arguments = ["search", "random", data("core_series.smi"), "-o", output, *options]
        expected = run_velkor(*arguments)
        result = run_batch(*arguments, "--chunk", "1")
        assert expected.returncode == 1
        assert len(expected.stderr.splitlines()) == 1
        assert (result.returncode, result.stderr) == (expected.returncode, expected.stderr), options
        assert not os.path.exists(output)


@pytest.mark.parametrize(
    "arguments",
    [
        ["search", "random", "IN", "-o", "OUT", "--conformers", "0"],
        ["search", "random", "IN", "-o", "OUT", "--no-such-option"],
        ["search", "IN", "-o", "OUT", "--dielectric-constant", "0"],
        ["rmsd", "REF", "IN", "-o", "OUT", "--no-such-option"],
    ],
    ids=["bad value", "unknown search option", "bad energy model", "unknown rmsd option"],
)
def test_wrong_command_line_exits_with_2(tmp_path, scheduler, arguments):
    output = str(tmp_path / ("o.jsonl" if arguments[0] == "rmsd" else "o.sdf"))
    substitute = {"IN": data("molecules.sdf"), "REF": data("molecules.sdf"), "OUT": output}
    result = run_batch(*[substitute.get(a, a) for a in arguments], scheduler=scheduler)
    assert result.returncode == 2
    assert not os.path.exists(output)


def test_refused_reference_is_reported_once(tmp_path, scheduler):
    expected = run_velkor("rmsd", data("water.sdf"), data("molecules.sdf"), "--json")
    result = run_batch(
        "rmsd",
        data("water.sdf"),
        data("molecules.sdf"),
        "-o",
        str(tmp_path / "r.jsonl"),
        "--chunk",
        "1",
        scheduler=scheduler,
    )
    assert expected.returncode == 1 and expected.stdout == b""
    assert (result.returncode, result.stderr) == (1, expected.stderr)


def test_readme_examples_print_what_the_readme_shows(tmp_path, scheduler):
    """The section's batch commands, run as written from a folder that has
    the source tree's tests/ (the README's own scheduler address is this
    test's)."""
    root = os.path.dirname(os.path.dirname(DATA))
    examples = readme_examples("## Batch runs on a cluster")
    batch_examples = [(c, e) for c, e in examples if c.startswith("python3 -m velkor.batch")]
    assert len(batch_examples) == 2
    os.symlink(os.path.join(root, "tests"), tmp_path / "tests")
    for command, expected in batch_examples:
        arguments = shlex.split(command.replace("tcp://127.0.0.1:8786", scheduler))
        result = subprocess.run([sys.executable, *arguments[1:]], cwd=tmp_path, capture_output=True, timeout=120)
        printed = without_timing(result.stdout + result.stderr).decode().splitlines()
        assert printed == without_timing("\n".join(expected).encode()).decode().splitlines(), command


def test_damaged_gzip_gives_the_records_before_the_damage(tmp_path, scheduler):
    whole = gzip.compress(open(data("molecules.sdf"), "rb").read() * 5)
    damaged = tmp_path / "damaged.sdf.gz"
    damaged.write_bytes(whole[: len(whole) * 3 // 5])
    expected = run_velkor("search", "random", str(damaged), "-o", str(tmp_path / "expected.sdf"), "--conformers", "5")
    output = str(tmp_path / "e.sdf")
    result = run_batch(
        "search", "random", str(damaged), "-o", output, "--conformers", "5", "--chunk", "3", scheduler=scheduler
    )
    assert expected.returncode == result.returncode == 1
    assert open(output, "rb").read() == open(tmp_path / "expected.sdf", "rb").read()
    assert open(output + ".errors").read().splitlines()[-1].startswith(f"velkor.batch: {damaged}: ")
