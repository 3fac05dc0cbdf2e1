"""The examples of the README (the front page) and of the user guide's pages
(docs/guide), run as written: every Python block, and the front page's shell
commands with the built command."""
import contextlib
import io
import os
import pathlib
import re
import shlex
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).parents[2]
PAGES = [ROOT / "README.md"] + sorted((ROOT / "docs" / "guide").glob("*.md"))


def blocks(language):
    found = []
    for page in PAGES:
        for number, code in enumerate(re.findall(r"```%s\n(.*?)```" % language, page.read_text(), re.S), 1):
            found.append(pytest.param(code, id="%s-%d" % (page.stem, number)))
    return found


def test_the_readme_and_the_python_guide_have_python_examples():
    pages = {example.id.rsplit("-", 1)[0] for example in blocks("python")}
    assert {"README", "python"} <= pages


@pytest.mark.parametrize("code", blocks("python"))
def test_python_example_runs(code, monkeypatch):
    monkeypatch.chdir(ROOT)
    output = io.StringIO()
    with contextlib.redirect_stdout(output):
        exec(compile(code, "documentation example", "exec"), {})
    assert output.getvalue()


@pytest.mark.parametrize("code", blocks("sh"))
def test_shell_example_runs(code, tmp_path):
    # In a folder of its own that sees the tree's examples and test data, so
    # that the files the commands write stay out of the tree.
    for name in ("examples", "tests"):
        os.symlink(ROOT / name, tmp_path / name)
    for line in code.splitlines():
        words = shlex.split(line)
        if words[0] == "velkor":
            words[0] = os.environ["VELKOR_COMMAND"]
        elif words[:3] == ["python3", "-m", "velkor.batch"]:
            words[0] = sys.executable
        done = subprocess.run(words, cwd=tmp_path, capture_output=True, text=True)
        assert done.returncode == 0, "%s: %s" % (line, done.stderr)
