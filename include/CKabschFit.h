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

    // Solve. Both forms centre the accumulation in place: reset before
    // calculating again.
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
    Miravel::CMatrix3x3 covariance;
    Miravel::CPoint3d movingSum;
    Miravel::CPoint3d referenceSum;
    int count = 0;
    double sumSquares = 0.0;
    bool nonLinear = true;
};

}  // namespace Velkor
