// Aligning once the analysis is kept allocates nothing: every allocation of
// this test program is counted.
#include <gtest/gtest.h>

#include <vector>

#include "BruteForce.h"
#include "CountingAllocator.h"
#include <velkor/CAlignRmsSymmetry.h>

using namespace Velkor;
using namespace symmetry_fixtures;

namespace {

TEST(AlignRmsSymmetryAllocations, NoneOnceTheAnalysisIsKept) {
    struct Case {
        const MoleculeData& (*molecule)();
        bool factor;
        bool heavyOnly;
    };
    // Propofol appears only factored: compared whole without factoring, it has more mappings than
    // the default cap allows.
    const std::vector<Case> cases = {{Toluene, false, false},
                                     {Toluene, true, false},
                                     {Propofol, true, false},
                                     {Propofol, true, true},
                                     {Isobutane, false, true}};
    Lcg rng(8);
    for (const Case& c : cases) {
        const MoleculeData& ref = c.molecule();
        SCOPED_TRACE(std::string(ref.name) + (c.factor ? ", factored" : "") + (c.heavyOnly ? ", heavy" : ""));
        // Automorphisms tries images in ascending order, so the first result is the identity and
        // back() a real renumbering. Building the probe here keeps its allocations out of the
        // count.
        const Miravel::ConformerStructure probe = Build(Perturbed(ref, Automorphisms(ref).back(), 0.3, rng));
        CAlignRmsSymmetry align;
        align.SetFactorTerminalAtoms(c.factor);
        align.SetReference(Build(ref));
        if (c.heavyOnly) {
            std::vector<int> heavy;
            for (std::size_t k = 0; k < ref.atoms.size(); ++k) {
                // CompareAtoms takes atom ids, so each list position goes through FixtureId.
                if (ref.atoms[k].element > 1) heavy.push_back(FixtureId(static_cast<int>(k)));
            }
            align.CompareAtoms(heavy);
        }
        double rms = 0.0;
        Miravel::CMatrix3x3 rotation;
        Miravel::CPoint3d translation;
        align.Align(probe, rms, rotation, translation);  // analyses and grows the storage
        // Read after the first Align, so the set-up it does is not counted.
        const long long before = VelkorTest::Allocations();
        for (int round = 0; round < 3; ++round) {
            align.Align(probe, rms, rotation, translation);
            // CalculateDifference has not run before the count was taken, so even its first call
            // must manage with what Align already set up.
            rms += align.CalculateDifference(probe);
        }
        EXPECT_EQ(VelkorTest::Allocations(), before);
        // Another compared set is set up again.
        align.CompareAllAtoms();
        // The other cases never narrowed the compared set, so only here does CompareAllAtoms
        // change it. The growth expected below also shows that the counter sees allocations made
        // during Align, which gives the equality above its meaning.
        if (c.heavyOnly) {
            align.Align(probe, rms, rotation, translation);
            EXPECT_GT(VelkorTest::Allocations(), before);
        }
    }
}

}  // namespace
