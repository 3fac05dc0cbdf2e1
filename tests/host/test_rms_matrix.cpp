// The matrix of RMS deviations between a molecule's conformers, against a
// brute force over its automorphisms superposed by RDKit, for molecules
// down to a single compared atom.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BruteForceRms.h"
#include "ConformerClusters.h"
#include "RmsMatrix.h"

namespace {

TEST(ConformerRmsMatrix, EveryPairIsTheBestFitOverTheAutomorphisms) {
    const struct {
        const char* smiles;
        bool heavyOnly;
        bool symmetry;
    } cases[] = {
        // One heavy atom: every pair superposes exactly.
        {"C", true, true},
        {"O", true, true},
        // Two heavy atoms: no superposition of the library's takes them.
        {"CC", true, true},
        {"CC", true, false},
        {"[HH]", false, true},
        // Water's three atoms, and more.
        {"O", false, true},
        {"O", false, false},
        {"C", false, true},
        {"CC", false, true},
        {"CC(C)O", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.smiles) + (c.heavyOnly ? " heavy atoms" : " all atoms") +
                     (c.symmetry ? "" : ", no symmetry"));
        const auto molecule = BruteForce::Conformers(c.smiles, 4);
        VelkorHost::AlignOptions options;
        options.heavyOnly = c.heavyOnly;
        options.symmetry = c.symmetry;
        for (const unsigned int threads : {1u, 3u}) {
            std::vector<std::string> printed;
            const VelkorHost::RmsMatrix matrix =
                VelkorHost::ConformerRmsMatrix(*molecule, {0, 1, 2, 3}, options, threads, printed);
            ASSERT_EQ(matrix.Size(), 4u);
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < i; ++j) {
                    EXPECT_NEAR(matrix.At(i, j),
                                BruteForce::BestRms(*molecule, i, *molecule, j, c.heavyOnly, c.symmetry, true), 1e-6)
                        << i << ", " << j;
                }
            }
        }
    }
}

TEST(ConformerRmsMatrix, TwoAtomsDifferByHalfTheChangeOfTheirDistance) {
    // Ethane with its C-C bond stretched by 0.4 A in the second conformer.
    auto molecule = BruteForce::Conformers("CC", 1);
    RDKit::Conformer stretched(molecule->getConformer(0));
    RDGeom::Point3D axis = stretched.getAtomPos(1) - stretched.getAtomPos(0);
    axis.normalize();
    stretched.setAtomPos(1, stretched.getAtomPos(1) + axis * 0.4);
    stretched.setId(1);
    molecule->addConformer(new RDKit::Conformer(stretched), false);
    VelkorHost::AlignOptions options;
    options.heavyOnly = true;
    std::vector<std::string> printed;
    const VelkorHost::RmsMatrix matrix = VelkorHost::ConformerRmsMatrix(*molecule, {0, 1}, options, 1, printed);
    EXPECT_NEAR(matrix.At(1, 0), 0.2, 1e-9);
    // And they cluster apart below that, together above it.
    EXPECT_EQ(VelkorHost::ButinaClusters(matrix, 0.1).size(), 2u);
    EXPECT_EQ(VelkorHost::ButinaClusters(matrix, 0.3).size(), 1u);
}

}  // namespace
