// Superposition of one or two compared atoms, where the best fit is known in
// closed form: one atom always superposes, and of two, once their midpoints
// meet and their axes line up, each atom lies off by half the difference of
// the two interatomic distances. The symmetry-aware aligner needs three.
#pragma once

#include <cstddef>

#include <velkor/IAlign.h>

namespace VelkorHost {

class FewAtomAlign : public Miravel::IAlign {
public:
    // With `symmetric`, two atoms of one element may also stand in for each
    // other where the structure stands (CalculateDifference); a fit does not
    // depend on which atom is which.
    explicit FewAtomAlign(bool symmetric) : symmetric(symmetric) {}

    // Throws Properties::CException when more than two atoms, or none, are
    // compared, or one of them is not in the structure.
    void Align(const Miravel::ConformerStructure& structure, double& rms, Miravel::CMatrix3x3& rotation,
               Miravel::CPoint3d& translation) override;
    double CalculateDifference(const Miravel::ConformerStructure& structure) override;

private:
    bool symmetric;
};

// True when FewAtomAlign, not a general superposition, serves this many
// compared atoms.
inline bool FewAtomsCompared(std::size_t count) { return count > 0 && count < 3; }

}  // namespace VelkorHost
