// The symmetric RMS against a brute force over every automorphism: triples
// in all six orders, the in-place RMS, and the analysis that factors
// terminal atoms out of the mapping search, on probes whose atoms are
// matched by a random automorphism and listed in a random order.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "AlignOutcome.h"
#include "BruteForce.h"
#include <velkor/CAlignRmsSymmetry.h>
#include <velkor/CException.h>
#include <velkor/CKabschFit.h>

using namespace Velkor;
using namespace symmetry_fixtures;
using Miravel::CMatrix3x3;
using Miravel::ConformerStructure;
using Miravel::CPoint3d;

namespace {

double AlignRms(CAlignRmsSymmetry& align, const ConformerStructure& s) { return AlignOnce(align, s).rms; }

// The fixture's atoms in a shuffled list order, ids and bonds kept.
ConformerStructure BuildShuffled(const MoleculeData& data, Lcg& rng) {
    std::vector<std::size_t> order(data.atoms.size());
    std::iota(order.begin(), order.end(), 0);
    for (std::size_t k = order.size(); k > 1; --k) {
        const double u = (rng.Uniform() + 1.0) / 2.0;
        std::swap(order[k - 1], order[std::min(k - 1, static_cast<std::size_t>(u * static_cast<double>(k)))]);
    }
    ConformerStructure s;
    for (std::size_t k : order) {
        const FixtureAtom& a = data.atoms[k];
        s.AddAtom(FixtureId(static_cast<int>(k)), a.element, {a.x, a.y, a.z});
    }
    for (const auto& b : data.bonds) s.AddBond(FixtureId(b.first), FixtureId(b.second));
    return s;
}

// The fixture without its hydrogens: groups such as a tert-butyl's methyls
// then become three-atom items themselves.
MoleculeData WithoutHydrogens(const MoleculeData& m) {
    MoleculeData out{m.name, {}, {}};
    std::vector<int> position(m.atoms.size(), -1);
    for (std::size_t k = 0; k < m.atoms.size(); ++k) {
        if (m.atoms[k].element == 1) continue;
        position[k] = static_cast<int>(out.atoms.size());
        out.atoms.push_back(m.atoms[k]);
    }
    for (const auto& b : m.bonds) {
        const int x = position[static_cast<std::size_t>(b.first)], y = position[static_cast<std::size_t>(b.second)];
        if (x >= 0 && y >= 0) out.bonds.emplace_back(x, y);
    }
    return out;
}

std::vector<int> HeavyPositions(const MoleculeData& m) {
    std::vector<int> heavy;
    for (std::size_t k = 0; k < m.atoms.size(); ++k) {
        if (m.atoms[k].element > 1) heavy.push_back(static_cast<int>(k));
    }
    return heavy;
}

// Align and CalculateDifference against the brute force, for every atom
// and for the heavy atoms, on a few probes.
void ExpectBruteForceAnswers(const MoleculeData& ref, bool factor, Lcg& rng) {
    const std::vector<Permutation> matchings = Automorphisms(ref);
    for (const std::vector<int>& compared : {AllPositions(ref), HeavyPositions(ref)}) {
        if (compared.size() < 3) continue;
        SCOPED_TRACE(std::string(ref.name) + (factor ? ", factored" : "") +
                     (compared.size() == ref.atoms.size() ? ", all atoms" : ", heavy atoms"));
        CAlignRmsSymmetry align;
        align.SetFactorTerminalAtoms(factor);
        align.SetReference(Build(ref));
        align.CompareAtoms(Ids(compared));
        for (int trial = 0; trial < 3; ++trial) {
            const double pick = (rng.Uniform() + 1.0) / 2.0;
            const Permutation& m =
                matchings[static_cast<std::size_t>(pick * static_cast<double>(matchings.size())) % matchings.size()];
            const MoleculeData moved = Perturbed(ref, m, 0.3, rng);
            EXPECT_NEAR(AlignRms(align, BuildShuffled(moved, rng)), BruteForceRms(ref, moved, compared, matchings),
                        1e-6)
                << "trial " << trial;
            const MoleculeData shifted = Perturbed(ref, m, 0.3, rng, false);
            EXPECT_NEAR(align.CalculateDifference(BuildShuffled(shifted, rng)),
                        BruteForceRms(ref, shifted, compared, matchings, true), 1e-9)
                << "trial " << trial;
        }
    }
}

}  // namespace

TEST(AlignRmsAllOrders, EveryAutomorphismCountsWithAndWithoutFactoring) {
    // Methyls, NH3+, CF3, SO3-, a tert-butyl; without hydrogens the
    // tert-butyl's methyls and the sulfonate's oxygens are triples too.
    const std::vector<MoleculeData> molecules = {Methylammonium(),
                                                 GlycineZwitterion(),
                                                 Methylpyridine(),
                                                 Trifluoroethanol(),
                                                 Methanesulfonate(),
                                                 TertButanol(),
                                                 Toluene(),
                                                 Ethane(),
                                                 WithoutHydrogens(TertButanol()),
                                                 WithoutHydrogens(Methanesulfonate()),
                                                 WithoutHydrogens(Propofol()),
                                                 WithoutHydrogens(Neopentane())};
    Lcg rng(20261223);
    for (const MoleculeData& m : molecules) {
        for (bool factor : {false, true}) ExpectBruteForceAnswers(m, factor, rng);
    }
}

TEST(AlignRmsAllOrders, AReflectedTripleFitsExactly) {
    // Two hydrogens of toluene's methyl exchanged: an odd order of the
    // triple, reached only by a reflected order.
    Lcg rng(3);
    Permutation swap(Toluene().atoms.size());
    std::iota(swap.begin(), swap.end(), 0);
    std::swap(swap[7], swap[8]);
    const MoleculeData moved = Perturbed(Toluene(), swap, 0.0, rng);
    CAlignRmsSymmetry align;
    align.SetReference(Build(Toluene()));
    EXPECT_LT(AlignRms(align, Build(moved)), 1e-5);
    EXPECT_LT(align.CalculateDifference(Build(Perturbed(Toluene(), swap, 0.0, rng, false))), 1e-12);
    CKabschFit plain;
    plain.SetReference(Build(Toluene()));
    double rms = 0.0;
    CMatrix3x3 rotation;
    CPoint3d translation;
    plain.Align(Build(moved), rms, rotation, translation);
    EXPECT_GT(rms, 0.3);
}

TEST(AlignRmsAllOrders, FactoringAnswersWhatTheCapRefuses) {
    // Four methyls on one carbon, two isopropyls on a ring, a long chain:
    // each has more mappings than the default cap allows.
    Lcg rng(4242);
    for (const MoleculeData& m : {Neopentane(), Propofol(), Decane()}) {
        CAlignRmsSymmetry plain;
        plain.SetReference(Build(m));
        testing::internal::CaptureStdout();
        try {
            AlignRms(plain, Build(m));
            ADD_FAILURE() << m.name << " was not refused";
        } catch (const Properties::CException& e) {
            EXPECT_EQ(e.Message(), "Maximum number of symmetry mappings exceeded.") << m.name;
        }
        testing::internal::GetCapturedStdout();
        ExpectBruteForceAnswers(m, true, rng);
    }
}

TEST(AlignRmsAllOrders, FactoringKeepsTheAnswerForPartlyComparedClasses) {
    // Parents compared whole with a part of their hydrogens, and hydrogens
    // without their parent: the reference side moves too, fitted and in
    // place.
    struct Case {
        const MoleculeData& (*molecule)();
        std::vector<int> compared;
    };
    const std::vector<Case> cases = {
        {Ethane, {0, 1, 2, 3, 4}},  // both carbons, all hydrogens of one
        {Ethane, {0, 2, 3, 4}},     // one carbon and its hydrogens
        {Benzene, {0, 1, 2, 3, 4, 5, 6}},
        {Neopentane, {1, 0, 2, 3, 4, 5, 6, 7}},
        {Ethane, {2, 3, 4, 5}},           // hydrogens only, on both carbons
        {Benzene, {6, 7, 8, 9, 10, 11}},  // every hydrogen, no carbon
        {Benzene, {6, 7, 9}},
    };
    Lcg rng(31);
    for (const Case& c : cases) {
        const MoleculeData& ref = c.molecule();
        SCOPED_TRACE(ref.name);
        const std::vector<Permutation> matchings = Automorphisms(ref);
        CAlignRmsSymmetry align;
        align.SetFactorTerminalAtoms(true);
        align.SetReference(Build(ref));
        align.CompareAtoms(Ids(c.compared));
        for (int trial = 0; trial < 3; ++trial) {
            const MoleculeData moved =
                Perturbed(ref, matchings[static_cast<std::size_t>(trial * 11) % matchings.size()], 0.3, rng);
            EXPECT_NEAR(AlignRms(align, Build(moved)), BruteForceRms(ref, moved, c.compared, matchings), 1e-6);
            const MoleculeData shifted =
                Perturbed(ref, matchings[static_cast<std::size_t>(trial * 5) % matchings.size()], 0.3, rng, false);
            EXPECT_NEAR(align.CalculateDifference(Build(shifted)),
                        BruteForceRms(ref, shifted, c.compared, matchings, true), 1e-9);
        }
    }
}

namespace {

// An automorphism built without the analysis: one of the heavy-atom graph's
// (by brute force), with the hydrogens of each heavy atom sent, in a random
// order, to those of its image.
Permutation RandomAutomorphism(const MoleculeData& m, Lcg& rng) {
    const MoleculeData heavy = WithoutHydrogens(m);
    const std::vector<Permutation> skeleton = Automorphisms(heavy);
    const double pick = (rng.Uniform() + 1.0) / 2.0;
    const Permutation& s =
        skeleton[static_cast<std::size_t>(pick * static_cast<double>(skeleton.size())) % skeleton.size()];
    const std::vector<int> heavyPositions = HeavyPositions(m);
    std::vector<std::vector<int>> hydrogensOf(m.atoms.size());
    for (const auto& b : m.bonds) {
        if (m.atoms[static_cast<std::size_t>(b.first)].element == 1)
            hydrogensOf[static_cast<std::size_t>(b.second)].push_back(b.first);
        if (m.atoms[static_cast<std::size_t>(b.second)].element == 1)
            hydrogensOf[static_cast<std::size_t>(b.first)].push_back(b.second);
    }
    Permutation p(m.atoms.size());
    for (std::size_t k = 0; k < heavyPositions.size(); ++k) {
        const int from = heavyPositions[k];
        const int to = heavyPositions[static_cast<std::size_t>(s[k])];
        p[static_cast<std::size_t>(from)] = to;
        std::vector<int> images = hydrogensOf[static_cast<std::size_t>(to)];
        for (std::size_t j = images.size(); j > 1; --j) {
            const double u = (rng.Uniform() + 1.0) / 2.0;
            std::swap(images[j - 1], images[std::min(j - 1, static_cast<std::size_t>(u * static_cast<double>(j)))]);
        }
        const std::vector<int>& own = hydrogensOf[static_cast<std::size_t>(from)];
        for (std::size_t j = 0; j < own.size(); ++j) p[static_cast<std::size_t>(own[j])] = images[j];
    }
    return p;
}

}  // namespace

TEST(AlignRmsAllOrders, FactoringAnswersTheLargestSymmetries) {
    // Two C16 chains joined by S-S (some 10^10 automorphisms) and a
    // tri(tert-butylphenyl) phosphate (some 10^11): copies renumbered by an
    // automorphism fit exactly, and noisy ones no worse than the matching
    // they were made with.
    Lcg rng(1223);
    for (const MoleculeData& m : {DihexadecylDisulfide(), TrisTertButylphenylPhosphate()}) {
        SCOPED_TRACE(m.name);
        CAlignRmsSymmetry align;
        align.SetFactorTerminalAtoms(true);
        align.SetMaxSearchStates(1000000);
        align.SetReference(Build(m));
        for (int trial = 0; trial < 3; ++trial) {
            const Permutation p = RandomAutomorphism(m, rng);
            EXPECT_LT(AlignRms(align, BuildShuffled(Perturbed(m, p, 0.0, rng), rng)), 1e-5);
            EXPECT_LT(align.CalculateDifference(BuildShuffled(Perturbed(m, p, 0.0, rng, false), rng)), 1e-12);
            const MoleculeData noisy = Perturbed(m, p, 0.3, rng);
            std::vector<Vec> a, b;
            for (std::size_t k = 0; k < m.atoms.size(); ++k) {
                const FixtureAtom& r = m.atoms[static_cast<std::size_t>(p[k])];
                a.push_back({r.x, r.y, r.z});
                b.push_back({noisy.atoms[k].x, noisy.atoms[k].y, noisy.atoms[k].z});
            }
            EXPECT_LE(AlignRms(align, Build(noisy)), QuaternionRms(a, b) + 1e-9);
        }
        // Without factoring the default cap refuses them.
        CAlignRmsSymmetry plain;
        plain.SetReference(Build(m));
        testing::internal::CaptureStdout();
        EXPECT_THROW(AlignRms(plain, Build(m)), Properties::CException);
        testing::internal::GetCapturedStdout();
    }
}
