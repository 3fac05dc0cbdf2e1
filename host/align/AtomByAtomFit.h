// The superposition of a probe onto a reference conformer atom by atom (no
// symmetry), read straight from the two RDKit conformers: no structures are
// built, and a probe in the reference's own atom order costs no allocation.
// The values and errors of MoleculeAligner with symmetry off, for one pair at
// a fraction of its set-up cost.
#pragma once

#include <GraphMol/Conformer.h>
#include <GraphMol/ROMol.h>

#include "MoleculeAligner.h"

namespace VelkorHost {

class AtomByAtomFit {
public:
    // Reads the reference's conformer `conformerId` (-1: the first). Throws
    // std::runtime_error as the MoleculeAligner constructor does: no heavy
    // atoms to align, no such conformer, a compared atom without finite
    // coordinates. The reference and the options must outlive the fit.
    AtomByAtomFit(const RDKit::ROMol& reference, int conformerId, const AlignOptions& options);

    // Superposes the probe's conformer; moves all its atoms onto the
    // reference when `move` is set. Throws std::runtime_error when the probe
    // is not the reference's molecule or has no such conformer.
    AlignResult Align(RDKit::ROMol& probe, int conformerId, bool move) const;
    // RMS deviation of the probe's conformer where it stands.
    double Difference(const RDKit::ROMol& probe, int conformerId) const;

private:
    // Calls visit(reference point, probe point) for every compared atom in
    // the reference's order, the probe's atoms matched onto the reference's.
    template <class Visit>
    void ForPairs(const RDKit::ROMol& probe, int conformerId, const Visit& visit) const;

    const RDKit::ROMol& reference;
    const AlignOptions& options;
    const RDGeom::POINT3D_VECT& positions;
    unsigned int comparedCount = 0;
};

}  // namespace VelkorHost
