// Atoms held by the force field through a minimisation, and the core that
// FixedCore finds and places.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <GraphMol/Conformer.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/Substruct/SubstructMatch.h>
#include <gtest/gtest.h>
#include <velkor/CFindTorsions.h>
#include <velkor/CKabschFit.h>

#include "EmbeddedMolecule.h"
#include "FixedCore.h"
#include "MmffForceField.h"
#include "MoleculeConversion.h"

namespace {

// The structure with every atom pushed a little at random, away from any
// minimum.
void Shake(Miravel::ConformerStructure& structure, unsigned int seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> push(-0.15, 0.15);
    for (Miravel::ConformerAtom& atom : structure.Atoms()) {
        const Miravel::CPoint3d p = atom.Coord();
        atom.Coord(Miravel::CPoint3d(p.x + push(generator), p.y + push(generator), p.z + push(generator)));
    }
}

TEST(HeldAtoms, StayExactlyWhereTheyAreWhileTheOthersRelaxInEitherEngine) {
    const auto molecule = Embedded("CCCCOc1ccc(C(=O)N)cc1");
    const std::vector<unsigned int> ring{5, 6, 7, 8, 12, 13};
    for (const VelkorHost::ForceFieldEngine engine :
         {VelkorHost::ForceFieldEngine::Own, VelkorHost::ForceFieldEngine::RDKit}) {
        VelkorHost::EnergyModel model;
        model.engine = engine;
        VelkorHost::MmffForceField field(*molecule, model);
        field.HoldAtoms(ring);
        Miravel::ConformerStructure start = VelkorHost::ToStructure(*molecule);
        Shake(start, 3);
        Miravel::ConformerStructure minimum = start;
        const double before = field.Energy(start);
        const double after = field.Minimize(minimum);
        EXPECT_LT(after, before - 10.0);
        double moved = 0.0;
        for (std::size_t k = 0; k < start.Atoms().size(); ++k) {
            const double distance = std::sqrt(start.Atoms()[k].Coord().Distance2(minimum.Atoms()[k].Coord()));
            if (std::find(ring.begin(), ring.end(), k) != ring.end()) {
                EXPECT_EQ(distance, 0.0) << "held atom " << k;
            } else {
                moved = std::max(moved, distance);
            }
        }
        EXPECT_GT(moved, 0.05);
        // Let go, the ring relaxes too.
        field.HoldAtoms({});
        Miravel::ConformerStructure free = start;
        field.Minimize(free);
        double ringMoved = 0.0;
        for (const unsigned int k : ring) {
            ringMoved = std::max(ringMoved, std::sqrt(start.Atoms()[k].Coord().Distance2(free.Atoms()[k].Coord())));
        }
        EXPECT_GT(ringMoved, 0.01);
    }
}

// The smallest over the core's mappings of the largest distance between a
// molecule atom and its template atom: as they stand, or after the best
// superposition (`superpose`).
double Deviation(const RDKit::ROMol& templ, const RDKit::ROMol& molecule, const std::string& smarts, bool superpose) {
    const std::unique_ptr<RDKit::ROMol> query(RDKit::SmartsToMol(smarts));
    RDKit::MatchVectType inTemplate;
    EXPECT_TRUE(RDKit::SubstructMatch(templ, *query, inTemplate));
    std::vector<RDKit::MatchVectType> matches;
    RDKit::SubstructMatch(molecule, *query, matches, false);
    const auto point = [](const RDKit::ROMol& m, int index) {
        const RDGeom::Point3D& p = m.getConformer().getAtomPos(static_cast<unsigned int>(index));
        return Miravel::CPoint3d(p.x, p.y, p.z);
    };
    double best = std::numeric_limits<double>::infinity();
    for (const RDKit::MatchVectType& match : matches) {
        Miravel::ConformerStructure moved;
        Velkor::CKabschAccumulator fit;
        fit.ResetCalculation();
        for (std::size_t k = 0; k < match.size(); ++k) {
            moved.AddAtom(static_cast<int>(k) + 1, 6, point(molecule, match[k].second));
            fit.SumAtomAlign(point(templ, inTemplate[k].second), point(molecule, match[k].second));
        }
        if (superpose) {
            double rms = 0.0;
            Miravel::CMatrix3x3 rotation;
            Miravel::CPoint3d translation;
            fit.Calculate(rms, rotation, translation);
            moved.Transform(rotation, translation);
        }
        double largest = 0.0;
        for (std::size_t k = 0; k < match.size(); ++k) {
            largest =
                std::max(largest, std::sqrt(moved.Atoms()[k].Coord().Distance2(point(templ, inTemplate[k].second))));
        }
        best = std::min(best, largest);
    }
    return best;
}

TEST(FixedCore, ARingCutByTheCoreTakesTheTemplatesShapeOfThatRing) {
    // The core holds three atoms of the ring; the molecule's own ring is
    // embedded apart from the template's, so only the template's ring
    // atoms put it where the template has it.
    auto templ = Embedded("OC1CCC(C)CC1");
    auto molecule = Embedded("OC1CCC(CCC)CC1");
    VelkorHost::CoreRequest request;
    request.smarts = "[OH]C(C)C";
    request.templateMolecule = std::make_shared<RDKit::ROMol>(*templ);
    // Even superposed, the molecule's own ring is not the template's.
    EXPECT_GT(Deviation(*templ, *molecule, "OC1CCCCC1", true), 0.01);
    const VelkorHost::FixedCore core(*molecule, request);
    EXPECT_LT(Deviation(*templ, *molecule, "OC1CCCCC1", false), 1e-9);
    EXPECT_EQ(core.HeldAtoms().size(), 7u);  // the oxygen and the six ring atoms
}

TEST(FixedCore, DropsExactlyTheTorsionsBetweenTwoHeldAtoms) {
    auto molecule = Embedded("c1ccc(Nc2ncccn2)cc1CCCO");
    VelkorHost::CoreRequest request;
    request.smarts = "c1ccc(Nc2ncccn2)cc1";
    const VelkorHost::FixedCore core(*molecule, request);
    Miravel::ConformerStructure structure = VelkorHost::ToStructure(*molecule);
    Velkor::CFindTorsions finder;
    finder.FindTorsions(structure);
    const std::vector<Miravel::ConformerTorsion> all = structure.Torsions();
    core.DropHeldTorsions(structure);
    const auto held = [&](int id) {
        const std::vector<unsigned int>& atoms = core.HeldAtoms();
        return std::find(atoms.begin(), atoms.end(), static_cast<unsigned int>(id - 1)) != atoms.end();
    };
    std::size_t free = 0;
    for (const Miravel::ConformerTorsion& torsion : all) {
        free += held(torsion.Atom2()) && held(torsion.Atom3()) ? 0 : 1;
    }
    EXPECT_EQ(structure.Torsions().size(), free);
    EXPECT_LT(free, all.size());  // the two C-N bonds of the core
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        EXPECT_FALSE(held(torsion.Atom2()) && held(torsion.Atom3()));
    }
}

}  // namespace
