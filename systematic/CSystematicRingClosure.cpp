/*
 * Tests whether a ring opened at one bond counts as closed in the current coordinates. The bounds
 * are set beforehand, and IsClosed then compares the bond length and two measured torsions with
 * them. The records are referred to but not owned, so a copy for another structure is given that
 * structure's records. The enumeration also uses the torsion measurement to refresh angles before
 * a report.
 */
#include "CSystematicRingClosure.h"

#include <velkor/AngleUtilities.h>

namespace Velkor {

using Miravel::TorsionRef;

namespace {

const Miravel::CPoint3d& PositionOf(const Miravel::AtomRef* atom) { return atom->atom->Coord(); }

}  // namespace

double MeasureTorsion(const TorsionRef* torsion) {
    const double angle = Miravel::Torsion(PositionOf(torsion->atom1), PositionOf(torsion->atom2),
                                          PositionOf(torsion->atom3), PositionOf(torsion->atom4));
    torsion->torsion->CurrentTorsion(angle);
    return angle;
}

CSystematicRingClosure::CSystematicRingClosure(Miravel::BondRef* bond_, TorsionRef* torsion1_, TorsionRef* torsion2_)
    : bond(bond_), torsion1(torsion1_), torsion2(torsion2_) {}

CSystematicRingClosure::CSystematicRingClosure(const CSystematicRingClosure& source, Miravel::BondRef* bond_,
                                               TorsionRef* torsion1_, TorsionRef* torsion2_)
    : CSystematicRingClosure(source) {
    // The delegated copy brings the bounds but also pointers into the source's structure, so all
    // five pointers are replaced.
    bond = bond_;
    torsion1 = torsion1_;
    torsion2 = torsion2_;
    fragment1 = nullptr;
    fragment2 = nullptr;
}

CSystematicRingClosure::~CSystematicRingClosure() = default;

void CSystematicRingClosure::SetDistanceRange(double lower, double upper) {
    minDistance2 = lower * lower;
    maxDistance2 = upper * upper;
}

bool CSystematicRingClosure::SetTorsion1Range(double lower, double upper) {
    const bool whole = Miravel::NormalizeAngleRange(lower, upper);
    minTorsion1 = lower;
    maxTorsion1 = upper;
    return whole;
}

bool CSystematicRingClosure::SetTorsion2Range(double lower, double upper) {
    const bool whole = Miravel::NormalizeAngleRange(lower, upper);
    minTorsion2 = lower;
    maxTorsion2 = upper;
    return whole;
}

void CSystematicRingClosure::SetFragments(Miravel::ConformerFragment* first, Miravel::ConformerFragment* second) {
    fragment1 = first;
    fragment2 = second;
}

bool CSystematicRingClosure::IsClosed() const {
    const double d2 = PositionOf(bond->atom1).Distance2(PositionOf(bond->atom2));
    if (d2 < minDistance2) return false;
    if (!(d2 <= maxDistance2)) return false;  // also refuses a distance that is not a number
    // The second torsion is measured only if the first is in range, so after a refusal its stored
    // angle may belong to an earlier geometry.
    if (!Miravel::IsAngleInRange(MeasureTorsion(torsion1), minTorsion1, maxTorsion1)) return false;
    return Miravel::IsAngleInRange(MeasureTorsion(torsion2), minTorsion2, maxTorsion2);
}

}  // namespace Velkor
