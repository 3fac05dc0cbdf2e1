/*
 * Superposes a probe on a reference, or measures their deviation as they stand, from matched pairs
 * of coordinates. The constructor checks the reference's compared atoms once; ForPairs then
 * matches each probe and hands the pairs to a visitor, with which Align feeds the fit and
 * Difference sums squares. The reference's positions are not copied, so its conformer has to stay
 * in place between calls.
 */
#include "AtomByAtomFit.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include <velkor/CKabschFit.h>

namespace VelkorHost {

namespace {

Miravel::CPoint3d Point(const RDGeom::Point3D& p) { return Miravel::CPoint3d(p.x, p.y, p.z); }

// Only element 1 counts as hydrogen here, so a dummy atom (number 0) is compared even with
// heavyOnly.
bool Compared(const RDKit::Atom& atom, bool heavyOnly) { return !heavyOnly || atom.getAtomicNum() != 1; }

}  // namespace

AtomByAtomFit::AtomByAtomFit(const RDKit::ROMol& reference_, int conformerId, const AlignOptions& options_)
    : reference(reference_), options(options_), positions([&]() -> const RDGeom::POINT3D_VECT& {
          // Finding a compared atom comes before finding the conformer, so a reference with
          // nothing to align reports that first. An empty molecule ends in the same error.
          for (const RDKit::Atom* atom : reference_.atoms()) {
              if (Compared(*atom, options_.heavyOnly)) {
                  return FindConformer(reference_, conformerId).getPositions();
              }
          }
          throw std::runtime_error("the reference has no heavy atoms to align");
      }()) {
    // The checks of the reference's structure, in its order.
    for (const RDKit::Atom* atom : reference.atoms()) {
        if (!Compared(*atom, options.heavyOnly)) {
            continue;
        }
        const unsigned int index = atom->getIdx();
        if (index >= positions.size()) {
            throw std::runtime_error("atom index " + std::to_string(index) + " is out of range");
        }
        FinitePosition(positions[index], index);
        ++comparedCount;
    }
}

template <class Visit>
void AtomByAtomFit::ForPairs(const RDKit::ROMol& probe, int conformerId, const Visit& visit) const {
    // The usual probe, another conformer of the molecule in the same atom
    // order, is walked index by index; any other is matched by its graph.
    const bool sameOrder = InReferenceOrder(reference, probe);
    ProbeMatch match;
    if (!sameOrder) {
        match = MatchToReference(reference, probe, !options.heavyOnly, options.heavyOnlyOption);
    }
    const RDGeom::POINT3D_VECT& probePositions = FindConformer(probe, conformerId).getPositions();
    if (sameOrder && probePositions.size() >= reference.getNumAtoms()) {
        for (const RDKit::Atom* atom : reference.atoms()) {
            if (Compared(*atom, options.heavyOnly)) {
                const unsigned int index = atom->getIdx();
                visit(Point(positions[index]), FiniteProbePosition(probePositions[index], index));
            }
        }
        return;
    }
    // Same order but fewer positions than reference atoms: the selection goes through the loop
    // below, whose range check names a compared atom that has no position.
    if (sameOrder) {
        match.atoms = options.heavyOnly ? HeavyAtoms(reference) : AllAtoms(reference);
    }
    for (const AtomPick& pick : match.atoms) {
        if (pick.index >= probePositions.size()) {
            throw std::runtime_error("the probe's match names atom " + std::to_string(pick.index + 1) +
                                     " of a probe with " + std::to_string(probePositions.size()));
        }
        // The id counts reference atoms from 1, the index counts probe atoms from 0: id 3 with
        // index 5 pairs reference position 2 with probe position 5.
        visit(Point(positions[static_cast<unsigned int>(pick.id - 1)]),
              FiniteProbePosition(probePositions[pick.index], pick.index));
    }
}

AlignResult AtomByAtomFit::Align(RDKit::ROMol& probe, int conformerId, bool move) const {
    Velkor::CKabschAccumulator fit;
    ForPairs(probe, conformerId,
             [&fit](const Miravel::CPoint3d& r, const Miravel::CPoint3d& m) { fit.SumAtomAlign(r, m); });
    AlignResult result;
    fit.Calculate(result.rms, result.rotation, result.translation);
    if (move) {
        MovePositions(result, FindConformer(probe, conformerId));
    }
    return result;
}

double AtomByAtomFit::Difference(const RDKit::ROMol& probe, int conformerId) const {
    double squares = 0.0;
    ForPairs(probe, conformerId,
             [&squares](const Miravel::CPoint3d& r, const Miravel::CPoint3d& m) { squares += r.Distance2(m); });
    // comparedCount is at least 1, because the constructor throws when no atom is compared.
    return std::sqrt(squares / comparedCount);
}

}  // namespace VelkorHost
