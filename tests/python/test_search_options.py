"""The search options as one table: the command's --help, the module's
keywords and their errors, the stubs and the README all say what the table
says."""
import ast
import math
import pathlib
import re
import subprocess

import pytest
from rdkit import Chem

import velkor
from conftest import embedded

ROWS = velkor.search_options()
METHODS = ["auto", "random", "mc", "systematic"]
README = pathlib.Path(__file__).parents[2] / "docs" / "guide" / "search.md"
STUBS = pathlib.Path(velkor._core.__file__).with_name("_core.pyi")
# Options of the command's run, not of the search: input, output, reporting.
RUN_OPTIONS = {
    "-h,--help",
    "--smiles",
    "--keep-hydrogens",
    "-o,--output",
    "--report",
    "--threads",
    "--quiet",
    "--json",
    "--verbose",
    # The fixed core and the stereoisomers, whose values are no numbers or names.
    "--core",
    "--template",
    "--enumerate-stereo",
    "--max-stereoisomers",
}
BUTANE = embedded("CCCC", 1)


def rows_of(method):
    return {r["name"]: r for r in ROWS if r["method"] == method}


def help_options(velkor_command, method):
    """{option: (type text, default or None, help)} from `velkor search METHOD --help`."""
    shown = subprocess.run([velkor_command, "search", method, "--help"], capture_output=True, text=True, check=True)
    options, last = {}, None
    for line in shown.stdout.splitlines():
        found = re.match(
            r"  (-[-\w,]+)(?: ((?:FLOAT|INT|UINT|TEXT|\{[^}]*\})(?::\[[^\]]*\])?)(?:=(\S+))?)?"
            r"(?: Excludes: \S+)?(?: +(.*))?$",
            line,
        )
        if found:
            last = found.group(1)
            options[last] = (found.group(2), found.group(3), found.group(4) or "")
        elif last and line.startswith(" " * 20):
            kind, default, text = options[last]
            options[last] = (kind, default, (text + " " + line.strip()).strip())
    return options


@pytest.mark.parametrize("method", METHODS)
def test_the_commands_help_shows_the_table(velkor_command, method):
    rows = rows_of(method)
    shown = help_options(velkor_command, method)
    assert set(shown) - RUN_OPTIONS == {"--" + name for name in rows}
    for name, row in rows.items():
        kind, default, text = shown["--" + name]
        assert text.startswith(row["help"].split(" (")[0]), name
        if row["unit"]:
            assert "(" + row["unit"] in text, name
        expected = {"float": "FLOAT", "int": "INT", "bool": None}.get(row["type"])
        if row["type"] == "str":
            # Readable choices, never the parser's internals.
            assert kind == "{" + ",".join(row["choices"]) + "}", name
        else:
            assert kind is None or kind.split(":")[0] == expected, name
        if row["default"] is None or row["type"] == "bool":
            assert default is None, name
        elif row["type"] == "str":
            assert default == row["default"], name
        else:
            assert float(default) == row["default"], name


def out_of_range(row):
    """A value the row refuses, just past one of its bounds."""
    if row["low"] > -math.inf:
        return row["low"] - 1 if row["type"] == "int" else row["low"] - 0.5
    return row["high"] + 1


NUMERIC = [r for r in ROWS if r["type"] in ("int", "float") and r["name"] != "anchor"]


@pytest.mark.parametrize("row", NUMERIC, ids=lambda r: r["method"] + "-" + r["keyword"])
def test_a_value_out_of_range_is_refused_in_the_commands_words(velkor_command, data, row):
    value = out_of_range(row)
    command = subprocess.run(
        [
            velkor_command,
            "search",
            row["method"],
            str(data / "octane.sdf"),
            "-o",
            "/dev/null",
            "--" + row["name"],
            repr(value),
        ],
        capture_output=True,
        text=True,
    )
    assert command.returncode == 2
    words = command.stderr.strip().split("--" + row["name"] + " ", 1)[1]
    with pytest.raises(ValueError) as raised:
        velkor.search(BUTANE, row["method"], **{row["keyword"]: value})
    assert str(raised.value) == row["keyword"] + " " + words
    # The unit is that of the option (a distance is no angle).
    assert words.endswith(row["unit"])


BAD_KEYWORDS = [
    ("a count too large for an int", dict(conformers=10**12), ValueError, "^conformers must be at most 2147483647$"),
    ("a count of 2**63", dict(max_conformers=2**63), ValueError, "^max_conformers must be at most 2147483647$"),
    ("a count that is no whole number", dict(conformers=2.5), ValueError, "^conformers must be a whole number$"),
    ("NaN", dict(rmsd=math.nan), ValueError, "^rmsd must be a finite number$"),
    ("infinity", dict(max_time=math.inf), ValueError, "^max_time must be a finite number$"),
    ("a distance", dict(method="systematic", closure_distance=2.0), ValueError, "between 0 and 1 Angstrom$"),
    ("a percentage", dict(method="mc", target_acceptance=120), ValueError, "between 0 and 100 percent$"),
    ("a flag as a number", dict(rigid_rings=1), TypeError, "^rigid_rings cannot be int$"),
    ("a number as text", dict(rmsd="0.5"), TypeError, "^rmsd cannot be str$"),
    ("a number as a bool", dict(conformers=True), TypeError, "^conformers cannot be bool$"),
    ("a choice that is no name", dict(minimize=1), TypeError, "^minimize cannot be int$"),
    ("a negative anchor", dict(method="systematic", anchor=-1), ValueError, "^anchor must be at least 0$"),
    (
        "an anchor past the atoms",
        dict(method="systematic", anchor=999),
        ValueError,
        r"^anchor 999 names no atom: the molecule has 14 atoms \(indices 0 to 13\)$",
    ),
    ("threads past the bound", dict(threads=1025), ValueError, "^threads must be between 0 and 1024$"),
    ("a million threads", dict(threads=10**6), ValueError, "^threads must be between 0 and 1024$"),
    ("dashes", {"energy-window": 3}, TypeError, "unexpected keyword argument 'energy-window'"),
]


@pytest.mark.parametrize("options, error, message", [c[1:] for c in BAD_KEYWORDS], ids=[c[0] for c in BAD_KEYWORDS])
def test_bad_keywords_say_what_is_wrong(options, error, message):
    options = dict(options)
    method = options.pop("method", "random")
    with pytest.raises(error, match=message):
        velkor.search(BUTANE, method, **options)


@pytest.mark.parametrize(
    "call",
    [
        lambda: velkor.rmsd(BUTANE, BUTANE, max_symmetry_states=2**63),
        lambda: velkor.rmsd(BUTANE, BUTANE, max_symmetry_states=2**31),
        lambda: velkor.align(BUTANE, Chem.Mol(BUTANE), max_symmetry_states=2**40),
        lambda: velkor.rmsd_matrix(BUTANE, max_symmetry_states=2**63),
        lambda: velkor.Aligner(BUTANE, max_symmetry_states=2**63),
        lambda: velkor.cluster(BUTANE, max_symmetry_states=2**63),
    ],
)
def test_the_symmetry_cap_has_the_commands_bound(call):
    with pytest.raises(ValueError, match="^max_symmetry_states must be at most 2147483647$"):
        call()


def test_every_core_is_zero_threads():
    assert velkor.search(BUTANE, "random", conformers=5, threads=0).GetNumConformers() >= 1


class TestSearchSettings:
    def test_holds_the_methods_defaults_with_their_types(self):
        for method in METHODS:
            settings = velkor.SearchSettings(method)
            assert settings.method == method
            values = settings.options()
            assert set(values) == {r["keyword"] for r in ROWS if r["method"] == method}
            for row in rows_of(method).values():
                if row["default"] is not None:
                    assert values[row["keyword"]] == row["default"]
                    assert type(values[row["keyword"]]).__name__ == row["type"]

    def test_checks_what_is_set_like_the_keywords(self):
        settings = velkor.SearchSettings("mc", window=30)
        settings.temperature = 300
        assert (settings.window, settings.temperature) == (30.0, 300.0)
        with pytest.raises(ValueError, match="^target_acceptance must be between 0 and 100 percent$"):
            settings.target_acceptance = 101
        with pytest.raises(TypeError, match="the mc search has no option 'step'"):
            settings.step = 60
        with pytest.raises(TypeError, match="unexpected keyword argument 'colour'"):
            velkor.SearchSettings("random", colour=1)
        assert settings.temperature == 300.0

    def test_the_anchor_is_an_rdkit_index_or_none(self):
        settings = velkor.SearchSettings("systematic")
        assert settings.anchor is None
        settings.anchor = 0
        assert settings.anchor == 0
        settings.anchor = None
        assert settings.anchor is None

    def test_search_with_settings_equals_search_with_keywords(self):
        settings = velkor.SearchSettings("random", conformers=20, seed=3)
        by_settings = velkor.search(BUTANE, settings=settings)
        by_keywords = velkor.search(BUTANE, "random", conformers=20, seed=3)
        assert by_settings.GetNumConformers() == by_keywords.GetNumConformers()
        for a, b in zip(by_settings.GetConformers(), by_keywords.GetConformers()):
            assert a.GetProp("velkor_energy") == b.GetProp("velkor_energy")

    def test_settings_and_options_together_are_refused(self):
        with pytest.raises(TypeError, match="not both"):
            velkor.search(BUTANE, settings=velkor.SearchSettings("random"), conformers=5)
        with pytest.raises(TypeError, match="settings must be a velkor.SearchSettings, not dict"):
            velkor.search(BUTANE, settings={"conformers": 5})


def stub_types():
    tree = ast.parse(STUBS.read_text())
    (settings,) = [n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "SearchSettings"]
    return {n.target.id: ast.unparse(n.annotation) for n in settings.body if isinstance(n, ast.AnnAssign)}


def test_the_stubs_type_every_option_as_the_table():
    expected = {}
    for row in ROWS:
        if row["type"] == "str":
            names = set(re.findall(r"'(\w+)'", expected.get(row["keyword"], ""))) | set(row["choices"])
            expected[row["keyword"]] = "Literal[%s]" % ", ".join("'%s'" % n for n in sorted(names))
        else:
            expected[row["keyword"]] = row["type"]
    expected["anchor"] = "Optional[int]"
    assert stub_types() == expected


def readme_table():
    """{method: {option names}} from the guide's table of methods and options."""
    table = {}
    for line in README.read_text().splitlines():
        found = re.match(r"\| (all|`(\w+)`[^|]*) \| (.*) \|$", line)
        if found and "--" in found.group(3):
            table[found.group(2) or "all"] = set(re.findall(r"`(--[\w-]+)", found.group(3)))
    return table


def test_the_readme_lists_each_methods_options():
    table = readme_table()
    common = table.pop("all")
    everywhere = set.intersection(*({"--" + n for n in rows_of(m)} for m in METHODS))
    assert common - RUN_OPTIONS == everywhere - {"--rigid-rings"}
    assert set(table) == set(METHODS)
    for method, listed in table.items():
        assert listed | (common - RUN_OPTIONS) == {"--" + n for n in rows_of(method)}, method
