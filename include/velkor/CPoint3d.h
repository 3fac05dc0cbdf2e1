// A point or vector in three dimensions.
#pragma once

#include <cmath>

#include <velkor/VelkorExport.h>

namespace Miravel {

class CMatrix3x3;

/// A point or vector in three dimensions, in the coordinate unit of its
/// structure (Ångström for ordinary coordinates).
class VELKOR_API CPoint3d {
public:
    /// The components.
    ///@{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    ///@}

    /// The origin (0, 0, 0).
    static const CPoint3d zero;

    /// The origin.
    constexpr CPoint3d() = default;
    /// The point (x_, y_, z_).
    constexpr CPoint3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    /// Component by index: 0 is x, 1 is y, any other index z.
    ///@{
    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    ///@}

    /// Component-wise arithmetic with a vector, and scaling by a number.
    ///@{
    CPoint3d& operator+=(const CPoint3d& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    CPoint3d& operator-=(const CPoint3d& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    CPoint3d& operator*=(double f) {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
    CPoint3d& operator/=(double f) {
        x /= f;
        y /= f;
        z /= f;
        return *this;
    }

    CPoint3d operator+(const CPoint3d& b) const { return {x + b.x, y + b.y, z + b.z}; }
    CPoint3d operator-(const CPoint3d& b) const { return {x - b.x, y - b.y, z - b.z}; }
    CPoint3d operator-() const { return {-x, -y, -z}; }
    CPoint3d operator*(double f) const { return {x * f, y * f, z * f}; }
    CPoint3d operator/(double f) const { return {x / f, y / f, z / f}; }
    ///@}
    /// Row vector times matrix: component j = sum_i p_i * M(i, j).
    CPoint3d operator*(const CMatrix3x3& m) const;

    /// Exact comparison of all three components.
    ///@{
    bool operator==(const CPoint3d& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const CPoint3d& b) const { return !(*this == b); }
    ///@}

    /// The scalar product.
    double Dot(const CPoint3d& b) const { return x * b.x + y * b.y + z * b.z; }
    /// this x b; with normalize true the result is scaled to unit length
    /// (a zero result stays zero).
    CPoint3d Cross(const CPoint3d& b, bool normalize) const {
        CPoint3d c{y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x};
        if (normalize) c.Normalize();
        return c;
    }
    /// The squared length x² + y² + z².
    ///@{
    double SumSquares() const { return x * x + y * y + z * z; }
    double Length2() const { return SumSquares(); }
    ///@}
    /// The length.
    double Length() const { return std::sqrt(SumSquares()); }
    /// Divides by the length in place; a zero vector is left unchanged.
    void Normalize() {
        const double l = Length();
        if (l > 0.0) *this /= l;
    }
    /// The squared distance to b.
    double Distance2(const CPoint3d& b) const {
        const double dx = x - b.x, dy = y - b.y, dz = z - b.z;
        return dx * dx + dy * dy + dz * dz;
    }
    /// The distance to b.
    double Distance(const CPoint3d& b) const { return std::sqrt(Distance2(b)); }
};

/// Scaling with the number first: f * p equals p * f.
inline CPoint3d operator*(double f, const CPoint3d& p) { return p * f; }

}  // namespace Miravel
