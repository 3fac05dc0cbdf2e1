#include <velkor/CKabschFit.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "ConformerIndexes.h"
#include "EigenSolver.h"
#include <velkor/CException.h>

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
// the size of the point set or the unit of length.
// The factor 2^k (exact) that brings the largest element into that range.
double SolverScale(const CMatrix3x3& r) {
    double largest = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double size = std::fabs(r(i, j));
            if (size > largest) largest = size;
        }
    }
    if (!(largest > 0.0) || !std::isfinite(largest)) return 1.0;
    // largest = f * 2^exponent with f in [0.5, 1): read from the bits of a
    // normal number, from frexp for a subnormal one.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &largest, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    int exponent = biased - 1022;
    if (biased == 0) std::frexp(largest, &exponent);
    int k = 21 - exponent;
    k = k > 1000 ? 1000 : (k < -1000 ? -1000 : k);
    // 2^k, a normal number, built from its bits.
    const std::uint64_t scaleBits = static_cast<std::uint64_t>(k + 1023) << 52;
    double scale = 0.0;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    return scale;
}

double Rms(double residualHalfSum, int n) { return std::sqrt(2.0 * std::fabs(residualHalfSum) / n); }

// Squares of coordinates beyond about 1e154 overflow: the sums, and with
// them the RMS, are then no numbers at all.
double FiniteRms(double rms) {
    if (!std::isfinite(rms)) {
        throw Properties::CException(
            "The RMS deviation is not a finite number: the coordinates are too large (or not finite).", 0);
    }
    return rms;
}

Properties::CException NoComparedAtoms() {
    return {"No atoms are compared: the fit needs at least one atom of the reference.", 0};
}

const ConformerAtom& Counterpart(const ConformerStructure& structure, const ConformerAtom& atom) {
    const ConformerAtom* found = Miravel::ConformerIndexAccess::FindAtom(structure, atom.Id());
    if (found == nullptr) {
        throw Properties::CException("Atom " + std::to_string(atom.Id()) + " of the reference is not in the structure.",
                                     0);
    }
    return *found;
}

}  // namespace

CKabschFit::CKabschFit() = default;
CKabschFit::CKabschFit(const CKabschFit&) = default;
CKabschFit& CKabschFit::operator=(const CKabschFit&) = default;
CKabschFit::~CKabschFit() = default;

void CKabschAccumulator::ResetCalculation() {
    sums = KabschDetail::PairSums();
    nonLinear = true;
}

CKabschAccumulator& CKabschAccumulator::operator+=(const CKabschAccumulator& other) {
    using KabschDetail::Both;
    using KabschDetail::Hi;
    using KabschDetail::Lo;
    KabschDetail::PairSums add = other.sums;
    if (add.aligned > 0 && sums.aligned == 0) {
        sums.originA = add.originA;
        sums.originB = add.originB;
        sums.originC = add.originC;
    } else if (add.aligned > 0) {
        // Re-express the other sums relative to this fit's origins.
        const KabschDetail::Lanes dA = add.originA - sums.originA;
        const KabschDetail::Lanes dB = add.originB - sums.originB;
        const KabschDetail::Lanes dC = add.originC - sums.originC;
        const KabschDetail::Lanes k = Both(add.aligned);
        const KabschDetail::PairSums& o = other.sums;
        add.crossX += dA * Both(Hi(o.sumB)) + o.sumA * Both(Hi(dB)) + k * dA * Both(Hi(dB));
        add.crossY += dA * Both(Lo(o.sumC)) + o.sumA * Both(Lo(dC)) + k * dA * Both(Lo(dC));
        add.crossZ += dA * Both(Hi(o.sumC)) + o.sumA * Both(Hi(dC)) + k * dA * Both(Hi(dC));
        add.crossR += Both(Lo(dB)) * o.sumC + Both(Lo(o.sumB)) * dC + k * Both(Lo(dB)) * dC;
        add.crossRX += Both(Lo(dB) * Hi(o.sumB) + Lo(o.sumB) * Hi(dB) + add.aligned * Lo(dB) * Hi(dB));
        add.squares += Both(2.0) * (dA * o.sumA + dB * o.sumB + dC * o.sumC) + k * (dA * dA + dB * dB + dC * dC);
        add.sumA += k * dA;
        add.sumB += k * dB;
        add.sumC += k * dC;
    }
    sums.sumA += add.sumA;
    sums.sumB += add.sumB;
    sums.sumC += add.sumC;
    sums.crossX += add.crossX;
    sums.crossY += add.crossY;
    sums.crossZ += add.crossZ;
    sums.crossR += add.crossR;
    sums.crossRX += add.crossRX;
    sums.squares += add.squares;
    sums.count += add.count;
    sums.aligned += add.aligned;
    return *this;
}

namespace {

// Centroids over all n pairs (fixed pairs count with no point), R and E0.
// With fixed pairs the result depends on the origin of the coordinates; the
// terms that carry the origins vanish when every pair is aligned.
CentredFit Centre(const KabschDetail::PairSums& s) {
    using KabschDetail::Hi;
    using KabschDetail::Lo;
    const CMatrix3x3 covariance(Lo(s.crossX), Lo(s.crossY), Lo(s.crossZ), Hi(s.crossX), Hi(s.crossY), Hi(s.crossZ),
                                Lo(s.crossRX), Lo(s.crossR), Hi(s.crossR));
    const CPoint3d referenceSum(Lo(s.sumA), Hi(s.sumA), Lo(s.sumB));
    const CPoint3d movingSum(Hi(s.sumB), Lo(s.sumC), Hi(s.sumC));
    const CPoint3d referenceOrigin(Lo(s.originA), Hi(s.originA), Lo(s.originB));
    const CPoint3d movingOrigin(Hi(s.originB), Lo(s.originC), Hi(s.originC));
    const int n = s.count, aligned = s.aligned;

    CentredFit c;
    const double inverse = 1.0 / n;
    const double share = aligned * inverse;
    c.referenceCentroid = referenceOrigin * share + referenceSum * inverse;
    c.movingCentroid = movingOrigin * share + movingSum * inverse;
    c.correlation = covariance - Miravel::InnerProduct(referenceSum, movingSum) * inverse;
    double squares = (Lo(s.squares) + Hi(s.squares)) - (referenceSum.SumSquares() + movingSum.SumSquares()) * inverse;
    if (aligned < n) {
        const double fixedShare = (n - aligned) * inverse;
        c.correlation +=
            (Miravel::InnerProduct(referenceOrigin, movingSum) + Miravel::InnerProduct(referenceSum, movingOrigin) +
             Miravel::InnerProduct(referenceOrigin, movingOrigin) * aligned) *
            fixedShare;
        squares += fixedShare * (2.0 * (referenceOrigin.Dot(referenceSum) + movingOrigin.Dot(movingSum)) +
                                 aligned * (referenceOrigin.SumSquares() + movingOrigin.SumSquares()));
    }
    c.halfSum = 0.5 * squares;
    return c;
}

}  // namespace

void CKabschAccumulator::Calculate(double& rms) {
    // The RMS of the best rotation, measured on that rotation: a sum of
    // square roots of the eigenvalues would carry their rounding (about the
    // square root of it for small eigenvalues) into the result.
    CMatrix3x3 rotation;
    CPoint3d translation;
    Calculate(rms, rotation, translation);
}

void CKabschAccumulator::Calculate(double& rms, CMatrix3x3& rotation, CPoint3d& translation) {
    const int count = sums.count;
    nonLinear = count > 1;
    rotation.SetIdentity();
    if (count == 0) {
        translation = CPoint3d::zero;
        return;
    }
    const CentredFit c = Centre(sums);
    translation = c.referenceCentroid - c.movingCentroid;
    if (count == 1) return;

    const CMatrix3x3 r = c.correlation * SolverScale(c.correlation);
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
    rms = FiniteRms(Rms(c.halfSum - overlap, count));
}

void CKabschFit::Align(const ConformerStructure& structure, double& rms, CMatrix3x3& rotation, CPoint3d& translation) {
    if (comparedAtoms.empty()) throw NoComparedAtoms();
    ResetCalculation();
    KabschDetail::PairSums local;  // stays in registers while summing
    for (const ConformerAtom* atom : comparedAtoms) {
        local.AddAligned(atom->Coord(), Counterpart(structure, *atom).Coord());
    }
    accumulator.Sums() = local;
    Calculate(rms, rotation, translation);
}

double CKabschFit::CalculateDifference(const ConformerStructure& structure) {
    if (comparedAtoms.empty()) throw NoComparedAtoms();
    ResetCalculation();
    for (const ConformerAtom* atom : comparedAtoms) {
        SumAtomFixed(atom->Coord(), Counterpart(structure, *atom).Coord());
    }
    const KabschDetail::PairSums& sums = accumulator.Sums();
    return FiniteRms(std::sqrt((KabschDetail::Lo(sums.squares) + KabschDetail::Hi(sums.squares)) / sums.count));
}

}  // namespace Velkor
