"""The type stubs describe the extension as it is: every public name, class
member and keyword argument of velkor._core, and nothing else."""
import ast
import pathlib

import pytest

import velkor
from velkor import _core

STUBS = pathlib.Path(_core.__file__).with_name("_core.pyi")


def stub_tree():
    return ast.parse(STUBS.read_text())


SPECIAL = {"__len__", "__getitem__", "__setitem__", "__iter__"}


def public(names):
    return {n for n in names if not n.startswith("_") or n in SPECIAL}


def stub_members(node):
    """The members a class's stub declares, its stub bases' included."""
    names = set()
    for item in node.body:
        if isinstance(item, ast.FunctionDef):
            names.add(item.name)
        elif isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
            names.add(item.target.id)
    for base in node.bases:
        if isinstance(base, ast.Name) and base.id in CLASSES:
            names |= stub_members(CLASSES[base.id])
    return public(names)


def module_members(cls):
    names = set()
    for klass in cls.__mro__:
        if klass.__module__ == "velkor._core":
            names |= set(vars(klass))
    return public(names)


CLASSES = {n.name: n for n in stub_tree().body if isinstance(n, ast.ClassDef)}


def test_the_stubs_are_installed_with_the_package():
    assert STUBS.is_file()
    assert STUBS.with_name("py.typed").is_file()


def test_every_public_name_has_a_stub_and_every_stub_a_name():
    tree = stub_tree().body
    declared = {n.name for n in tree if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    declared |= {n.target.id for n in tree if isinstance(n, ast.AnnAssign)}
    assert declared == set(velkor.__all__)
    assert all(hasattr(_core, name) for name in declared)


@pytest.mark.parametrize("name", sorted(set(CLASSES) - {"Error"}))
def test_every_class_has_the_members_of_its_stub_and_no_others(name):
    assert stub_members(CLASSES[name]) == module_members(getattr(_core, name))


def keywords_of(signature_line):
    """The argument names of a pybind11 signature line."""
    inside = signature_line[signature_line.index("(") + 1 : signature_line.rindex(")")]
    # Commas inside brackets belong to a type such as Union[A, Sequence[A]].
    parts, depth, start = [], 0, 0
    for position, char in enumerate(inside):
        depth += {"[": 1, "]": -1}.get(char, 0)
        if char == "," and depth == 0:
            parts.append(inside[start:position])
            start = position + 1
    parts.append(inside[start:])
    return [part.split(":")[0].strip() for part in parts if part.strip() not in ("", "*")]


@pytest.mark.parametrize(
    "node",
    [n for n in stub_tree().body if isinstance(n, ast.FunctionDef) and not n.decorator_list],
    ids=lambda n: n.name,
)
def test_every_function_takes_the_keywords_of_its_stub(node):
    first_line = getattr(_core, node.name).__doc__.splitlines()[0]
    stub = [a.arg for a in node.args.args + node.args.kwonlyargs]
    if node.args.kwarg:
        stub.append("**" + node.args.kwarg.arg)
    actual = [k if not k.startswith("**") else "**options" for k in keywords_of(first_line)]
    assert stub == actual
