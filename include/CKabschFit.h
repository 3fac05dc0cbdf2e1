// Least-squares superposition by the method of Kabsch, with an accumulator
// interface for callers that add point pairs themselves.
#pragma once

#include "CMatrix3x3.h"
#include "CPoint3d.h"
#include "IAlign.h"
#include "VelkorExport.h"

namespace Velkor {

// In every pair, r is the point of the fixed (reference) side and m the point
// of the side to be moved. The transform returned maps a moving point x to
// rotation * (x + translation).
class VELKOR_API CKabschFit : public Miravel::IAlign {
public:
    CKabschFit();
    CKabschFit(const CKabschFit&);
    CKabschFit& operator=(const CKabschFit&);
    ~CKabschFit() override;

    // Accumulation.
    void ResetCalculation();
    void SumAtomAlign(const Miravel::CPoint3d& r, const Miravel::CPoint3d& m);
    void SumAtomFixed(const Miravel::CPoint3d& r, const Miravel::CPoint3d& m);
    // Adds the other fit's sums and count; keeps this fit's NonLinear flag.
    CKabschFit& operator+=(const CKabschFit& other);

    // Solve; the accumulation is left as it is. The first form gives the RMS
    // after the best superposition; the second also the proper rotation and
    // the translation, and the RMS that this transform achieves. With fewer
    // than two pairs rms keeps the caller's value (the rotation is the
    // identity and the translation maps the one pair, or is zero).
    void Calculate(double& rms);
    void Calculate(double& rms, Miravel::CMatrix3x3& rotation, Miravel::CPoint3d& translation);
    bool NonLinear() const { return nonLinear; }

    // IAlign: fit of the structure onto the reference (the structure is not
    // moved), and the RMS deviation without superposition. Both throw
    // Properties::CException when no atoms are compared.
    void Align(const Miravel::ConformerStructure& structure, double& rms,
               Miravel::CMatrix3x3& rotation, Miravel::CPoint3d& translation) override;
    double CalculateDifference(const Miravel::ConformerStructure& structure) override;

private:
    // Pairs are summed relative to the first aligned pair (referenceOrigin,
    // movingOrigin), so that the centring in Calculate does not cancel
    // digits for coordinates far from the origin.
    Miravel::CMatrix3x3 covariance;   // sum of (r - ro)(m - mo)^T
    Miravel::CPoint3d movingSum;      // sum of (m - mo)
    Miravel::CPoint3d referenceSum;   // sum of (r - ro)
    int count = 0;                    // aligned and fixed pairs
    double sumSquares = 0.0;          // |r - ro|^2 + |m - mo|^2 aligned, |r - m|^2 fixed
    bool nonLinear = true;
    int alignedCount = 0;
    Miravel::CPoint3d referenceOrigin;
    Miravel::CPoint3d movingOrigin;
};

inline void CKabschFit::SumAtomAlign(const Miravel::CPoint3d& r, const Miravel::CPoint3d& m) {
    if (alignedCount == 0) {
        referenceOrigin = r;
        movingOrigin = m;
    }
    const double rx = r.x - referenceOrigin.x, ry = r.y - referenceOrigin.y, rz = r.z - referenceOrigin.z;
    const double mx = m.x - movingOrigin.x, my = m.y - movingOrigin.y, mz = m.z - movingOrigin.z;
    ++count;
    ++alignedCount;
    referenceSum.x += rx;
    referenceSum.y += ry;
    referenceSum.z += rz;
    movingSum.x += mx;
    movingSum.y += my;
    movingSum.z += mz;
    covariance(0, 0) += rx * mx;
    covariance(0, 1) += rx * my;
    covariance(0, 2) += rx * mz;
    covariance(1, 0) += ry * mx;
    covariance(1, 1) += ry * my;
    covariance(1, 2) += ry * mz;
    covariance(2, 0) += rz * mx;
    covariance(2, 1) += rz * my;
    covariance(2, 2) += rz * mz;
    sumSquares += (rx * rx + ry * ry + rz * rz) + (mx * mx + my * my + mz * mz);
}

inline void CKabschFit::SumAtomFixed(const Miravel::CPoint3d& r, const Miravel::CPoint3d& m) {
    ++count;
    sumSquares += r.Distance2(m);
}

}  // namespace Velkor
