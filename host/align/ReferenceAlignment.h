// Probe molecules aligned onto one reference molecule: the RMS deviation
// over the reference's topological symmetry (or atom for atom), after the
// best superposition or where the probes stand.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <GraphMol/Conformer.h>
#include <GraphMol/ROMol.h>
#include <velkor/CMatrix3x3.h>
#include <velkor/CPoint3d.h>
#include <velkor/ConformerStructure.h>
#include <velkor/IAlign.h>

#include "Diagnostics.h"
#include "MoleculeMatching.h"

namespace VelkorHost {

struct AlignmentSettings {
    // Over the reference's topological symmetry; otherwise atom for atom as
    // matched.
    bool symmetry = true;
    // Hydrogens compared too; otherwise the heavy atoms alone.
    bool hydrogens = true;
    // The best superposition first; otherwise the probes where they stand.
    bool superpose = true;
    // Cap on the states of the symmetry analysis's mapping search; 0: none.
    std::size_t maxSymmetryStates = 1000000;
    // Terminal atoms matched per parent instead of enumerated with the rest
    // of the symmetry: the same answer, far fewer mappings.
    bool factorTerminalAtoms = true;
};

struct AlignmentResult {
    double rms = 0.0;
    // Moves a probe point x onto the reference as rotation * (x + translation);
    // the identity without superposition.
    Miravel::CMatrix3x3 rotation = Miravel::CMatrix3x3::Identity();
    Miravel::CPoint3d translation;
};

// The reference has more symmetry than the cap on search states lets the
// analysis enumerate.
class SymmetryCapExceeded : public std::runtime_error {
public:
    SymmetryCapExceeded(const std::string& message, std::size_t cap_) : std::runtime_error(message), cap(cap_) {}
    std::size_t Cap() const { return cap; }

private:
    std::size_t cap;
};

class ReferenceAlignment {
public:
    // Analyses the reference once. Throws SymmetryCapExceeded,
    // Properties::CException for what else the library refuses in it (too
    // few atoms, too many bonds on one atom), std::runtime_error when it has
    // no coordinates.
    ReferenceAlignment(const RDKit::ROMol& reference, const AlignmentSettings& settings);
    ReferenceAlignment(const ReferenceAlignment&) = delete;
    ReferenceAlignment& operator=(const ReferenceAlignment&) = delete;
    ~ReferenceAlignment();

    const AlignmentSettings& Settings() const { return settings; }

    // The probe's atoms for the reference's compared atoms (elements and
    // connections). Throws std::runtime_error when it is another molecule.
    ProbeMatch Match(const RDKit::ROMol& probe) const;

    // Aligns a probe given by its positions (x, y, z for each of its
    // `atomCount` atoms, in its own order) and its match. Allocates nothing.
    // Throws std::runtime_error for a match that does not fit the positions,
    // Properties::CException for what the library refuses.
    AlignmentResult Align(const ProbeMatch& match, const double* positions, std::size_t atomCount);
    // The same for the positions of a conformer.
    AlignmentResult Align(const ProbeMatch& match, const RDKit::Conformer& conformer);

    // What the library printed while aligning, since the last call.
    std::vector<std::string> TakeNotices();

private:
    AlignmentResult Run(const Miravel::ConformerStructure& probe);

    AlignmentSettings settings;
    std::unique_ptr<RDKit::ROMol> reference;
    // The compared atoms under the reference's ids; each probe's positions
    // are written into it.
    Miravel::ConformerStructure moving;
    std::unique_ptr<Miravel::IAlign> aligner;
    std::vector<double> conformerPositions;
    LibraryOutputCapture capture;
    std::vector<std::string> notices;
};

// Moves every atom of the conformer by the alignment's transform.
void MovePositions(const AlignmentResult& result, RDKit::Conformer& conformer);

}  // namespace VelkorHost
