#include "CSystematicTorsion.h"

#include <cmath>

#include <velkor/AngleUtilities.h>
#include <velkor/CException.h>

namespace Velkor {

namespace {

constexpr double smallestStep = 1e-6;
// Just short of the full circle, so that min + 360 never joins min.
constexpr double wholeCircleSpan = 359.999999;

}  // namespace

CSystematicTorsion::CSystematicTorsion(const Miravel::ConformerTorsion* torsion) { CreateValues(torsion); }

CSystematicTorsion::~CSystematicTorsion() = default;

void CSystematicTorsion::CreateValues(const Miravel::ConformerTorsion* torsion) {
    double max = torsion->MaxTorsion();
    double min = torsion->MinTorsion();
    const double step = torsion->StepTorsion();
    // Negated so that a step that is not a number is refused as well.
    if (!(step >= smallestStep)) throw Properties::CException("Torsion step size must be greater than zero.", 0);
    const bool whole = Miravel::NormalizeAngleRange(min, max);
    // The count is converted to int below; bounds that are not finite have
    // no count, and converting one would be undefined.
    if (!std::isfinite(min) || !std::isfinite(max)) {
        throw Properties::CException("Torsion range must be given by finite angles.", 0);
    }
    const int count = whole ? 1 + static_cast<int>(wholeCircleSpan / step) : static_cast<int>((max - min) / step) + 1;
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) values.push_back(Miravel::NormalizeAngle(i * step + min));
}

void CSystematicTorsion::RemoveValue(unsigned index) {
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace Velkor
