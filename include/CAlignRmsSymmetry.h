// Superposition with the lowest RMS deviation over the topological symmetry
// of the reference: equivalent atoms may be matched to each other.
#pragma once

#include <memory>

#include "ConformerAccess.h"
#include "IAlign.h"
#include "VelkorExport.h"

namespace Velkor {

struct TOPSYM_RMS_DATA;
struct TOPSYM_RMS_HANDLE;

class VELKOR_API CAlignRmsSymmetry : public Miravel::IAlign {
public:
    CAlignRmsSymmetry();
    CAlignRmsSymmetry(const CAlignRmsSymmetry&);
    CAlignRmsSymmetry& operator=(const CAlignRmsSymmetry&);
    ~CAlignRmsSymmetry() override;

    void Tolerance(double value) { tolerance = value; }
    double Tolerance() const { return tolerance; }

    void SetReference(const Miravel::ConformerStructure& structure) override;
    void Align(const Miravel::ConformerStructure& structure, double& rms, Miravel::CMatrix3x3& rotation,
               Miravel::CPoint3d& translation) override;
    // Always throws: this alignment has no RMS without superposition.
    double CalculateDifference(const Miravel::ConformerStructure& structure) override;

protected:
    TOPSYM_RMS_DATA Start(const Miravel::ConformerStructure& structure);

    // The analysed view of the kept reference.
    Miravel::ConformerAccess referenceAccess;

private:
    double tolerance = 1000000.0;
    // The analysis of the reference, kept between alignments; dropped when
    // the reference changes.
    std::unique_ptr<TOPSYM_RMS_HANDLE> keptHandle;
};

}  // namespace Velkor
