#include "AngleUtilities.h"

#include <cmath>

namespace Miravel {

const CPoint3d CPoint3d::zero{0.0, 0.0, 0.0};

double Torsion(const CPoint3d& p1, const CPoint3d& p2, const CPoint3d& p3, const CPoint3d& p4) {
    const CPoint3d b1 = p2 - p1;
    const CPoint3d b2 = p3 - p2;
    const CPoint3d b3 = p4 - p3;
    const CPoint3d n1 = b1.Cross(b2, false);
    const CPoint3d n2 = b2.Cross(b3, false);
    const double y = b2.Length() * b1.Dot(n2);
    const double x = n1.Dot(n2);
    const double angle = std::atan2(y, x) * (180.0 / M_PI);
    return NormalizeAngle(angle);
}

double NormalizeAngle(double angle) {
    double r = std::fmod(angle, 360.0);
    if (r > 180.0) {
        r -= 360.0;
    } else if (r <= -180.0) {
        r += 360.0;
    }
    return r;
}

bool NormalizeAngleRange(double& lower, double& upper) {
    const double span = upper - lower;
    lower = NormalizeAngle(lower);
    if (span >= 360.0) {
        upper = lower + 360.0;
        return true;
    }
    double s = std::fmod(span, 360.0);
    if (s < 0.0) s += 360.0;
    upper = lower + s;
    return false;
}

bool IsAngleInRange(double angle, double lower, double upper) {
    if (NormalizeAngleRange(lower, upper)) return !std::isnan(angle);
    double offset = std::fmod(angle - lower, 360.0);
    if (offset < 0.0) offset += 360.0;
    return lower + offset <= upper;
}

}  // namespace Miravel
