// The aligner of probes onto one reference molecule: its RMS deviations and
// transforms against a brute force over the molecule's automorphisms
// superposed by RDKit, with probes that list their atoms in another order
// and stand elsewhere, and what it refuses.
#include <algorithm>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <Geometry/Transform3D.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/MolTransforms/MolTransforms.h>
#include <gtest/gtest.h>

#include "BruteForceRms.h"
#include "MoleculeAligner.h"

namespace {

using VelkorHost::AlignOptions;
using VelkorHost::AlignResult;
using VelkorHost::MoleculeAligner;

constexpr int conformers = 4;

// The molecule with its atoms in reverse order; applied twice, the order
// given.
std::unique_ptr<RDKit::ROMol> Reversed(const RDKit::ROMol& molecule) {
    std::vector<unsigned int> order(molecule.getNumAtoms());
    std::iota(order.rbegin(), order.rend(), 0u);
    return std::unique_ptr<RDKit::ROMol>(RDKit::MolOps::renumberAtoms(molecule, order));
}

// Every conformer turned and moved.
std::unique_ptr<RDKit::ROMol> Moved(const RDKit::ROMol& molecule) {
    auto moved = std::make_unique<RDKit::ROMol>(molecule);
    RDGeom::Point3D axis(0.3, -0.5, 0.8);
    axis.normalize();
    RDGeom::Transform3D motion;
    motion.SetRotation(1.1, axis);
    motion.SetTranslation(RDGeom::Point3D(4.0, -2.0, 7.5));
    for (auto conformer = moved->beginConformers(); conformer != moved->endConformers(); ++conformer) {
        MolTransforms::transformConformer(**conformer, motion);
    }
    return moved;
}

// The probe an aligner sees as the molecule itself, and a plain fit as
// another one.
std::unique_ptr<RDKit::ROMol> Probe(const RDKit::ROMol& molecule) { return Moved(*Reversed(molecule)); }

struct Case {
    const char* smiles;
    bool heavyOnly;
    bool symmetry;
};

// Isobutanol: two methyls alike; tert-butanol: three; with hydrogens, every
// methyl's three hydrogens too.
const Case cases[] = {
    {"CC(C)CO", true, true},   {"CC(C)CO", false, true},   {"CC(C)CO", false, false},
    {"CC(C)(C)O", true, true}, {"CC(C)(C)O", true, false},
};

std::string Describe(const Case& c) {
    return std::string(c.smiles) + (c.heavyOnly ? " heavy atoms" : " all atoms") + (c.symmetry ? "" : ", no symmetry");
}

AlignOptions Options(const Case& c) {
    AlignOptions options;
    options.heavyOnly = c.heavyOnly;
    options.symmetry = c.symmetry;
    return options;
}

// Without symmetry the atoms pair as the probe's match pairs them, which
// for a reordered probe is one automorphism among others.
std::vector<unsigned int> MatchedAtoms(const VelkorHost::AtomSelection& match) {
    std::vector<unsigned int> atoms;
    for (const VelkorHost::AtomPick& pick : match) atoms.push_back(pick.index);
    return atoms;
}

TEST(MoleculeAligner, SuperposesEveryConformerAsTheBestFitOverTheAutomorphisms) {
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c));
        const auto reference = BruteForce::Conformers(c.smiles, conformers);
        const auto probe = Probe(*reference);
        std::vector<std::string> printed;
        MoleculeAligner aligner(*reference, Options(c), 0, printed);
        const std::vector<unsigned int> compared = BruteForce::ComparedAtoms(*reference, c.heavyOnly);
        const std::vector<unsigned int> matched = MatchedAtoms(aligner.MatchProbe(*probe));
        // The match, read in the reference's atom order, is an automorphism.
        std::vector<unsigned int> image;
        for (const unsigned int index : matched) image.push_back(reference->getNumAtoms() - 1 - index);
        const auto automorphisms = BruteForce::Automorphisms(*reference, c.heavyOnly);
        EXPECT_NE(std::find(automorphisms.begin(), automorphisms.end(), image), automorphisms.end());
        for (int k = 0; k < conformers; ++k) {
            SCOPED_TRACE("conformer " + std::to_string(k));
            auto expected = [&](const RDKit::ROMol& moving, bool fit) {
                return c.symmetry ? BruteForce::BestRms(*reference, 0, *Reversed(moving), k, c.heavyOnly, true, fit)
                                  : BruteForce::PairedRms(*reference, 0, compared, moving, k, matched, fit);
            };
            const double best = expected(*probe, true);
            RDKit::ROMol moved(*probe);
            const AlignResult result = aligner.Align(moved, k, true, printed);
            EXPECT_NEAR(result.rms, best, 1e-6);
            // The probe moved by the transform lies that far from the
            // reference where it now stands.
            EXPECT_NEAR(expected(moved, false), best, 1e-6) << "after the move";
        }
        EXPECT_TRUE(printed.empty());
    }
}

TEST(MoleculeAligner, DifferenceIsTheRmsWhereTheProbeStands) {
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c));
        const auto reference = BruteForce::Conformers(c.smiles, conformers);
        const auto probe = Moved(*reference);
        std::vector<std::string> printed;
        MoleculeAligner aligner(*reference, Options(c), 0, printed);
        for (int k = 0; k < conformers; ++k) {
            EXPECT_NEAR(aligner.Difference(*probe, k, printed),
                        BruteForce::BestRms(*reference, 0, *probe, k, c.heavyOnly, c.symmetry, false), 1e-6)
                << "conformer " << k;
        }
    }
}

TEST(MoleculeAligner, AnotherReferenceConformerIsAlignedOntoAsItsOwn) {
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c));
        const auto reference = BruteForce::Conformers(c.smiles, conformers);
        // In the reference's order: one to one is the identity.
        const auto probe = Moved(*reference);
        std::vector<std::string> printed;
        MoleculeAligner aligner(*reference, Options(c), 0, printed);
        const VelkorHost::AtomSelection match = aligner.MatchProbe(*probe);
        aligner.SetReferenceConformer(2);
        for (const int k : {0, 3}) {
            RDKit::ROMol moved(*probe);
            EXPECT_NEAR(aligner.AlignMatched(moved, match, k, false, printed).rms,
                        BruteForce::BestRms(*reference, 2, *reference, k, c.heavyOnly, c.symmetry, true), 1e-6)
                << "conformer " << k;
        }
    }
}

TEST(MoleculeAligner, BarePositionsAlignAsTheirConformer) {
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c));
        const auto reference = BruteForce::Conformers(c.smiles, conformers);
        const auto probe = Probe(*reference);
        std::vector<std::string> printed;
        MoleculeAligner aligner(*reference, Options(c), 0, printed);
        const VelkorHost::AtomSelection match = aligner.MatchProbe(*probe);
        std::vector<double> xyz;
        for (const RDGeom::Point3D& p : probe->getConformer(1).getPositions()) {
            xyz.insert(xyz.end(), {p.x, p.y, p.z});
        }
        RDKit::ROMol copy(*probe);
        const AlignResult expected = aligner.AlignMatched(copy, match, 1, false, printed);
        const AlignResult result = aligner.AlignPositions(match, xyz.data(), probe->getNumAtoms(), printed);
        EXPECT_NEAR(result.rms, expected.rms, 1e-12);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(result.translation[i], expected.translation[i], 1e-9);
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(result.rotation(i, j), expected.rotation(i, j), 1e-9);
            }
        }
        EXPECT_NEAR(aligner.DifferenceOfPositions(match, xyz.data(), probe->getNumAtoms(), printed),
                    aligner.DifferenceMatched(*probe, match, 1, printed), 1e-12);
    }
}

TEST(MoleculeAligner, RefusesWhatItCannotAlign) {
    std::vector<std::string> printed;
    AlignOptions heavy;
    heavy.heavyOnly = true;
    EXPECT_THROW(MoleculeAligner(*BruteForce::Conformers("[HH]", 1), heavy, -1, printed), std::runtime_error);
    const auto isobutanol = BruteForce::Conformers("CC(C)CO", 2);
    EXPECT_THROW(MoleculeAligner(*isobutanol, heavy, 5, printed), std::runtime_error);

    MoleculeAligner aligner(*isobutanol, heavy, 0, printed);
    RDKit::ROMol other(*BruteForce::Conformers("CCCCO", 1));
    EXPECT_THROW(aligner.Align(other, -1, false, printed), std::runtime_error);
    RDKit::ROMol probe(*isobutanol);
    EXPECT_THROW(aligner.Align(probe, 7, false, printed), std::runtime_error);
    // Matches that do not fit the compared atoms or the probe.
    const VelkorHost::AtomSelection match = aligner.MatchProbe(probe);
    const std::vector<double> xyz(3 * probe.getNumAtoms(), 0.5);
    VelkorHost::AtomSelection shorter(match.begin(), match.end() - 1);
    EXPECT_THROW(aligner.AlignPositions(shorter, xyz.data(), probe.getNumAtoms(), printed), std::runtime_error);
    EXPECT_THROW(aligner.AlignPositions(match, xyz.data(), 3, printed), std::runtime_error);

    // Neopentane's hydrogens, enumerated with the rest, exceed a small cap.
    AlignOptions capped;
    capped.factorTerminalAtoms = false;
    capped.maxSymmetryStates = 10;
    try {
        MoleculeAligner refused(*BruteForce::Conformers("CC(C)(C)C", 1), capped, -1, printed);
        ADD_FAILURE() << "no SymmetryCapExceeded";
    } catch (const VelkorHost::SymmetryCapExceeded& error) {
        EXPECT_EQ(error.Cap(), 10u);
    }
}

}  // namespace
