// The grid of one torsion: the angles the systematic search tries for it.
#pragma once

#include <vector>

#include <velkor/ConformerRecords.h>
#include <velkor/ConformerTorsion.h>

namespace Velkor {

// Built from the torsion's MinTorsion, MaxTorsion and StepTorsion; every
// value is normalised. The pre-screen may remove values; a grid never grows.
class CSystematicTorsion {
public:
    // Throws Properties::CException for a step below 1e-6.
    explicit CSystematicTorsion(const Miravel::ConformerTorsion* torsion);
    CSystematicTorsion(const CSystematicTorsion&) = default;
    CSystematicTorsion& operator=(const CSystematicTorsion&) = default;
    virtual ~CSystematicTorsion();

    std::vector<double>& Values() { return values; }
    const std::vector<double>& Values() const { return values; }
    // Erases the value at `index`; the others keep their order.
    void RemoveValue(unsigned index);

protected:
    void CreateValues(const Miravel::ConformerTorsion* torsion);

private:
    std::vector<double> values;
};

// The grid that the search hung on a torsion record, or null.
inline CSystematicTorsion* GridOf(const Miravel::TorsionRef* torsion) {
    return static_cast<CSystematicTorsion*>(torsion->customTorsion);
}

}  // namespace Velkor
