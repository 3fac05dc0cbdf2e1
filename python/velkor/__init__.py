"""Conformer search and symmetry-aware alignment of RDKit molecules.

Atom indices are RDKit's (0-based); distances are in Angstrom, angles in
degrees, energies in kcal/mol.
"""

from ._core import __version__, run_command

__all__ = ["__version__", "run_command"]
