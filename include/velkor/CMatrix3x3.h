// A 3x3 matrix of doubles; element (i, j) is row i, column j.
#pragma once

#include <velkor/CPoint3d.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

/// A 3 x 3 matrix of doubles, indexed (row, column) from 0. Rotations of
/// the superpositions are such matrices.
class VELKOR_API CMatrix3x3 {
public:
    /// The zero matrix.
    CMatrix3x3() : m{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}} {}
    /// The matrix with these elements, given row by row (aij: row i, column j).
    CMatrix3x3(double a00, double a01, double a02, double a10, double a11, double a12, double a20, double a21,
               double a22)
        : m{{a00, a01, a02}, {a10, a11, a12}, {a20, a21, a22}} {}

    /// The identity matrix.
    static CMatrix3x3 Identity() {
        CMatrix3x3 r;
        r.SetIdentity();
        return r;
    }

    /// Element at row i, column j; both in 0..2, unchecked.
    ///@{
    double& operator()(int i, int j) { return m[i][j]; }
    double operator()(int i, int j) const { return m[i][j]; }
    ///@}

    /// Row i (0..2) as a vector, and its replacement.
    ///@{
    CPoint3d Row(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
    void SetRow(int i, const CPoint3d& p) {
        m[i][0] = p.x;
        m[i][1] = p.y;
        m[i][2] = p.z;
    }
    ///@}
    /// Column j (0..2) as a vector.
    CPoint3d Column(int j) const { return {m[0][j], m[1][j], m[2][j]}; }
    /// Sets every element to zero.
    void SetNull() {
        for (auto& row : m) row[0] = row[1] = row[2] = 0.0;
    }
    /// Makes this the identity matrix.
    void SetIdentity() {
        SetNull();
        m[0][0] = m[1][1] = m[2][2] = 1.0;
    }

    /// Element-wise sums and differences, and scaling by a number.
    ///@{
    CMatrix3x3& operator+=(const CMatrix3x3& b) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] += b.m[i][j];
        return *this;
    }
    CMatrix3x3& operator-=(const CMatrix3x3& b) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] -= b.m[i][j];
        return *this;
    }
    CMatrix3x3& operator*=(double f) {
        for (auto& row : m) {
            row[0] *= f;
            row[1] *= f;
            row[2] *= f;
        }
        return *this;
    }
    ///@}

    /// The transposed matrix.
    CMatrix3x3 Transpose() const {
        return {m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2]};
    }
    /// The determinant (+1 for a proper rotation).
    double Determinant() const {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }

    /// M * p with p a column vector.
    CPoint3d operator*(const CPoint3d& p) const {
        return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z, m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z,
                m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z};
    }
    /// The matrix product this * b.
    CMatrix3x3 operator*(const CMatrix3x3& b) const {
        CMatrix3x3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
        return r;
    }
    /// The element-wise scaled, summed and subtracted matrices.
    ///@{
    CMatrix3x3 operator*(double f) const {
        CMatrix3x3 r(*this);
        r *= f;
        return r;
    }
    CMatrix3x3 operator+(const CMatrix3x3& b) const {
        CMatrix3x3 r(*this);
        r += b;
        return r;
    }
    CMatrix3x3 operator-(const CMatrix3x3& b) const {
        CMatrix3x3 r(*this);
        r -= b;
        return r;
    }
    ///@}

private:
    double m[3][3];
};

/// The outer product a * b^T: element (i, j) = a_i * b_j.
inline CMatrix3x3 InnerProduct(const CPoint3d& a, const CPoint3d& b) {
    return {a.x * b.x, a.x * b.y, a.x * b.z, a.y * b.x, a.y * b.y, a.y * b.z, a.z * b.x, a.z * b.y, a.z * b.z};
}

inline CPoint3d CPoint3d::operator*(const CMatrix3x3& mat) const {
    return {x * mat(0, 0) + y * mat(1, 0) + z * mat(2, 0), x * mat(0, 1) + y * mat(1, 1) + z * mat(2, 1),
            x * mat(0, 2) + y * mat(1, 2) + z * mat(2, 2)};
}

}  // namespace Miravel
