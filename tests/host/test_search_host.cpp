// The host side of velkor search: ring closures, the hydrogens beside them,
// stereo configurations and the ensemble's rules.
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <GraphMol/Conformer.h>
#include <GraphMol/DistGeomHelpers/Embedder.h>
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/MolAlign/AlignMolecules.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/MolTransforms/MolTransforms.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <gtest/gtest.h>

#include "ClosureHydrogens.h"
#include "ConformerEnsemble.h"
#include "ConformerRms.h"
#include "EmbeddedMolecule.h"
#include "MirrorImages.h"
#include "MoleculeConversion.h"
#include "RingClosurePlan.h"
#include "RingSystems.h"
#include "StereoSignature.h"
#include <velkor/CFindTorsions.h>

namespace {

// The structure with the torsions the systematic search starts from.
Miravel::ConformerStructure WithRingTorsions(const RDKit::ROMol& molecule) {
    Miravel::ConformerStructure structure = VelkorHost::ToStructure(molecule);
    Velkor::CFindTorsions finder;
    finder.GetProperties()->SetBoolean(Velkor::CFindTorsions::PropIncludeBondsInRings, true);
    finder.FindTorsions(structure);
    return structure;
}

bool InRing(const RDKit::ROMol& molecule, int a, int b) {
    const RDKit::Bond* bond =
        molecule.getBondBetweenAtoms(static_cast<unsigned int>(a - 1), static_cast<unsigned int>(b - 1));
    return bond != nullptr && molecule.getRingInfo()->numBondRings(bond->getIdx()) > 0;
}

int HeavyNeighbours(const RDKit::ROMol& molecule, int id) {
    int count = 0;
    for (const RDKit::Atom* n : molecule.atomNeighbors(molecule.getAtomWithIdx(static_cast<unsigned int>(id - 1)))) {
        count += n->getAtomicNum() > 1 ? 1 : 0;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Ring closures

TEST(RingClosurePlan, OpensEachFlexibleRingOnceAndKeepsOnlyTorsionsThatCanTurn) {
    struct Case {
        const char* smiles;
        std::size_t closures;
        std::vector<unsigned int> rigid;
    };
    const std::vector<Case> cases = {
        {"CC1CCCCC1", 1, {}},       // methylcyclohexane
        {"C1CCC2CCCCC2C1", 2, {}},  // decalin: one cut per ring, none on the shared bond
        {"OC1CC=CCC1", 1, {}},      // cyclohexenol: the double bond turns no grid
        {"C1CCCCCCCC1", 0, {9}},    // cyclononane stays rigid
        {"CC1CCCCCCCC1c1ccccc1", 0, {9}},
        {"C1CC1CCC", 0, {}},  // cyclopropane: nothing to flex, nothing to say
        // Adamantane: every bond lies in two rings, so a cut would open a
        // ring closed before; the cage stays as it is, and says nothing.
        {"C1C2CC3CC1CC(C2)C3", 0, {}},
        {"C12C3C4C1C5C2C3C45", 0, {}},  // cubane
        // A ring of 11 fused to a cyclohexane stays rigid, and says so.
        {"C1CCCCCC2CCCCC2CCC1", 1, {11}},
    };
    for (const Case& c : cases) {
        const auto molecule = Embedded(c.smiles);
        Miravel::ConformerStructure structure = WithRingTorsions(*molecule);
        const VelkorHost::RingClosurePlan plan = VelkorHost::PlanRingClosures(*molecule, structure);
        EXPECT_EQ(plan.closures.size(), c.closures) << c.smiles;
        EXPECT_EQ(plan.rigidRingSizes, c.rigid) << c.smiles;

        std::set<int> used;
        for (const VelkorHost::RingClosure& closure : plan.closures) {
            const Miravel::ConformerBond* cut = structure.GetBond(closure.bond);
            ASSERT_NE(cut, nullptr);
            EXPECT_TRUE(InRing(*molecule, cut->Atom1(), cut->Atom2())) << c.smiles;
            // A cut between atoms without substituents wherever the ring has one.
            EXPECT_EQ(HeavyNeighbours(*molecule, cut->Atom1()), 2) << c.smiles;
            EXPECT_EQ(HeavyNeighbours(*molecule, cut->Atom2()), 2) << c.smiles;
            EXPECT_TRUE(used.insert(closure.bond).second) << c.smiles;
            for (int id : {closure.torsion1, closure.torsion2}) {
                const Miravel::ConformerTorsion* torsion = structure.GetTorsion(id);
                ASSERT_NE(torsion, nullptr) << c.smiles;
                // An implicit torsion sits on a ring bond beside the cut.
                const bool beside = torsion->Atom2() == cut->Atom1() || torsion->Atom2() == cut->Atom2() ||
                                    torsion->Atom3() == cut->Atom1() || torsion->Atom3() == cut->Atom2();
                EXPECT_TRUE(beside) << c.smiles;
                EXPECT_TRUE(used.insert(-id).second) << c.smiles;
            }
        }
        for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
            if (!InRing(*molecule, torsion.Atom2(), torsion.Atom3())) {
                continue;
            }
            // Ring torsions survive only in flexed rings, and run along them.
            EXPECT_GT(plan.closures.size(), 0u) << c.smiles;
            EXPECT_TRUE(InRing(*molecule, torsion.Atom1(), torsion.Atom2())) << c.smiles;
            EXPECT_TRUE(InRing(*molecule, torsion.Atom3(), torsion.Atom4())) << c.smiles;
        }
    }
}

TEST(RingSystems, RingsSharingAnAtomChangeShapeTogether) {
    // A lone six-membered ring varies three torsions on the 30-degree grid:
    // the others follow from its closure. Fused rings share a torsion, and a
    // ring with an aromatic bond has one fewer.
    constexpr double six = 12.0 * 12.0 * 12.0;
    constexpr double five = 12.0 * 12.0;  // a cyclopentane's, or a tetralin's
    struct Case {
        const char* smiles;
        std::vector<double> combinations;  // of each system, in order
    };
    const std::vector<Case> cases = {
        {"CC1CCC(CC1)C1CCC(C)CC1", {six, six}},        // joined by a bond
        {"C1CCC(CC1)c1ccc(cc1)C1CCCC1", {five, six}},  // by a benzene, the smaller grid first
        {"C1CCC2CCCCC2C1", {six * six / 12.0}},        // fused
        {"C1CCC2(CC1)CCCCC2", {six * six}},            // spiro
        {"C1CCc2cc3CCCCc3cc2C1", {five * five}},       // fused to one aromatic ring
        {"CCCCc1ccccc1", {}},                          // nothing flexed
    };
    for (const Case& c : cases) {
        const auto molecule = Embedded(c.smiles);
        VelkorHost::SystematicModel model = VelkorHost::ModelForSystematicSearch(
            *molecule, VelkorHost::ToStructure(*molecule), false, VelkorHost::GridSteps{});
        const std::vector<VelkorHost::RingSystem> systems = VelkorHost::FlexedRingSystems(*molecule, model);
        std::vector<double> combinations;
        std::set<int> seen;
        for (const VelkorHost::RingSystem& system : systems) {
            combinations.push_back(system.combinations);
            for (int id : system.torsions) {
                EXPECT_TRUE(seen.insert(id).second) << c.smiles;
            }
        }
        EXPECT_EQ(combinations, c.combinations) << c.smiles;
        EXPECT_EQ(seen.size(), model.ringLimits.size()) << c.smiles;
        if (systems.empty()) {
            continue;
        }
        // Held outside the first system, the grids count its combinations
        // alone.
        VelkorHost::FixChains(model);
        VelkorHost::HoldOtherSystems(model, systems.front());
        EXPECT_EQ(VelkorHost::CombinationCount(model.structure, model.dependent), systems.front().combinations)
            << c.smiles;
    }
}

TEST(ClosureHydrogens, LeavesTheCutAtomsHydrogensOutAndPutsThemBack) {
    const auto molecule = Embedded("CC1CCCCC1");
    Miravel::ConformerStructure structure = WithRingTorsions(*molecule);
    const VelkorHost::RingClosurePlan plan = VelkorHost::PlanRingClosures(*molecule, structure);
    ASSERT_EQ(plan.closures.size(), 1u);
    const VelkorHost::ClosureHydrogens hydrogens(structure, plan.closures);
    ASSERT_FALSE(hydrogens.Empty());

    const Miravel::ConformerStructure searched = hydrogens.Without(structure);
    const Miravel::ConformerBond* cut = structure.GetBond(plan.closures[0].bond);
    // Two CH2 groups lose their four hydrogens; no torsion ends in one.
    EXPECT_EQ(searched.Atoms().size(), structure.Atoms().size() - 4);
    for (const Miravel::ConformerBond& bond : structure.Bonds()) {
        for (const auto& [end, other] :
             {std::make_pair(bond.Atom1(), bond.Atom2()), std::make_pair(bond.Atom2(), bond.Atom1())}) {
            if (end == cut->Atom1() || end == cut->Atom2()) {
                const bool hydrogen = structure.GetAtom(other)->AtomicNumber() == 1;
                EXPECT_EQ(searched.GetAtom(other) == nullptr, hydrogen);
            }
        }
    }
    EXPECT_EQ(searched.Torsions().size(), structure.Torsions().size());
    for (const Miravel::ConformerTorsion& torsion : searched.Torsions()) {
        for (int id : {torsion.Atom1(), torsion.Atom2(), torsion.Atom3(), torsion.Atom4()}) {
            EXPECT_NE(searched.GetAtom(id), nullptr);
        }
    }

    // On the geometry they were taken from, the hydrogens go back exactly
    // where they were.
    Miravel::ConformerStructure whole = structure;
    for (Miravel::ConformerAtom& atom : whole.Atoms()) {
        if (searched.GetAtom(atom.Id()) == nullptr) {
            atom.Coord(Miravel::CPoint3d(0.0, 0.0, 0.0));
        }
    }
    hydrogens.Place(whole);
    for (const Miravel::ConformerAtom& atom : structure.Atoms()) {
        EXPECT_NEAR(atom.Coord().Distance(whole.GetAtom(atom.Id())->Coord()), 0.0, 1e-9) << atom.Id();
    }
}

// ---------------------------------------------------------------------------
// Stereo configurations

TEST(StereoSignature, TellsAnInvertedCentreOrATurnedDoubleBondFromAConformer) {
    // A stereocentre: its mirror image is the other enantiomer.
    const auto alcohol = Embedded("C[C@H](O)CC");
    const Miravel::ConformerStructure structure = VelkorHost::ToStructure(*alcohol);
    const VelkorHost::StereoSignature centre(*alcohol, structure);
    EXPECT_FALSE(centre.Empty());
    EXPECT_TRUE(centre.Matches(structure));
    EXPECT_FALSE(centre.Matches(VelkorHost::MirrorImage(structure)));

    // A stereo double bond: turning it to cis makes the other isomer, the
    // mirror image keeps it trans.
    auto butene = Embedded("C/C=C/C");
    const Miravel::ConformerStructure trans = VelkorHost::ToStructure(*butene);
    const VelkorHost::StereoSignature bond(*butene, trans);
    EXPECT_TRUE(bond.Matches(VelkorHost::MirrorImage(trans)));
    MolTransforms::setDihedralDeg(butene->getConformer(), 0, 1, 2, 3, 0.0);
    EXPECT_FALSE(bond.Matches(VelkorHost::ToStructure(*butene)));

    // A centre that the reference has flat tells no configuration: its four
    // neighbours pressed into one plane through it, either side matches.
    auto flat = Embedded("C[C@H](O)CC");
    RDKit::Conformer& conformer = flat->getConformer();
    const double z = conformer.getAtomPos(1).z;
    for (const RDKit::Atom* neighbour : flat->atomNeighbors(flat->getAtomWithIdx(1))) {
        conformer.getAtomPos(neighbour->getIdx()).z = z;
    }
    const VelkorHost::StereoSignature unclear(*flat, VelkorHost::ToStructure(*flat));
    EXPECT_TRUE(unclear.Empty());
    EXPECT_TRUE(unclear.Matches(structure));
    EXPECT_TRUE(unclear.Matches(VelkorHost::MirrorImage(structure)));

    // Without stereo elements everything matches.
    const auto pentane = Embedded("CCCCC");
    const Miravel::ConformerStructure chain = VelkorHost::ToStructure(*pentane);
    const VelkorHost::StereoSignature none(*pentane, chain);
    EXPECT_TRUE(none.Empty());
    EXPECT_TRUE(none.Matches(VelkorHost::MirrorImage(chain)));
}

// ---------------------------------------------------------------------------
// The ensemble

// Conformers of butanol with its O-C-C-C torsion set: anti and gauche differ
// by far more than the threshold used here, a moved copy not at all.
class EnsembleTest : public ::testing::Test {
protected:
    Miravel::ConformerStructure At(double angle, double shift = 0.0) {
        MolTransforms::setDihedralDeg(butanol->getConformer(), 0, 1, 2, 3, angle);
        Miravel::ConformerStructure structure = VelkorHost::ToStructure(*butanol);
        structure.Transform(Miravel::CMatrix3x3::Identity(), Miravel::CPoint3d(shift, 0.0, 0.0));
        return structure;
    }

    std::vector<double> Energies(const VelkorHost::ConformerEnsemble& ensemble) const {
        std::vector<double> energies;
        for (const VelkorHost::KeptConformer& kept : ensemble.Conformers()) {
            energies.push_back(kept.energy);
        }
        return energies;
    }

    std::unique_ptr<RDKit::RWMol> butanol = Embedded("OCCCC");
    VelkorHost::ConformerRms rms{VelkorHost::ToStructure(*butanol)};
};

TEST_F(EnsembleTest, OfTwoDuplicatesTheLowerStays) {
    VelkorHost::ConformerEnsemble ensemble({10.0, 0.1, 0}, rms);
    EXPECT_TRUE(ensemble.Add(At(180.0), 2.0));
    EXPECT_TRUE(ensemble.Add(At(60.0), 3.0));
    EXPECT_FALSE(ensemble.Add(At(180.0, 5.0), 2.5));  // a moved copy, higher
    EXPECT_TRUE(ensemble.Add(At(60.0, 5.0), 1.0));    // a moved copy, lower: replaces
    EXPECT_EQ(Energies(ensemble), (std::vector<double>{1.0, 2.0}));
    EXPECT_DOUBLE_EQ(ensemble.LowestEnergy(), 1.0);
}

TEST_F(EnsembleTest, TheWindowFollowsTheLowestAndTheCapKeepsTheLowest) {
    VelkorHost::ConformerEnsemble windowed({1.5, 0.1, 0}, rms);
    EXPECT_TRUE(windowed.Add(At(180.0), 5.0));
    EXPECT_TRUE(windowed.Add(At(60.0), 6.0));
    EXPECT_FALSE(windowed.Add(At(-60.0), 6.6));  // beyond 5.0 + 1.5
    EXPECT_TRUE(windowed.Add(At(120.0), 4.0));   // a new lowest: 6.0 falls out
    EXPECT_EQ(Energies(windowed), (std::vector<double>{4.0, 5.0}));

    VelkorHost::ConformerEnsemble capped({10.0, 0.1, 2}, rms);
    EXPECT_TRUE(capped.Add(At(180.0), 3.0));
    EXPECT_TRUE(capped.Add(At(60.0), 2.0));
    EXPECT_FALSE(capped.Add(At(-60.0), 3.0));  // no better than the highest kept
    EXPECT_TRUE(capped.Add(At(120.0), 1.0));
    EXPECT_EQ(Energies(capped), (std::vector<double>{1.0, 2.0}));
}

TEST_F(EnsembleTest, MirrorImagesJoinWhereTheyAreAnotherConformerOfTheSameMolecule) {
    // Butanol has no stereocentre. With its O-C-C-C torsion turned to 60
    // degrees and its other torsions planar, its mirror image is the
    // conformer at -60: as low, another conformer at a threshold of 0.1.
    for (const std::pair<int, int>& torsion : {std::pair<int, int>{1, 2}, {2, 3}}) {
        MolTransforms::setDihedralDeg(butanol->getConformer(), torsion.first - 1, torsion.first, torsion.second,
                                      torsion.second + 1, 180.0);
    }
    const VelkorHost::StereoSignature stereo(*butanol, VelkorHost::ToStructure(*butanol));
    VelkorHost::ConformerEnsemble ensemble({10.0, 0.1, 0}, rms);
    ensemble.Add(At(60.0), 2.0);
    VelkorHost::AddMirrorImages(ensemble, stereo, rms);
    ASSERT_EQ(Energies(ensemble), (std::vector<double>{2.0, 2.0}));
    Miravel::ConformerStructure image = ensemble.Conformers()[1].structure;
    EXPECT_LT(rms.Rms(image, At(-60.0)), 1e-3);
    EXPECT_GT(rms.Rms(image, At(60.0)), 0.1);

    // The planar anti conformer is its own mirror image; a twisted one lies
    // closer to its image than the threshold of 0.5: neither adds one.
    VelkorHost::ConformerEnsemble flat({10.0, 0.0, 0}, rms);
    flat.Add(At(180.0), 1.0);
    VelkorHost::AddMirrorImages(flat, stereo, rms);
    EXPECT_EQ(flat.Conformers().size(), 1u);
    VelkorHost::ConformerEnsemble twisted({10.0, 0.5, 0}, rms);
    twisted.Add(At(170.0), 1.0);
    VelkorHost::AddMirrorImages(twisted, stereo, rms);
    EXPECT_EQ(twisted.Conformers().size(), 1u);

    // With a stereocentre the mirror image is the other enantiomer.
    const auto alcohol = Embedded("C[C@H](O)CC");
    const Miravel::ConformerStructure chiral = VelkorHost::ToStructure(*alcohol);
    VelkorHost::ConformerRms alcoholRms{chiral};
    VelkorHost::ConformerEnsemble enantiomer({10.0, 0.1, 0}, alcoholRms);
    enantiomer.Add(chiral, 0.0);
    VelkorHost::AddMirrorImages(enantiomer, VelkorHost::StereoSignature(*alcohol, chiral), alcoholRms);
    EXPECT_EQ(enantiomer.Conformers().size(), 1u);
}

// The molecule's heavy atoms with plain atoms and single bonds: RDKit's best
// RMS over its matches onto itself is then the brute force over the
// automorphisms of the heavy-atom graph.
std::unique_ptr<RDKit::RWMol> HeavyAtomGraph(const RDKit::ROMol& molecule) {
    auto graph = std::make_unique<RDKit::RWMol>();
    std::vector<int> position(molecule.getNumAtoms(), -1);
    auto* conformer = new RDKit::Conformer();
    for (const RDKit::Atom* atom : molecule.atoms()) {
        if (atom->getAtomicNum() != 1) {
            RDKit::Atom plain(atom->getAtomicNum());
            plain.setNoImplicit(true);
            position[atom->getIdx()] = static_cast<int>(graph->addAtom(&plain, true, false));
            conformer->setAtomPos(static_cast<unsigned int>(position[atom->getIdx()]),
                                  molecule.getConformer().getAtomPos(atom->getIdx()));
        }
    }
    conformer->resize(graph->getNumAtoms());
    for (const RDKit::Bond* bond : molecule.bonds()) {
        const int begin = position[bond->getBeginAtomIdx()], end = position[bond->getEndAtomIdx()];
        if (begin >= 0 && end >= 0) {
            graph->addBond(static_cast<unsigned int>(begin), static_cast<unsigned int>(end), RDKit::Bond::SINGLE);
        }
    }
    graph->updatePropertyCache(false);
    graph->addConformer(conformer, true);
    return graph;
}

// The duplicate test of the ensemble compares the heavy atoms over the
// symmetry of the heavy-atom graph, as velkor rmsd --heavy-only does: an
// acid's two oxygens, an amidine's or guanidine's nitrogens and a
// tetrazole's ring atoms are equivalent whatever the hydrogens say.
TEST(ConformerRmsTest, HeavyAtomsAreComparedOverTheirOwnGraph) {
    RDKit::SDMolSupplier supplier(VELKOR_TEST_DATA "/heavy_atom_groups.sdf", true, false);
    int pairs = 0;
    while (!supplier.atEnd()) {
        const std::unique_ptr<RDKit::ROMol> reference(supplier.next());
        const std::unique_ptr<RDKit::ROMol> probe(supplier.next());
        ASSERT_TRUE(reference && probe);
        const std::string name = reference->getProp<std::string>("_Name");
        const std::unique_ptr<RDKit::RWMol> fixed = HeavyAtomGraph(*reference);
        const std::unique_ptr<RDKit::RWMol> moving = HeavyAtomGraph(*probe);
        const double expected = RDKit::MolAlign::getBestRMS(*moving, *fixed);
        VelkorHost::ConformerRms rms{VelkorHost::ToStructure(*reference)};
        EXPECT_NEAR(rms.Rms(VelkorHost::ToStructure(*reference), VelkorHost::ToStructure(*probe)), expected, 1e-6)
            << name;
        ++pairs;
    }
    EXPECT_EQ(pairs, 6);
}

}  // namespace
