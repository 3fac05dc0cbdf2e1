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

// The case's molecule with its conformers, a probe made of it (reordered, or
// in the reference's order: then one to one is the identity) and an aligner
// onto its first conformer.
struct Aligned {
    Aligned(const Case& c, bool reordered)
        : reference(BruteForce::Conformers(c.smiles, conformers)),
          probe(reordered ? Probe(*reference) : Moved(*reference)),
          aligner(*reference, Options(c), 0, printed),
          match(aligner.MatchProbe(*probe)) {}

    std::unique_ptr<RDKit::RWMol> reference;
    std::unique_ptr<RDKit::ROMol> probe;
    std::vector<std::string> printed;
    MoleculeAligner aligner;
    VelkorHost::AtomSelection match;
};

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
        Aligned a(c, true);
        const std::vector<unsigned int> compared = BruteForce::ComparedAtoms(*a.reference, c.heavyOnly);
        const std::vector<unsigned int> matched = MatchedAtoms(a.match);
        // The match, read in the reference's atom order, is an automorphism.
        std::vector<unsigned int> image;
        for (const unsigned int index : matched) image.push_back(a.reference->getNumAtoms() - 1 - index);
        const auto automorphisms = BruteForce::Automorphisms(*a.reference, c.heavyOnly);
        EXPECT_NE(std::find(automorphisms.begin(), automorphisms.end(), image), automorphisms.end());
        for (int k = 0; k < conformers; ++k) {
            SCOPED_TRACE("conformer " + std::to_string(k));
            auto expected = [&](const RDKit::ROMol& moving, bool fit) {
                return c.symmetry ? BruteForce::BestRms(*a.reference, 0, *Reversed(moving), k, c.heavyOnly, true, fit)
                                  : BruteForce::PairedRms(*a.reference, 0, compared, moving, k, matched, fit);
            };
            const double best = expected(*a.probe, true);
            RDKit::ROMol moved(*a.probe);
            const AlignResult result = a.aligner.Align(moved, k, true, a.printed);
            EXPECT_NEAR(result.rms, best, 1e-6);
            // The probe moved by the transform lies that far from the
            // reference where it now stands.
            EXPECT_NEAR(expected(moved, false), best, 1e-6) << "after the move";
        }
        EXPECT_TRUE(a.printed.empty());
    }
}

TEST(MoleculeAligner, DifferenceIsTheRmsWhereTheProbeStands) {
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c));
        Aligned a(c, false);
        for (int k = 0; k < conformers; ++k) {
            EXPECT_NEAR(a.aligner.Difference(*a.probe, k, a.printed),
                        BruteForce::BestRms(*a.reference, 0, *a.probe, k, c.heavyOnly, c.symmetry, false), 1e-6)
                << "conformer " << k;
        }
    }
}

TEST(MoleculeAligner, AnotherReferenceConformerIsAlignedOntoAsItsOwn) {
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c));
        Aligned a(c, false);
        a.aligner.SetReferenceConformer(2);
        for (const int k : {0, 3}) {
            RDKit::ROMol moved(*a.probe);
            EXPECT_NEAR(a.aligner.AlignMatched(moved, a.match, k, false, a.printed).rms,
                        BruteForce::BestRms(*a.reference, 2, *a.reference, k, c.heavyOnly, c.symmetry, true), 1e-6)
                << "conformer " << k;
        }
    }
}

TEST(MoleculeAligner, BarePositionsAlignAsTheirConformer) {
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c));
        Aligned a(c, true);
        std::vector<double> xyz;
        for (const RDGeom::Point3D& p : a.probe->getConformer(1).getPositions()) {
            xyz.insert(xyz.end(), {p.x, p.y, p.z});
        }
        RDKit::ROMol copy(*a.probe);
        const AlignResult expected = a.aligner.AlignMatched(copy, a.match, 1, false, a.printed);
        const AlignResult result = a.aligner.AlignPositions(a.match, xyz.data(), a.probe->getNumAtoms(), a.printed);
        EXPECT_NEAR(result.rms, expected.rms, 1e-12);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(result.translation[i], expected.translation[i], 1e-9);
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(result.rotation(i, j), expected.rotation(i, j), 1e-9);
            }
        }
        EXPECT_NEAR(a.aligner.DifferenceOfPositions(a.match, xyz.data(), a.probe->getNumAtoms(), a.printed),
                    a.aligner.DifferenceMatched(*a.probe, a.match, 1, a.printed), 1e-12);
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
