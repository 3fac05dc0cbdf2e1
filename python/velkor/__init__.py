"""Conformer search and symmetry-aware alignment of RDKit molecules.

Atom indices are RDKit's (0-based); distances are in Angstrom, angles in
degrees, energies in kcal/mol.
"""

# RDKit's molecule wrapper must be registered before the extension reads
# molecules through it.
import rdkit.Chem  # noqa: F401

from ._core import (
    Aligner,
    IAlign,
    CAlignRmsSymmetry,
    CFindTorsions,
    CKabschFit,
    ConformerClient,
    IConformerSearch,
    ConformerStructure,
    CSearchBoltzmannJump,
    CSearchRandomSampling,
    CSearchSystematic,
    Error,
    Properties,
    SearchStop,
    __version__,
    align,
    cluster,
    diverse_conformers,
    report,
    rmsd,
    rmsd_matrix,
    run_command,
    search,
    torsions,
)

__all__ = [
    "Aligner",
    "IAlign",
    "CAlignRmsSymmetry",
    "CFindTorsions",
    "CKabschFit",
    "ConformerClient",
    "IConformerSearch",
    "ConformerStructure",
    "CSearchBoltzmannJump",
    "CSearchRandomSampling",
    "CSearchSystematic",
    "Error",
    "Properties",
    "SearchStop",
    "__version__",
    "align",
    "cluster",
    "diverse_conformers",
    "report",
    "rmsd",
    "rmsd_matrix",
    "run_command",
    "search",
    "torsions",
]
