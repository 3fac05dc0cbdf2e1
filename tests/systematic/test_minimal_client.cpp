// A host that only collects conformers derives from CConformerClient and
// writes two callbacks; the defaults leave every search's results alone.
#include <gtest/gtest.h>

#include <vector>

#include "SystematicFixtures.h"
#include <velkor/AngleUtilities.h>
#include <velkor/CConformerClient.h>
#include <velkor/CSearchSystematic.h>

using Miravel::ConformerStructure;
using Velkor::CSearchSystematic;

namespace {

class Collector : public Miravel::CConformerClient {
public:
    double CalculateEnergy(const ConformerStructure&) override { return 0.0; }
    void AddConformer(const ConformerStructure& structure, const ConformerStructure**, const double*, int) override {
        std::vector<double> angles;
        for (const Miravel::ConformerTorsion& torsion : structure.Torsions())
            angles.push_back(torsion.CurrentTorsion());
        conformers.push_back(angles);
    }

    std::vector<std::vector<double>> conformers;
};

std::vector<std::vector<double>> Collect(int perturbFrom) {
    CSearchSystematic search;
    Collector collector;
    search.SetClient(&collector);
    search.GetProperties()->SetEnum(CSearchSystematic::PropPerturb, perturbFrom);
    search.SetReferenceStructure(VelkorTest::SteppedAlkane(5, {120.0, 60.0}));
    search.Search();
    return collector.conformers;
}

TEST(MinimalClient, CollectsEveryCombinationWithTheDefaultCallbacks) {
    const std::vector<std::vector<double>> fromReference = Collect(CSearchSystematic::PerturbReference);
    ASSERT_EQ(fromReference.size(), 18u);  // 3 x 6 grid values, nothing screened
    for (std::size_t k = 1; k < fromReference.size(); ++k) EXPECT_NE(fromReference[k], fromReference[k - 1]);
    // The default OptimizeStructure moves no atom: building on the
    // "optimized" conformer gives the same conformers.
    const std::vector<std::vector<double>> fromOptimized = Collect(CSearchSystematic::PerturbOptimizedConformer);
    ASSERT_EQ(fromOptimized.size(), fromReference.size());
    for (std::size_t k = 0; k < fromReference.size(); ++k) {
        ASSERT_EQ(fromOptimized[k].size(), 2u);
        for (std::size_t t = 0; t < 2; ++t) {
            EXPECT_NEAR(Miravel::NormalizeAngle(fromOptimized[k][t] - fromReference[k][t]), 0.0, 1e-9) << k;
        }
    }
}

}  // namespace
