// Ring shapes from embeddings: which rings get them, what every shape keeps
// of the input (bonds, stereo, amides), and the searches that start from
// them.
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <ForceField/ForceField.h>
#include <GraphMol/Chirality.h>
#include <GraphMol/Conformer.h>
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/ForceFieldHelpers/MMFF/AtomTyper.h>
#include <GraphMol/ForceFieldHelpers/MMFF/Builder.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/MolTransforms/MolTransforms.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>
#include <GraphMol/Substruct/SubstructMatch.h>
#include <gtest/gtest.h>

#include "AmideGeometry.h"
#include "ConformerRms.h"
#include "EmbeddedMolecule.h"
#include "EmbeddedRingShapes.h"
#include "MirrorImages.h"
#include "MmffForceField.h"
#include "MoleculeConversion.h"
#include "MoleculeSearch.h"
#include "StereoSignature.h"

namespace {

std::unique_ptr<RDKit::RWMol> Fixture(const std::string& name) {
    RDKit::SDMolSupplier supplier(std::string(VELKOR_TEST_DATA) + "/" + name, true, false);
    std::unique_ptr<RDKit::ROMol> molecule(supplier.next());
    EXPECT_TRUE(molecule) << name;
    return std::make_unique<RDKit::RWMol>(*molecule);
}

// The molecule at the structure's positions.
std::unique_ptr<RDKit::RWMol> At(const RDKit::ROMol& molecule, const Miravel::ConformerStructure& structure) {
    auto copy = std::make_unique<RDKit::RWMol>(molecule);
    VelkorHost::CopyPositions(structure, copy->getConformer());
    return copy;
}

// The canonical SMILES with the stereo that the coordinates give.
std::string StereoFrom3D(const RDKit::ROMol& molecule) {
    RDKit::RWMol copy(molecule);
    RDKit::MolOps::assignStereochemistryFrom3D(copy);
    RDKit::MolOps::removeHs(copy);
    return RDKit::MolToSmiles(copy);
}

// Whether each amide O=C-N-C torsion is below 90 degrees, by RDKit.
std::vector<bool> AmidesCis(const RDKit::ROMol& molecule) {
    std::unique_ptr<RDKit::ROMol> pattern(RDKit::SmartsToMol("O=C-[NX3;!a]-[#6]"));
    std::vector<RDKit::MatchVectType> matches;
    RDKit::SubstructMatch(molecule, *pattern, matches);
    std::vector<bool> cis;
    std::set<std::pair<int, int>> seen;  // one torsion per C-N bond
    for (const RDKit::MatchVectType& match : matches) {
        if (!seen.insert({match[1].second, match[2].second}).second) {
            continue;
        }
        const double angle = MolTransforms::getDihedralDeg(molecule.getConformer(), match[0].second, match[1].second,
                                                           match[2].second, match[3].second);
        cis.push_back(std::fabs(angle) < 90.0);
    }
    return cis;
}

// The ring torsions of every ring of more than six atoms, ring by ring.
std::vector<double> LargeRingTorsions(const RDKit::ROMol& molecule) {
    std::vector<double> torsions;
    for (const std::vector<int>& ring : molecule.getRingInfo()->atomRings()) {
        const std::size_t n = ring.size();
        for (std::size_t k = 0; n > 6 && k < n; ++k) {
            torsions.push_back(MolTransforms::getDihedralDeg(molecule.getConformer(), ring[k], ring[(k + 1) % n],
                                                             ring[(k + 2) % n], ring[(k + 3) % n]));
        }
    }
    return torsions;
}

double AngleDifference(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// Whether two conformers' large rings differ by more than 30 degrees in a
// ring torsion (in the same ring numbering: a shape, not the ring's
// symmetry).
bool OtherRingShape(const std::vector<double>& a, const std::vector<double>& b) {
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (AngleDifference(a[k], b[k]) > 30.0) {
            return true;
        }
    }
    return false;
}

double RdkitMmffEnergy(const RDKit::ROMol& molecule) {
    RDKit::ROMol copy(molecule);
    RDKit::MMFF::MMFFMolProperties properties(copy);
    std::unique_ptr<ForceFields::ForceField> field(RDKit::MMFF::constructForceField(copy, &properties, 100.0));
    field->initialize();
    return field->calcEnergy();
}

// ---------------------------------------------------------------------------
// Which rings are embedded

TEST(RingsToEmbed, MediumBridgedAndLargeRingsButNotThoseTheGridsFlexWell) {
    struct Case {
        const char* smiles;
        std::size_t atoms;
        std::vector<unsigned int> macrocycles;
        std::size_t compared;
    };
    const std::vector<Case> cases = {
        {"CC1CCCCC1", 0, {}, 6},
        {"C1CCC2CCCCC2C1", 0, {}, 10},  // decalin: fused at one bond
        {"c1ccccc1CC", 0, {}, 0},
        {"C1CCCCCC1", 7, {}, 7},
        {"CN1C(=O)CN=C(c2ccccc2)c2ccccc21", 7, {}, 7},  // the diazepine, not the benzenes
        {"C1CC2CCC1C2", 7, {}, 7},                      // norbornane: two rings sharing two bonds
        {"CN1C2CCC1CC(O)C2", 8, {}, 8},                 // tropanol
        {"C1=CC=CC=CC=C1", 8, {}, 8},                   // cyclooctatetraene: its single bonds turn
        {"C1CCCCCCCCCCC1", 12, {12}, 12},
        {"O=C1CCCCCCCCCCCCO1", 14, {14}, 14},
        // A cyclohexane beside a macrocycle: compared, not embedded for.
        {"C1CCC(CC1)C1CCCCCCCCC1", 10, {10}, 16},
    };
    for (const Case& c : cases) {
        std::unique_ptr<RDKit::RWMol> molecule(RDKit::SmilesToMol(c.smiles));
        const VelkorHost::EmbeddedRings rings = VelkorHost::RingsToEmbed(*molecule);
        EXPECT_EQ(rings.atoms.size(), c.atoms) << c.smiles;
        EXPECT_EQ(rings.macrocycleSizes, c.macrocycles) << c.smiles;
        EXPECT_EQ(rings.compared.size(), c.compared) << c.smiles;
        EXPECT_TRUE(std::includes(rings.compared.begin(), rings.compared.end(), rings.atoms.begin(), rings.atoms.end()))
            << c.smiles;
    }
    // More embeddings for more ring atoms, most for macrocycles, within bounds.
    VelkorHost::EmbeddedRings medium;
    medium.atoms.assign(7, 1);
    VelkorHost::EmbeddedRings macrocycle = medium;
    macrocycle.macrocycleSizes = {12};
    macrocycle.atoms.assign(12, 1);
    VelkorHost::EmbeddedRings huge = macrocycle;
    huge.atoms.assign(200, 1);
    EXPECT_LT(medium.Embeddings(), macrocycle.Embeddings());
    EXPECT_LT(macrocycle.Embeddings(), huge.Embeddings());
    EXPECT_LE(huge.Embeddings(), 300);
}

// ---------------------------------------------------------------------------
// Amides

TEST(AmideGeometry, TellsACisAmideFromATransOneAndIgnoresPrimaryAmides) {
    auto amide = Embedded("CC(=O)NC");  // O=C-N-C: atoms 2, 1, 3, 4
    RDKit::Conformer& conformer = amide->getConformer();
    MolTransforms::setDihedralDeg(conformer, 2, 1, 3, 4, 180.0);
    const Miravel::ConformerStructure trans = VelkorHost::ToStructure(*amide);
    const VelkorHost::AmideGeometry geometry(*amide, trans);
    EXPECT_FALSE(geometry.Empty());
    EXPECT_TRUE(geometry.Matches(trans));
    EXPECT_TRUE(geometry.Matches(VelkorHost::MirrorImage(trans)));
    MolTransforms::setDihedralDeg(conformer, 2, 1, 3, 4, 10.0);
    EXPECT_FALSE(geometry.Matches(VelkorHost::ToStructure(*amide)));
    MolTransforms::setDihedralDeg(conformer, 2, 1, 3, 4, 150.0);
    EXPECT_TRUE(geometry.Matches(VelkorHost::ToStructure(*amide)));

    // A reference twisted to a right angle says neither.
    MolTransforms::setDihedralDeg(conformer, 2, 1, 3, 4, 90.0);
    EXPECT_TRUE(VelkorHost::AmideGeometry(*amide, VelkorHost::ToStructure(*amide)).Empty());
    // NH2 has no heavy atom to measure against; an ester is no amide.
    for (const char* smiles : {"CC(N)=O", "CC(=O)OC"}) {
        const auto other = Embedded(smiles);
        EXPECT_TRUE(VelkorHost::AmideGeometry(*other, VelkorHost::ToStructure(*other)).Empty()) << smiles;
    }
}

// ---------------------------------------------------------------------------
// Shapes of embeddings

// A lactone of 14 atoms and a cyclic tetrapeptide (its four peptide bonds
// trans, the O=C-N-C torsions near 0): several shapes each, every one a
// minimum with the input's bonds, stereo and amides. The fixtures are RDKit
// embeddings (ETKDGv3, seeds 7 and 6), MMFF94-minimised.
TEST(EmbedRingShapes, MacrocyclesGetSeveralIntactShapesWithTheirAmidesAsGiven) {
    for (const char* name : {"macrolactone14.sdf", "cyclic_tetrapeptide.sdf"}) {
        SCOPED_TRACE(name);
        const auto molecule = Fixture(name);
        const VelkorHost::EmbeddedRings rings = VelkorHost::RingsToEmbed(*molecule);
        ASSERT_EQ(rings.macrocycleSizes.size(), 1u);
        VelkorHost::MmffForceField field(*molecule);
        Miravel::ConformerStructure base = VelkorHost::ToStructure(*molecule);
        field.Minimize(base);
        const VelkorHost::StereoSignature stereo(*molecule, base);
        const VelkorHost::SearchedMolecule searched{field, stereo, base, nullptr, std::chrono::steady_clock::now()};
        // Most of the peptide's other shapes lie more than 10 kcal/mol above its
        // lowest.
        const VelkorHost::EnsembleLimits limits{20.0, 0.5, 0};
        const VelkorHost::EmbeddedShapes found =
            VelkorHost::EmbedRingShapes(*molecule, rings, searched, {}, limits, 32, 42, VelkorHost::ClientSettings{});
        // More rounds only while most embeddings are another isomer.
        EXPECT_GE(found.embedded, 32);
        EXPECT_LE(found.embedded, 96);
        ASSERT_GT(found.shapes.size(), 2u);

        const std::string inputStereo = StereoFrom3D(*molecule);
        const std::vector<bool> inputAmides = AmidesCis(*molecule);
        const std::vector<double> inputRing = LargeRingTorsions(*molecule);
        bool flexed = false;
        for (const VelkorHost::KeptConformer& shape : found.shapes) {
            const auto at = At(*molecule, shape.structure);
            EXPECT_NEAR(shape.energy, RdkitMmffEnergy(*at), 1e-3);
            EXPECT_LE(shape.energy, found.shapes.front().energy + limits.energyWindow);
            EXPECT_EQ(StereoFrom3D(*at), inputStereo);
            EXPECT_EQ(AmidesCis(*at), inputAmides);
            for (const RDKit::Bond* bond : molecule->bonds()) {
                const unsigned int a = bond->getBeginAtomIdx();
                const unsigned int b = bond->getEndAtomIdx();
                const double before = MolTransforms::getBondLength(molecule->getConformer(), a, b);
                EXPECT_NEAR(MolTransforms::getBondLength(at->getConformer(), a, b), before, 0.05);
            }
            flexed = flexed || OtherRingShape(LargeRingTorsions(*at), inputRing);
        }
        EXPECT_TRUE(flexed) << "every shape is the input's";
    }
}

// ---------------------------------------------------------------------------
// The searches from the shapes

VelkorHost::MoleculeOutcome SearchOf(const std::string& fixture, VelkorHost::SearchSettings settings) {
    VelkorHost::SearchProgress progress(VelkorHost::SearchProgress::Style::Silent);
    VelkorHost::MoleculeSearcher searcher(settings, progress);
    VelkorHost::MoleculeRecord record;
    record.molecule = Fixture(fixture);
    return searcher.Search(record);
}

const VelkorHost::SearchMethod everyMethod[] = {VelkorHost::SearchMethod::Random, VelkorHost::SearchMethod::MonteCarlo,
                                                VelkorHost::SearchMethod::Systematic, VelkorHost::SearchMethod::Auto};

bool SaysRigid(const VelkorHost::MoleculeOutcome& outcome) {
    return std::any_of(outcome.warnings.begin(), outcome.warnings.end(),
                       [](const std::string& w) { return w.find("rigid") != std::string::npos; });
}

TEST(MacrocycleSearch, EveryMethodFlexesTheRingWithoutWordOfRigidRings) {
    const auto molecule = Fixture("macrolactone14.sdf");
    const std::vector<double> inputRing = LargeRingTorsions(*molecule);
    for (const VelkorHost::SearchMethod method : everyMethod) {
        SCOPED_TRACE(VelkorHost::MethodName(method));
        VelkorHost::SearchSettings settings = VelkorHost::DefaultSearchSettings(method);
        settings.conformers = 10;
        settings.ringEmbeddings = 16;
        const VelkorHost::MoleculeOutcome outcome = SearchOf("macrolactone14.sdf", settings);
        ASSERT_EQ(outcome.error, "");
        EXPECT_FALSE(SaysRigid(outcome));
        ASSERT_GT(outcome.conformers.size(), 2u);
        int flexed = 0;
        for (const VelkorHost::KeptConformer& kept : outcome.conformers) {
            flexed += OtherRingShape(LargeRingTorsions(*At(*molecule, kept.structure)), inputRing) ? 1 : 0;
        }
        EXPECT_GT(flexed, 0);

        // Rings left as they are, when asked for: the input's shape alone,
        // and nothing to warn of.
        settings.rigidRings = true;
        const VelkorHost::MoleculeOutcome rigid = SearchOf("macrolactone14.sdf", settings);
        ASSERT_EQ(rigid.error, "");
        EXPECT_FALSE(SaysRigid(rigid));
        for (const VelkorHost::KeptConformer& kept : rigid.conformers) {
            EXPECT_FALSE(OtherRingShape(LargeRingTorsions(*At(*molecule, kept.structure)), inputRing));
        }
    }
}

// The seven-membered ring of a 3-methyl-1,4-benzodiazepin-2-one puckers
// one way or the other: the sign of its torsion N1-C2-C3-N4 about the
// bond between the carbonyl carbon and the stereocentre tells which.
TEST(RingPuckers, ABenzodiazepineWithAStereocentreGetsBothSevenRingPuckers) {
    const auto molecule = Fixture("methyl_benzodiazepinone.sdf");
    // Atom 1 is the stereocentre C3 (the SMILES begins with its methyl).
    const RDKit::Atom* c3 = molecule->getAtomWithIdx(1);
    ASSERT_EQ(c3->getChiralTag() == RDKit::Atom::CHI_UNSPECIFIED, false);
    int n4 = -1;
    int c2 = -1;
    int n1 = -1;
    for (const RDKit::Atom* neighbour : molecule->atomNeighbors(c3)) {
        if (neighbour->getAtomicNum() == 7) {
            n4 = static_cast<int>(neighbour->getIdx());
        } else if (molecule->getRingInfo()->numAtomRings(neighbour->getIdx()) > 0) {
            c2 = static_cast<int>(neighbour->getIdx());
        }
    }
    ASSERT_GE(c2, 0);
    for (const RDKit::Atom* neighbour : molecule->atomNeighbors(molecule->getAtomWithIdx(static_cast<unsigned>(c2)))) {
        n1 = neighbour->getAtomicNum() == 7 ? static_cast<int>(neighbour->getIdx()) : n1;
    }
    ASSERT_TRUE(n4 >= 0 && n1 >= 0);
    const std::string inputStereo = StereoFrom3D(*molecule);
    for (const VelkorHost::SearchMethod method : everyMethod) {
        SCOPED_TRACE(VelkorHost::MethodName(method));
        VelkorHost::SearchSettings settings = VelkorHost::DefaultSearchSettings(method);
        settings.conformers = 20;
        const VelkorHost::MoleculeOutcome outcome = SearchOf("methyl_benzodiazepinone.sdf", settings);
        ASSERT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.warnings, std::vector<std::string>{});
        std::set<int> puckers;
        for (const VelkorHost::KeptConformer& kept : outcome.conformers) {
            const auto at = At(*molecule, kept.structure);
            EXPECT_EQ(StereoFrom3D(*at), inputStereo);
            const double torsion = MolTransforms::getDihedralDeg(at->getConformer(), n1, c2, 1, n4);
            if (std::fabs(torsion) > 20.0) {
                puckers.insert(torsion > 0.0 ? 1 : -1);
            }
        }
        EXPECT_EQ(puckers, (std::set<int>{-1, 1}));
    }
}

}  // namespace
