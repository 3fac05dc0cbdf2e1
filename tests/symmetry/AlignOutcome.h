// One call of the symmetry-aware alignment with everything it reports.
#pragma once

#include <velkor/CAlignRmsSymmetry.h>

namespace symmetry_fixtures {

struct AlignOutcome {
    double rms = -1.0;
    Miravel::CMatrix3x3 rotation;
    Miravel::CPoint3d translation;
};

inline AlignOutcome AlignOnce(Velkor::CAlignRmsSymmetry& align, const Miravel::ConformerStructure& s) {
    AlignOutcome o;
    align.Align(s, o.rms, o.rotation, o.translation);
    return o;
}

}  // namespace symmetry_fixtures
