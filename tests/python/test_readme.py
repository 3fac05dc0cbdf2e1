"""The Python examples of the README's Python section, run as written."""
import contextlib
import io
import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).parents[2]


def python_examples():
    text = (ROOT / "README.md").read_text()
    section = text[text.index("\n## Python\n") : text.index("\n## ", text.index("\n## Python\n") + 5)]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def test_the_readme_has_python_examples():
    assert len(python_examples()) >= 2


@pytest.mark.parametrize("index", range(len(python_examples())))
def test_readme_example_runs(index, monkeypatch):
    monkeypatch.chdir(ROOT)
    output = io.StringIO()
    with contextlib.redirect_stdout(output):
        exec(compile(python_examples()[index], "README example %d" % (index + 1), "exec"), {})
    assert output.getvalue()
