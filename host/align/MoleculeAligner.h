// Superposition of probe molecules onto one reference molecule, over the
// reference's topological symmetry or atom by atom, with the probe's atoms
// matched onto the reference's by their bond graph. Shared by the velkor
// command and the Python module.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <GraphMol/ROMol.h>

#include "Diagnostics.h"
#include "MoleculeConversion.h"
#include <velkor/CMatrix3x3.h>
#include <velkor/CPoint3d.h>
#include <velkor/ConformerStructure.h>
#include <velkor/IAlign.h>

namespace VelkorHost {

struct AlignOptions {
    // Over the reference's symmetry (CAlignRmsSymmetry), or one to one (CKabschFit).
    bool symmetry = true;
    // Hydrogens left out of the superposition and the RMS.
    bool heavyOnly = false;
};

// The transform of a superposition: maps x to rotation * (x + translation).
struct AlignResult {
    double rms = 0.0;
    Miravel::CMatrix3x3 rotation;
    Miravel::CPoint3d translation;
};

class MoleculeAligner {
public:
    // Keeps the reference at the positions of its conformer `conformerId`
    // (-1: the first); the library analyses it at the first alignment. The
    // reference molecule must outlive the aligner. Throws std::runtime_error
    // when it has no heavy atoms to align or no such conformer.
    MoleculeAligner(const RDKit::ROMol& reference, const AlignOptions& options, int conformerId);
    MoleculeAligner(const MoleculeAligner&) = delete;
    MoleculeAligner& operator=(const MoleculeAligner&) = delete;
    ~MoleculeAligner();

    // Aligns the reference onto itself, so that what the library rejects in
    // the reference (too few atoms, an atom with too many bonds, too much
    // symmetry) shows once, before any probe: throws Properties::CException.
    void CheckReference(std::vector<std::string>& printed);

    // The reference's atoms that are compared, with their structure ids.
    const AtomSelection& ReferenceAtoms() const { return atoms; }

    // The probe's compared atoms in the reference's order. Throws
    // std::runtime_error when the probe is not the same molecule.
    AtomSelection MatchProbe(const RDKit::ROMol& probe) const;

    // Superposes the probe's conformer; moves all its atoms onto the
    // reference when `move` is set.
    AlignResult Align(RDKit::ROMol& probe, int conformerId, bool move, std::vector<std::string>& printed);
    // RMS deviation of the probe's conformer where it stands, without
    // superposition.
    double Difference(const RDKit::ROMol& probe, int conformerId, std::vector<std::string>& printed);

    // The same for structures of the compared atoms (ids as ReferenceAtoms).
    AlignResult AlignStructure(const Miravel::ConformerStructure& moving, std::vector<std::string>& printed);
    double DifferenceOfStructure(const Miravel::ConformerStructure& moving, std::vector<std::string>& printed);
    // Moves the reference to other positions of its compared atoms (another
    // conformer of the reference molecule); the analysis stays.
    void SetReferencePositions(const Miravel::ConformerStructure& positions);

private:
    const RDKit::ROMol& reference;
    AlignOptions options;
    AtomSelection atoms;
    Miravel::ConformerStructure referenceStructure;
    std::unique_ptr<Miravel::IAlign> aligner;
};

}  // namespace VelkorHost
