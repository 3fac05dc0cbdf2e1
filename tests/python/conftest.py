import os
import pathlib

import pytest


@pytest.fixture(scope="session")
def data():
    """The folder of test molecules."""
    return pathlib.Path(os.environ.get("VELKOR_TEST_DATA", pathlib.Path(__file__).parents[1] / "data"))


@pytest.fixture(scope="session")
def velkor_command():
    """The built velkor program, for comparisons with the module."""
    return os.environ["VELKOR_COMMAND"]
