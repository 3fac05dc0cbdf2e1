#include <velkor/AngleUtilities.h>

#include <cmath>

namespace Miravel {

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;
constexpr double kAngleTolerance = 1e-9;

}  // namespace

const CPoint3d CPoint3d::zero{0.0, 0.0, 0.0};

double Torsion(const CPoint3d& p1, const CPoint3d& p2, const CPoint3d& p3, const CPoint3d& p4) {
    const CPoint3d b1 = p2 - p1;
    const CPoint3d b2 = p3 - p2;
    const CPoint3d b3 = p4 - p3;
    const CPoint3d n1 = b1.Cross(b2, false);
    const CPoint3d n2 = b2.Cross(b3, false);
    const double y = b2.Length() * b1.Dot(n2);
    const double x = n1.Dot(n2);
    const double angle = std::atan2(y, x) * kDegreesPerRadian;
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
    if (std::isnan(angle)) return false;
    const double span = upper - lower;
    if (span >= 360.0) return true;
    // Both offsets from the same lower bound, so that an angle equal to a
    // bound compares equal to it; the tolerance absorbs the rounding of a
    // bound that was normalised elsewhere.
    double width = std::fmod(span, 360.0);
    if (width < 0.0) width += 360.0;
    double offset = std::fmod(angle - lower, 360.0);
    if (offset < 0.0) offset += 360.0;
    return offset <= width + kAngleTolerance || offset >= 360.0 - kAngleTolerance;
}

}  // namespace Miravel
