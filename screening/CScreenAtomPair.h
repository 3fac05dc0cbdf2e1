// One screened atom pair: two atoms, live pointers to their coordinates and
// the squared distance the two must keep.
#pragma once

#include <velkor/CPoint3d.h>
#include <velkor/ConformerRecords.h>

namespace Velkor {

// The pair reads the coordinates stored in the structure itself, so a test
// always sees the positions the fragment tree has just set. Element work
// (radii, hydrogen-bond classes) is done once, when the threshold is set;
// the test itself is one squared distance and one comparison.
class CScreenAtomPair {
public:
    CScreenAtomPair(Miravel::AtomRef* atom1, Miravel::AtomRef* atom2);
    // The threshold of `source` on two other atoms: used when a search moves
    // its pair lists onto a copy of its structure.
    CScreenAtomPair(const CScreenAtomPair& source, Miravel::AtomRef* atom1, Miravel::AtomRef* atom2);
    CScreenAtomPair(const CScreenAtomPair&) = default;
    CScreenAtomPair& operator=(const CScreenAtomPair&) = default;
    virtual ~CScreenAtomPair();

    // Minimum distance (r1 + r2) * scale; zero when either atom is a dummy.
    void SetThreshold(double scale);
    // The same, with hbondScale instead of scale for a pair of a
    // hydrogen-bond acceptor element and a polar hydrogen.
    void SetThreshold(double scale, double hbondScale);

    // True when the pair keeps its minimum distance (exactly at it counts as
    // kept); a distance that is not a number is a clash.
    bool IsAllowed() const { return position2->Distance2(*position1) >= thresholdSquared; }

    Miravel::AtomRef* Atom1() const { return atom1; }
    Miravel::AtomRef* Atom2() const { return atom2; }
    double ThresholdSquared() const { return thresholdSquared; }
    double ThresholdDistance() const;
    void SetDistance(double distance) { thresholdSquared = distance * distance; }
    double CurrentDistance() const { return position1->Distance(*position2); }
    bool IsActive() const;
    // Same two records, in either order.
    bool operator==(const CScreenAtomPair& other) const;

    // Van der Waals radius of the atom's element (0.0 outside the table).
    static double Radius(const Miravel::AtomRef* atom);
    static bool IsDummy(const Miravel::AtomRef* atom);
    static bool IsHBondAcceptor(const Miravel::AtomRef* atom);
    static bool IsPolarHydrogen(const Miravel::AtomRef* atom);

private:
    Miravel::AtomRef* atom1;
    Miravel::AtomRef* atom2;
    Miravel::CPoint3d* position1;
    Miravel::CPoint3d* position2;
    double thresholdSquared = 0.0;
};

}  // namespace Velkor
