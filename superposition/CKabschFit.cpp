#include "CKabschFit.h"

#include <cmath>
#include <string>

#include "CException.h"
#include "EigenSolver.h"

namespace Velkor {

using Miravel::CMatrix3x3;
using Miravel::ConformerAtom;
using Miravel::ConformerStructure;
using Miravel::CPoint3d;

namespace {

// Components of the second image vector up to this size are rounding noise.
constexpr double kImageNoise = 1e-7;

// The accumulation centred on the centroids.
struct CentredFit {
    CMatrix3x3 correlation;  // R = sum of (r - cr)(m - cm)^T over aligned pairs
    double halfSum = 0.0;    // E0
    CPoint3d referenceCentroid;
    CPoint3d movingCentroid;
};

// The eigen solver's tolerances are absolute. It solves for R scaled by a
// power of two (exactly) so that its largest element lies in [2^20, 2^21):
// there they sit far below the rounding of the eigenvalues, so small or close
// eigenvalues are not taken for zero or equal, and the fit does not depend on
// the size of the point set or the unit of length. Returns the exponent.
int SolverScaleExponent(const CMatrix3x3& r) {
    double largest = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) largest = std::fmax(largest, std::fabs(r(i, j)));
    }
    if (!(largest > 0.0) || !std::isfinite(largest)) return 0;
    int exponent = 0;
    std::frexp(largest, &exponent);  // largest = f * 2^exponent, f in [0.5, 1)
    return 21 - exponent;
}

CMatrix3x3 Scaled(const CMatrix3x3& m, int exponent) {
    CMatrix3x3 s;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) s(i, j) = std::ldexp(m(i, j), exponent);
    }
    return s;
}

double Rms(double residualHalfSum, int n) {
    return std::sqrt(2.0 * std::fabs(residualHalfSum) / n);
}

Properties::CException NoComparedAtoms() {
    return {"No atoms are compared: the fit needs at least one atom of the reference.", 0};
}

const ConformerAtom& Counterpart(const ConformerStructure& structure, const ConformerAtom& atom) {
    const ConformerAtom* found = structure.GetAtom(atom.Id());
    if (found == nullptr) {
        throw Properties::CException(
            "Atom " + std::to_string(atom.Id()) + " of the reference is not in the structure.", 0);
    }
    return *found;
}

}  // namespace

CKabschFit::CKabschFit() = default;
CKabschFit::CKabschFit(const CKabschFit&) = default;
CKabschFit& CKabschFit::operator=(const CKabschFit&) = default;
CKabschFit::~CKabschFit() = default;

void CKabschFit::ResetCalculation() {
    covariance.SetNull();
    movingSum = CPoint3d::zero;
    referenceSum = CPoint3d::zero;
    count = 0;
    nonLinear = true;
    sumSquares = 0.0;
    alignedCount = 0;
    referenceOrigin = CPoint3d::zero;
    movingOrigin = CPoint3d::zero;
}

CKabschFit& CKabschFit::operator+=(const CKabschFit& other) {
    CMatrix3x3 addCovariance = other.covariance;
    CPoint3d addReference = other.referenceSum;
    CPoint3d addMoving = other.movingSum;
    double addSquares = other.sumSquares;
    if (other.alignedCount > 0) {
        if (alignedCount == 0) {
            referenceOrigin = other.referenceOrigin;
            movingOrigin = other.movingOrigin;
        } else {
            // Re-express the other fit's sums relative to this fit's origins.
            const CPoint3d dr = other.referenceOrigin - referenceOrigin;
            const CPoint3d dm = other.movingOrigin - movingOrigin;
            const double k = other.alignedCount;
            addCovariance += Miravel::InnerProduct(dr, other.movingSum) +
                             Miravel::InnerProduct(other.referenceSum, dm) +
                             Miravel::InnerProduct(dr, dm) * k;
            addSquares += 2.0 * (dr.Dot(other.referenceSum) + dm.Dot(other.movingSum)) +
                          k * (dr.SumSquares() + dm.SumSquares());
            addReference += dr * k;
            addMoving += dm * k;
        }
    }
    covariance += addCovariance;
    referenceSum += addReference;
    movingSum += addMoving;
    sumSquares += addSquares;
    count += other.count;
    alignedCount += other.alignedCount;
    return *this;
}

namespace {

// Centroids over all n pairs (fixed pairs count with no point), R and E0.
// With fixed pairs the result depends on the origin of the coordinates; the
// terms that carry the origins vanish when every pair is aligned.
CentredFit Centre(const CMatrix3x3& covariance, const CPoint3d& referenceSum,
                  const CPoint3d& movingSum, double sumSquares, const CPoint3d& referenceOrigin,
                  const CPoint3d& movingOrigin, int n, int aligned) {
    CentredFit c;
    const double share = static_cast<double>(aligned) / n;
    c.referenceCentroid = referenceOrigin * share + referenceSum / n;
    c.movingCentroid = movingOrigin * share + movingSum / n;
    c.correlation = covariance - Miravel::InnerProduct(referenceSum, movingSum) * (1.0 / n);
    double squares = sumSquares - (referenceSum.SumSquares() + movingSum.SumSquares()) / n;
    if (aligned < n) {
        const double fixedShare = static_cast<double>(n - aligned) / n;
        c.correlation += (Miravel::InnerProduct(referenceOrigin, movingSum) +
                          Miravel::InnerProduct(referenceSum, movingOrigin) +
                          Miravel::InnerProduct(referenceOrigin, movingOrigin) * aligned) *
                         fixedShare;
        squares += fixedShare * (2.0 * (referenceOrigin.Dot(referenceSum) + movingOrigin.Dot(movingSum)) +
                                 aligned * (referenceOrigin.SumSquares() + movingOrigin.SumSquares()));
    }
    c.halfSum = 0.5 * squares;
    return c;
}

}  // namespace

void CKabschFit::Calculate(double& rms) {
    // The RMS of the best rotation, measured on that rotation: a sum of
    // square roots of the eigenvalues would carry their rounding (about the
    // square root of it for small eigenvalues) into the result.
    CMatrix3x3 rotation;
    CPoint3d translation;
    Calculate(rms, rotation, translation);
}

void CKabschFit::Calculate(double& rms, CMatrix3x3& rotation, CPoint3d& translation) {
    nonLinear = count > 1;
    rotation.SetIdentity();
    if (count == 0) {
        translation = CPoint3d::zero;
        return;
    }
    const CentredFit c = Centre(covariance, referenceSum, movingSum, sumSquares, referenceOrigin,
                                movingOrigin, count, alignedCount);
    translation = c.referenceCentroid - c.movingCentroid;
    if (count == 1) return;

    const int exponent = SolverScaleExponent(c.correlation);
    const CMatrix3x3 r = Scaled(c.correlation, exponent);
    CMatrix3x3 v;
    CPoint3d values;
    SolveEigenSystem(r.Transpose() * r, &v, &values);

    // Rows of n: the images b_k of the eigenvectors under R, made orthonormal.
    CMatrix3x3 n;
    if (!(values.x > 0.0)) {
        n.SetIdentity();
    } else {
        CPoint3d b0 = r * v.Row(0);
        b0.Normalize();
        n.SetRow(0, b0);
        CPoint3d b1 = r * v.Row(1);
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(b1[k]) <= kImageNoise) b1[k] = 0.0;
        }
        if (b1 != CPoint3d::zero) {
            // Zeroing noise (or rounded eigenvectors) can tilt b1 off the
            // perpendicular of b0; the rotation must stay orthonormal.
            const double length2 = b1.SumSquares();
            b1 -= b0 * b0.Dot(b1);
            if (b1.SumSquares() <= 1e-12 * length2) b1 = CPoint3d::zero;
        }
        if (b1 == CPoint3d::zero) {
            CompletePerpendicular(&n);
            b1 = n.Row(1);
        }
        b1.Normalize();
        n.SetRow(1, b1);
        n.SetRow(2, b0.Cross(b1, true));
    }
    rotation = n.Transpose() * v;
    translation = c.referenceCentroid * rotation - c.movingCentroid;

    // The residual of the rotation returned: E0 - sum_ij U_ij R_ij. For exact
    // eigenvectors this is E0 - sqrt(l0) - sqrt(l1) -+ sqrt(l2); unlike that
    // sum it stays the RMS this transform achieves when eigenvalues are
    // rounded or reported as zero.
    double overlap = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) overlap += rotation(i, j) * c.correlation(i, j);
    }
    rms = Rms(c.halfSum - overlap, count);
}

void CKabschFit::Align(const ConformerStructure& structure, double& rms, CMatrix3x3& rotation,
                       CPoint3d& translation) {
    if (comparedAtoms.empty()) throw NoComparedAtoms();
    ResetCalculation();
    for (const ConformerAtom* atom : comparedAtoms) {
        SumAtomAlign(atom->Coord(), Counterpart(structure, *atom).Coord());
    }
    Calculate(rms, rotation, translation);
}

double CKabschFit::CalculateDifference(const ConformerStructure& structure) {
    if (comparedAtoms.empty()) throw NoComparedAtoms();
    ResetCalculation();
    for (const ConformerAtom* atom : comparedAtoms) {
        SumAtomFixed(atom->Coord(), Counterpart(structure, *atom).Coord());
    }
    return std::sqrt(sumSquares / count);
}

}  // namespace Velkor
