/*
 * Turns two atoms into a minimum-distance test. SetThreshold looks up both radii, scales their sum
 * and stores the square, so that the later test needs neither elements nor a root. The coordinates
 * are held by pointer, and a moved atom needs no update of its pairs. Until a threshold is set or
 * copied it is zero, which no real distance violates.
 */
#include "CScreenAtomPair.h"

#include <cmath>

namespace Velkor {

using Miravel::AtomRef;
using Miravel::BondRef;

namespace {

// Van der Waals radii by atomic number 0 to 118. The literals are
// single-precision on purpose: the radii are the float values nearest to the
// two-decimal numbers, widened to double (1.20 is 1.2000000476837158).
constexpr double elementRadii[] = {
    0.65f, 1.20f, 1.40f, 1.82f, 1.12f, 1.75f, 1.70f, 1.55f, 1.52f, 1.47f,  //   0
    1.54f, 2.27f, 1.73f, 1.43f, 2.10f, 1.80f, 1.80f, 1.75f, 1.88f, 2.75f,  //  10
    1.97f, 1.64f, 1.47f, 1.35f, 1.29f, 1.37f, 1.26f, 1.25f, 1.63f, 1.40f,  //  20
    1.39f, 1.87f, 1.39f, 1.85f, 1.90f, 1.85f, 2.02f, 2.50f, 2.15f, 1.82f,  //  30
    1.60f, 1.47f, 1.40f, 1.35f, 1.34f, 1.34f, 1.63f, 1.72f, 1.58f, 1.93f,  //  40
    2.17f, 1.61f, 2.06f, 1.98f, 2.16f, 2.72f, 2.24f, 1.88f, 1.81f, 1.82f,  //  50
    1.81f, 1.83f, 1.80f, 2.08f, 1.80f, 1.77f, 1.78f, 1.76f, 1.76f, 1.75f,  //  60
    1.93f, 1.73f, 1.59f, 1.47f, 1.41f, 1.37f, 1.35f, 1.36f, 1.75f, 1.66f,  //  70
    1.55f, 1.96f, 2.02f, 1.82f, 1.64f, 1.45f, 2.40f, 2.82f, 2.35f, 1.88f,  //  80
    1.79f, 1.63f, 1.86f, 1.55f, 1.59f, 1.73f, 1.74f, 1.70f, 1.86f, 1.86f,  //  90
    1.86f, 1.86f, 1.86f, 1.86f, 1.66f, 1.53f, 1.47f, 1.45f, 1.43f, 1.44f,  // 100
    1.46f, 1.52f, 1.60f, 1.70f, 1.80f, 1.87f, 1.83f, 1.83f, 1.83f,         // 110
};
constexpr unsigned largestTabulatedElement = 118;
static_assert(sizeof(elementRadii) / sizeof(elementRadii[0]) == largestTabulatedElement + 1,
              "one radius per element 0 to 118");

int AtomicNumberOf(const AtomRef* atom) { return atom->atom->AtomicNumber(); }

// `atom` must be one end of `bond`; for a foreign atom the answer is simply atom1.
const AtomRef* OtherAtom(const BondRef* bond, const AtomRef* atom) {
    return bond->atom1 == atom ? bond->atom2 : bond->atom1;
}

// Tested both ways round because the order of the two atoms in a pair carries no meaning.
bool IsHBondPair(const AtomRef* a, const AtomRef* b) {
    return (CScreenAtomPair::IsHBondAcceptor(a) && CScreenAtomPair::IsPolarHydrogen(b)) ||
           (CScreenAtomPair::IsHBondAcceptor(b) && CScreenAtomPair::IsPolarHydrogen(a));
}

}  // namespace

// Both atoms must be non-null and outlive the pair, which keeps the addresses of their
// coordinates.
CScreenAtomPair::CScreenAtomPair(AtomRef* atom1_, AtomRef* atom2_)
    : atom1(atom1_), atom2(atom2_), position1(&atom1_->atom->Coord()), position2(&atom2_->atom->Coord()) {}

// Takes over the squared distance unchanged, without looking at the elements of the new atoms. It
// therefore suits only atoms that correspond to those of `source`.
CScreenAtomPair::CScreenAtomPair(const CScreenAtomPair& source, AtomRef* atom1_, AtomRef* atom2_)
    : CScreenAtomPair(atom1_, atom2_) {
    thresholdSquared = source.thresholdSquared;
}

CScreenAtomPair::~CScreenAtomPair() = default;

// Two carbons at a scale of 0.5 give (1.70 + 1.70) * 0.5 = 1.70, stored as about 2.89.
void CScreenAtomPair::SetThreshold(double scale) {
    // Needs its own test because the table gives atomic number 0 a radius of 0.65; the sum alone
    // would not be zero.
    if (IsDummy(atom1) || IsDummy(atom2)) {
        thresholdSquared = 0.0;
        return;
    }
    const double d = (Radius(atom1) + Radius(atom2)) * scale;
    thresholdSquared = d * d;
}

void CScreenAtomPair::SetThreshold(double scale, double hbondScale) {
    if (IsDummy(atom1) || IsDummy(atom2)) {
        thresholdSquared = 0.0;
        return;
    }
    // One factor replaces the other; they are not multiplied. For a hydrogen on nitrogen against
    // an oxygen, an hbondScale of 0.5 gives (1.20 + 1.52) * 0.5 = 1.36.
    const double factor = IsHBondPair(atom1, atom2) ? hbondScale : scale;
    const double d = (Radius(atom1) + Radius(atom2)) * factor;
    thresholdSquared = d * d;
}

double CScreenAtomPair::ThresholdDistance() const { return std::sqrt(thresholdSquared); }

// The limit applies to the square, so a minimum distance below about 1e-6 counts as no test at
// all.
bool CScreenAtomPair::IsActive() const { return std::fabs(thresholdSquared) >= 1e-12; }

bool CScreenAtomPair::operator==(const CScreenAtomPair& other) const {
    return (atom1 == other.atom1 && atom2 == other.atom2) || (atom1 == other.atom2 && atom2 == other.atom1);
}

double CScreenAtomPair::Radius(const AtomRef* atom) {
    // The cast turns a negative atomic number into a very large one, so the single comparison
    // below keeps both ends of the table.
    const unsigned z = static_cast<unsigned>(AtomicNumberOf(atom));
    return z <= largestTabulatedElement ? elementRadii[z] : 0.0;
}

bool CScreenAtomPair::IsDummy(const AtomRef* atom) { return AtomicNumberOf(atom) < 1; }

bool CScreenAtomPair::IsHBondAcceptor(const AtomRef* atom) {
    switch (AtomicNumberOf(atom)) {
        case 7:   // N
        case 8:   // O
        case 9:   // F
        case 16:  // S
        case 17:  // Cl
        case 35:  // Br
            return true;
        default:
            return false;
    }
}

bool CScreenAtomPair::IsPolarHydrogen(const AtomRef* atom) {
    // Only the first bond counts: a hydrogen is polar when that bond leads
    // to an acceptor element.
    return AtomicNumberOf(atom) == 1 && !atom->bonds.empty() && IsHBondAcceptor(OtherAtom(atom->bonds.front(), atom));
}

}  // namespace Velkor
