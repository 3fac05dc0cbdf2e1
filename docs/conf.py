"""Sphinx configuration of Velkor's documentation (built by scripts/docs)."""
import os
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent
# scripts/docs builds from a copy of this folder and names the source tree.
SOURCE_TREE = pathlib.Path(os.environ.get("VELKOR_SOURCE_TREE", ROOT.parent))

project = "Velkor"
author = "the Velkor developers"
copyright = "2026-2027, " + author
release = (SOURCE_TREE / "VERSION").read_text().strip()
version = ".".join(release.split(".")[:2])

extensions = ["myst_parser", "sphinx.ext.autodoc"]
source_suffix = {".md": "markdown", ".rst": "restructuredtext"}
exclude_patterns = ["_build", "tools"]
myst_heading_anchors = 3
html_theme = "alabaster"
html_title = "Velkor %s" % release
html_static_path = []
autodoc_member_order = "bysource"
autodoc_typehints = "signature"
