"""help() is the reference a user reads first: every public function, class
and method of velkor says what each of its parameters is, and signatures
name the Python types they take (an RDKit molecule, not `handle`)."""
import importlib
import inspect
import re

import pytest

import velkor

PURE_MODULES = [
    "velkor.batch",
    "velkor.chunk_process",
    "velkor.chunk_task",
    "velkor.progress",
    "velkor.records",
    "velkor.sdfile",
    "velkor.workfolder",
]
# What the signatures of an extension function show for a parameter or a
# result that pybind11 could not name.
UNNAMED_TYPES = re.compile(r"(:|->)\s*(handle|object)\b")


def extension_signatures(function):
    """The signature lines pybind11 writes at the top of a docstring, one per
    overload, and the rest of the text."""
    lines = (function.__doc__ or "").splitlines()
    name = function.__name__
    pattern = re.compile(r"^(\d+\. )?" + re.escape(name) + r"\((.*)\)( -> .*)?$")
    # "(*args, **kwargs)" heads an overloaded function's overloads, or is all
    # that a class without a constructor of its own shows.
    signatures = [m for m in map(pattern.match, lines) if m and m.group(2) != "*args, **kwargs"]
    text = "\n".join(line for line in lines if not pattern.match(line))
    return signatures, text


def parameters_of(signature):
    """The names of a pybind11 signature's parameters, self excluded."""
    inside = signature.group(2)
    depth, part, parts = 0, "", []
    for char in inside:
        depth += char in "[("
        depth -= char in "])"
        if char == "," and depth == 0:
            parts.append(part)
            part = ""
        else:
            part += char
    parts.append(part)
    names = [p.split(":")[0].split("=")[0].strip().lstrip("*") for p in parts]
    return [n for n in names if n and n not in ("self", "")]


def is_extension(obj):
    return type(obj).__name__ in ("builtin_function_or_method", "instancemethod")


def documented_callables():
    """(qualified name, callable) of every public function, class and method."""
    found = []

    def add_class(prefix, cls):
        found.append((prefix, cls))
        for member, value in vars(cls).items():
            if member.startswith("_") and member != "__init__":
                continue
            if isinstance(value, (staticmethod, classmethod)):
                value = value.__func__
            # A class without a constructor of its own has Python's slot.
            if callable(value) and not isinstance(value, type) and type(value).__name__ != "wrapper_descriptor":
                found.append((prefix + "." + member, value))

    for name in velkor.__all__:
        obj = getattr(velkor, name)
        if isinstance(obj, type):
            add_class("velkor." + name, obj)
        elif callable(obj):
            found.append(("velkor." + name, obj))
    for module_name in PURE_MODULES:
        module = importlib.import_module(module_name)
        for name, obj in vars(module).items():
            if name.startswith("_") or getattr(obj, "__module__", None) != module_name:
                continue
            if isinstance(obj, type):
                add_class(module_name + "." + name, obj)
            elif inspect.isfunction(obj):
                found.append((module_name + "." + name, obj))
    return found


CALLABLES = documented_callables()


def python_parameters(function):
    try:
        signature = inspect.signature(function)
    except (TypeError, ValueError):
        return []
    return [p for p in signature.parameters if p not in ("self", "cls")]


def own_text(obj):
    """The docstring a reader sees for obj itself, without pybind11's
    signature lines or a docstring inherited from a base class."""
    doc = obj.__dict__.get("__doc__") if isinstance(obj, type) else obj.__doc__
    return doc or ""


@pytest.mark.parametrize("name,obj", CALLABLES, ids=[n for n, _ in CALLABLES])
def test_every_public_callable_has_a_docstring_naming_its_parameters(name, obj):
    if isinstance(obj, type):
        assert own_text(obj).strip(), name + " has no docstring"
        return
    if is_extension(obj):
        signatures, text = extension_signatures(obj)
        if name.endswith(".__init__") and not signatures:
            return
        assert signatures, name + " has no pybind11 signature"
        parameters = {p for s in signatures for p in parameters_of(s)}
    else:
        text = own_text(obj)
        parameters = set(python_parameters(obj))
    if name.endswith(".__init__"):
        # A constructor's parameters may be described by its class.
        owner = dict(CALLABLES)[name.rsplit(".", 1)[0]]
        text += "\n" + own_text(owner)
    assert text.strip(), name + " has no docstring"
    missing = sorted(p for p in parameters if not re.search(r"\b" + re.escape(p) + r"\b", text))
    assert not missing, f"{name}: the docstring does not mention {missing}"


EXTENSION_FUNCTIONS = [(n, o) for n, o in CALLABLES if not isinstance(o, type) and is_extension(o)]


@pytest.mark.parametrize("name,obj", EXTENSION_FUNCTIONS, ids=[n for n, _ in EXTENSION_FUNCTIONS])
def test_no_signature_leaves_a_type_unnamed(name, obj):
    signatures, _ = extension_signatures(obj)
    for signature in signatures:
        assert not UNNAMED_TYPES.search(signature.group(0)), signature.group(0)


def test_molecule_parameters_show_rdkit_s_type():
    first_line = velkor.rmsd.__doc__.splitlines()[0]
    assert "probe: rdkit.Chem.rdchem.Mol" in first_line
    assert "reference: rdkit.Chem.rdchem.Mol" in first_line
    # The named type still accepts only molecules.
    with pytest.raises(TypeError, match="must be an RDKit molecule"):
        velkor.rmsd("CCO", "CCO")
