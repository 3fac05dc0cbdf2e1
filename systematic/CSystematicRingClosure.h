// A declared ring closure: the bond at which a ring is opened, the two ring
// torsions that follow from the others, and the bounds within which the
// ring counts as closed again.
#pragma once

#include <velkor/ConformerFragment.h>
#include <velkor/ConformerRecords.h>

namespace Velkor {

class CSystematicRingClosure {
public:
    // All bounds 0.0, no fragments.
    CSystematicRingClosure(Miravel::BondRef* bond, Miravel::TorsionRef* torsion1, Miravel::TorsionRef* torsion2);
    // The bounds of `source` on other records (a search's copy of its
    // structure); the fragments are null until SetFragments.
    CSystematicRingClosure(const CSystematicRingClosure& source, Miravel::BondRef* bond, Miravel::TorsionRef* torsion1,
                           Miravel::TorsionRef* torsion2);
    CSystematicRingClosure(const CSystematicRingClosure&) = default;
    CSystematicRingClosure& operator=(const CSystematicRingClosure&) = default;
    virtual ~CSystematicRingClosure();

    Miravel::BondRef* GetBond() const { return bond; }
    Miravel::TorsionRef* GetTorsion1() const { return torsion1; }
    Miravel::TorsionRef* GetTorsion2() const { return torsion2; }
    Miravel::ConformerFragment* GetFragment1() const { return fragment1; }
    Miravel::ConformerFragment* GetFragment2() const { return fragment2; }

    // Bond length bounds, stored squared.
    void SetDistanceRange(double lower, double upper);
    // Angle bounds as NormalizeAngleRange leaves them; returns its answer
    // (true for the whole circle).
    bool SetTorsion1Range(double lower, double upper);
    bool SetTorsion2Range(double lower, double upper);
    void SetFragments(Miravel::ConformerFragment* first, Miravel::ConformerFragment* second);

    double MinDistance2() const { return minDistance2; }
    double MaxDistance2() const { return maxDistance2; }
    double MinTorsion1() const { return minTorsion1; }
    double MaxTorsion1() const { return maxTorsion1; }
    double MinTorsion2() const { return minTorsion2; }
    double MaxTorsion2() const { return maxTorsion2; }

    // The closure test in the current geometry: the bond length within its
    // bounds (both inclusive), then each implicit torsion within its range.
    // Each torsion measured also keeps the angle as its current one.
    bool IsClosed() const;

private:
    Miravel::BondRef* bond;
    double minDistance2 = 0.0;
    double maxDistance2 = 0.0;
    Miravel::TorsionRef* torsion1;
    double minTorsion1 = 0.0;
    double maxTorsion1 = 0.0;
    Miravel::TorsionRef* torsion2;
    double minTorsion2 = 0.0;
    double maxTorsion2 = 0.0;
    Miravel::ConformerFragment* fragment1 = nullptr;
    Miravel::ConformerFragment* fragment2 = nullptr;
};

// The torsion's angle in the current geometry, degrees; also stored as the
// torsion's current angle.
double MeasureTorsion(const Miravel::TorsionRef* torsion);

}  // namespace Velkor
