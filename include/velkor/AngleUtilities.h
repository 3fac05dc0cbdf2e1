// Torsion measurement and the library's one convention for angles in degrees.
//
// Normal interval: (-180, 180]. A range [lower, upper] is normalised so that
// lower lies in the normal interval and upper in [lower, lower + 360]; an
// upper bound above 180 therefore means the range wraps through 180/-180.
// Bounds are inclusive.
#pragma once

#include <velkor/CPoint3d.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

/// Dihedral angle p1-p2-p3-p4 in degrees, in the normal interval. Positive
/// when, looking along p2 -> p3, p4 is turned clockwise from p1.
VELKOR_API double Torsion(const CPoint3d& p1, const CPoint3d& p2, const CPoint3d& p3, const CPoint3d& p4);

/// The angle mapped into (-180, 180]. Not-a-number stays not-a-number.
VELKOR_API double NormalizeAngle(double angle);

/// Normalises the pair in place as described above. Answers true, and sets
/// upper to lower + 360, when upper - lower is 360 or more (the whole circle).
/// A reversed pair (upper below lower) is read going up from lower, so
/// [60, -60] becomes [60, 300].
VELKOR_API bool NormalizeAngleRange(double& lower, double& upper);

/// True when the angle lies in the range from lower up to upper (inclusive,
/// to within 1e-9 degrees), both read as NormalizeAngleRange leaves them;
/// un-normalised bounds are normalised first. Not-a-number is in no range.
VELKOR_API bool IsAngleInRange(double angle, double lower, double upper);

}  // namespace Miravel
