// The systematic search's grids: how they coarsen when there are too many
// combinations, which steps ring torsions may take so that their rings
// still close, and the order in which the search visits them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <GraphMol/DistGeomHelpers/Embedder.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/RingInfo.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <gtest/gtest.h>

#include "EmbeddedMolecule.h"
#include "GridSlices.h"
#include "MoleculeConversion.h"
#include "SystematicStage.h"
#include "TorsionGrids.h"

namespace {

VelkorHost::SystematicModel Model(const RDKit::ROMol& molecule, const VelkorHost::GridSteps& steps) {
    return VelkorHost::ModelForSystematicSearch(molecule, VelkorHost::ToStructure(molecule), false, steps);
}

bool Varied(const VelkorHost::SystematicModel& model, int id) {
    return std::find(model.dependent.begin(), model.dependent.end(), id) == model.dependent.end();
}

// The sizes of the rings through a torsion's bond.
std::vector<unsigned int> RingSizes(const RDKit::ROMol& molecule, const Miravel::ConformerTorsion& torsion) {
    const RDKit::Bond* bond = molecule.getBondBetweenAtoms(static_cast<unsigned int>(torsion.Atom2() - 1),
                                                           static_cast<unsigned int>(torsion.Atom3() - 1));
    std::vector<unsigned int> sizes;
    for (const std::vector<int>& ring : molecule.getRingInfo()->bondRings()) {
        if (std::find(ring.begin(), ring.end(), static_cast<int>(bond->getIdx())) != ring.end()) {
            sizes.push_back(static_cast<unsigned int>(ring.size()));
        }
    }
    return sizes;
}

TEST(TorsionGrids, ASixMemberedRingMayCoarsenTo60AndAnyOtherRingTo30) {
    // Hydrindane with a chain: the shared bond lies in both rings.
    const auto molecule = Embedded("CCCC1CCC2CCCC2C1");
    const VelkorHost::SystematicModel model = Model(*molecule, {});
    ASSERT_FALSE(model.ringLimits.empty());
    for (const Miravel::ConformerTorsion& torsion : model.structure.Torsions()) {
        const std::vector<unsigned int> sizes = RingSizes(*molecule, torsion);
        if (sizes.empty()) {
            EXPECT_EQ(model.ringLimits.count(torsion.Id()), 0u);
            continue;
        }
        const bool onlySix = std::all_of(sizes.begin(), sizes.end(), [](unsigned int s) { return s == 6; });
        EXPECT_EQ(model.ringLimits.at(torsion.Id()), onlySix ? 60.0 : 30.0) << torsion.Id();
    }
}

TEST(TorsionGrids, CoarseningKeepsEveryRingOnAGridOnWhichItCloses) {
    struct Case {
        const char* smiles;
        double chainStep;
        double target;
    };
    const std::vector<Case> cases = {
        {"O=C(OC1CCCCC1)C1CCC2CCCCC2C1", 0.0, 2147483647.0 / 30.0},  // fused rings and a cyclohexane
        {"O=C(OC1CCCCC1)C1CCC2CCCCC2C1", 0.0, 10.0},                 // more than coarsening can give
        {"CCCCCC1CCCC1", 15.0, 1000.0},                              // cyclopentane: no step above 30
        {"CCCC1CCC2CCCC2C1", 20.0, 5000.0},
    };
    for (const Case& c : cases) {
        const auto molecule = Embedded(c.smiles);
        VelkorHost::SystematicModel model = Model(*molecule, {c.chainStep, 15.0});
        const bool reached = VelkorHost::CoarsenGrids(model.structure, model.dependent, model.ringLimits, c.target);
        const double count = VelkorHost::CombinationCount(model.structure, model.dependent);
        EXPECT_EQ(reached, count < c.target) << c.smiles;
        bool allAtLimit = true;
        for (const Miravel::ConformerTorsion& torsion : model.structure.Torsions()) {
            if (!Varied(model, torsion.Id())) {
                continue;
            }
            const auto ring = model.ringLimits.find(torsion.Id());
            const double limit = ring == model.ringLimits.end() ? 360.0 : ring->second;
            EXPECT_LE(torsion.StepTorsion(), limit) << c.smiles;
            // A step that does not divide the limit loses the limit's values:
            // a six-membered ring at 45 degrees has no chair.
            EXPECT_EQ(std::fmod(limit, torsion.StepTorsion()), 0.0) << c.smiles << " " << torsion.StepTorsion();
            allAtLimit = allAtLimit && torsion.StepTorsion() == limit;
        }
        // Giving up is only right when nothing can be coarsened any more.
        EXPECT_EQ(!reached, allAtLimit) << c.smiles;
    }
}

TEST(TorsionGrids, ChainsCoarsenBeforeRings) {
    // A heptyl chain on cyclohexane at 15 degrees: coarsening the chain to
    // 120 degrees is enough, so the ring keeps its 30-degree grid.
    const auto molecule = Embedded("CCCCCCCC1CCCCC1");
    VelkorHost::SystematicModel model = Model(*molecule, {15.0, 30.0});
    double rings = 1.0;
    int chains = 0;
    for (const Miravel::ConformerTorsion& torsion : model.structure.Torsions()) {
        if (Varied(model, torsion.Id())) {
            if (model.ringLimits.count(torsion.Id()) != 0) {
                rings *= 12.0;
            } else {
                ++chains;
            }
        }
    }
    ASSERT_GT(chains, 3);
    ASSERT_GT(rings, 1.0);
    const double target = rings * std::pow(3.0, chains) + 1.0;
    ASSERT_TRUE(VelkorHost::CoarsenGrids(model.structure, model.dependent, model.ringLimits, target));
    for (const Miravel::ConformerTorsion& torsion : model.structure.Torsions()) {
        if (Varied(model, torsion.Id())) {
            EXPECT_EQ(torsion.StepTorsion(), model.ringLimits.count(torsion.Id()) != 0 ? 30.0 : 120.0);
        }
    }
}

TEST(TorsionGrids, FusedAndBridgedRingsStartAtTheirInputShapeAndOtherRingsAtZero) {
    // Tropanol's piperidine and pyrrolidine share two bonds: together they
    // hold their torsions away from multiples of 30 degrees, so a grid
    // from 0 has no combination on which both close. The four rings of a
    // steroid, fused at one bond each, fare no better. Cyclohexane's grid
    // and a spiro compound's start at 0, where chairs and boats lie.
    struct Case {
        const char* smiles;
        bool fromInput;
    };
    for (const Case& c : {Case{"CN1C2CCC1CC(C2)O", true}, Case{"CC12CCC3C(CCC4CC(O)CCC34C)C1CCC2O", true},
                          Case{"CCC1CCCCC1", false}, Case{"OC1CCC2(CC1)CCCC2", false}}) {
        const auto molecule = Embedded(c.smiles);
        const VelkorHost::SystematicModel model = Model(*molecule, {});
        int rings = 0;
        for (const Miravel::ConformerTorsion& torsion : model.structure.Torsions()) {
            if (model.ringLimits.count(torsion.Id()) == 0) {
                continue;
            }
            ++rings;
            EXPECT_DOUBLE_EQ(torsion.MinTorsion(), c.fromInput ? torsion.CurrentTorsion() : 0.0) << c.smiles;
        }
        EXPECT_GT(rings, 0) << c.smiles;
    }
}

TEST(TorsionGrids, RingsTooManyTogetherAreHeldOneAtATimeFromTheMiddle) {
    // Five fused cyclohexanes: even at 60 degrees their shapes are too
    // many to count together. The middle rings, held most by their
    // neighbours, keep the input's shape first.
    const auto molecule = Embedded("C1CCC2C(C1)CCC1C2CCC2C1CCC1C2CCCC1");
    VelkorHost::SystematicModel model = Model(*molecule, {});
    const double target = 1.0e6;
    ASSERT_FALSE(VelkorHost::CoarsenGrids(model.structure, model.dependent, model.ringLimits, target));
    const Miravel::ConformerStructure before = model.structure;
    const int held = VelkorHost::HoldRings(model.structure, model.dependent, model.ringsToHold, target);
    ASSERT_GT(held, 0);
    EXPECT_LT(VelkorHost::CombinationCount(model.structure, model.dependent), target);
    std::set<int> heldIds;
    for (int k = 0; k < held; ++k) {
        heldIds.insert(model.ringsToHold[static_cast<std::size_t>(k)].begin(),
                       model.ringsToHold[static_cast<std::size_t>(k)].end());
    }
    for (const Miravel::ConformerTorsion& torsion : model.structure.Torsions()) {
        const Miravel::ConformerTorsion& was = *before.GetTorsion(torsion.Id());
        if (heldIds.count(torsion.Id()) != 0) {
            // One value: the input's angle, at which its ring closes.
            EXPECT_EQ(VelkorHost::GridSize(torsion.StepTorsion()), 1);
            EXPECT_DOUBLE_EQ(torsion.MinTorsion(), torsion.CurrentTorsion());
        } else {
            EXPECT_EQ(torsion.StepTorsion(), was.StepTorsion());
            EXPECT_EQ(torsion.MinTorsion(), was.MinTorsion());
        }
    }
    // The first ring held shares bonds with two others, the last with one.
    const RDKit::RingInfo& rings = *molecule->getRingInfo();
    const auto sharedBonds = [&](const std::vector<int>& torsions) {
        for (const std::vector<int>& ring : rings.bondRings()) {
            const bool holds = std::all_of(torsions.begin(), torsions.end(), [&](int id) {
                const Miravel::ConformerTorsion& t = *model.structure.GetTorsion(id);
                const RDKit::Bond* bond = molecule->getBondBetweenAtoms(static_cast<unsigned int>(t.Atom2() - 1),
                                                                        static_cast<unsigned int>(t.Atom3() - 1));
                return std::find(ring.begin(), ring.end(), static_cast<int>(bond->getIdx())) != ring.end();
            });
            if (holds) {
                return std::count_if(ring.begin(), ring.end(),
                                     [&](int bond) { return rings.numBondRings(static_cast<unsigned int>(bond)) > 1; });
            }
        }
        return std::ptrdiff_t{-1};
    };
    ASSERT_EQ(model.ringsToHold.size(), 5u);
    EXPECT_EQ(sharedBonds(model.ringsToHold.front()), 2);
    EXPECT_EQ(sharedBonds(model.ringsToHold.back()), 1);
}

// ---------------------------------------------------------------------------
// The order of the systematic search: slices of the chains' combinations

// The value indices of the torsions outside rings that a slice holds, read
// back from the one-value grids it gives them.
std::vector<int> SliceIndices(const VelkorHost::SystematicModel& model, const VelkorHost::GridSlices& slices,
                              std::uint64_t k) {
    Miravel::ConformerStructure slice = model.structure;
    slices.Apply(k, slice);
    std::vector<int> indices;
    for (const Miravel::ConformerTorsion& torsion : slice.Torsions()) {
        const Miravel::ConformerTorsion& full = *model.structure.GetTorsion(torsion.Id());
        if (model.ringLimits.count(torsion.Id()) != 0 || !Varied(model, torsion.Id())) {
            // Ring torsions keep their grids in every slice.
            EXPECT_EQ(torsion.StepTorsion(), full.StepTorsion());
            EXPECT_EQ(torsion.MinTorsion(), full.MinTorsion());
            continue;
        }
        EXPECT_EQ(VelkorHost::GridSize(torsion.StepTorsion()), 1);
        const double offset = (torsion.MinTorsion() - full.MinTorsion()) / full.StepTorsion();
        EXPECT_NEAR(offset, std::round(offset), 1e-9);
        indices.push_back(static_cast<int>(std::lround(offset)));
        EXPECT_LT(indices.back(), VelkorHost::GridSize(full.StepTorsion()));
    }
    return indices;
}

TEST(GridSlices, EveryCombinationOfTheChainsOnceTheInputsFirst) {
    // A cyclohexane ring (its torsions keep their grids) and chains of 3, 6
    // and 4 values: 72 combinations of the chains.
    const auto molecule = Embedded("CCC(=O)OC1CCC(CC)CC1");
    VelkorHost::SystematicModel model = Model(*molecule, {});
    ASSERT_FALSE(model.ringLimits.empty());
    double chains = 1.0;
    for (const Miravel::ConformerTorsion& torsion : model.structure.Torsions()) {
        if (model.ringLimits.count(torsion.Id()) == 0 && Varied(model, torsion.Id())) {
            chains *= VelkorHost::GridSize(torsion.StepTorsion());
        }
    }
    ASSERT_EQ(chains, model.ChainCombinations());
    const VelkorHost::GridSlices slices(model.structure, model.dependent, model.ringLimits);
    ASSERT_EQ(static_cast<double>(slices.Count()), chains);
    std::set<std::vector<int>> seen;
    for (std::uint64_t k = 0; k < slices.Count(); ++k) {
        const std::vector<int> indices = SliceIndices(model, slices, k);
        if (k == 0) {
            EXPECT_TRUE(std::all_of(indices.begin(), indices.end(), [](int i) { return i == 0; }));
        }
        EXPECT_TRUE(seen.insert(indices).second) << "slice " << k << " repeats a combination";
    }

    // Chains held at their input angles, as for the search of ring shapes
    // alone: one slice, the grids as they are.
    VelkorHost::FixChains(model);
    const VelkorHost::GridSlices rings(model.structure, model.dependent, model.ringLimits);
    EXPECT_EQ(rings.Count(), 1u);
    Miravel::ConformerStructure same = model.structure;
    rings.Apply(0, same);
    for (const Miravel::ConformerTorsion& torsion : same.Torsions()) {
        EXPECT_EQ(torsion.StepTorsion(), model.structure.GetTorsion(torsion.Id())->StepTorsion());
    }
}

TEST(GridSlices, ASearchStoppedEarlyHasTurnedEveryTorsion) {
    // Ten torsions of three values each (59049 combinations): enumerated in
    // order, the first torsion would stand still for 19683 of them. Within
    // the first 30 slices every torsion takes each of its values.
    const auto molecule = Embedded("CCCCCCCCCCCCC");
    const VelkorHost::SystematicModel model = Model(*molecule, {});
    ASSERT_EQ(model.ChainCombinations(), std::pow(3.0, 10.0));
    const VelkorHost::GridSlices slices(model.structure, model.dependent, model.ringLimits);
    std::vector<std::set<int>> values(10);
    for (std::uint64_t k = 0; k < 30; ++k) {
        const std::vector<int> indices = SliceIndices(model, slices, k);
        ASSERT_EQ(indices.size(), values.size());
        for (std::size_t t = 0; t < indices.size(); ++t) {
            values[t].insert(indices[t]);
        }
    }
    for (std::size_t t = 0; t < values.size(); ++t) {
        EXPECT_EQ(values[t].size(), 3u) << "torsion " << t;
    }
}

}  // namespace
