// The symmetry-aware alignment: lowest RMS over the reference's symmetry,
// every message, and the three repairs (handle reuse after SetReference,
// per-thread state, atom indices taken in the reference).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "AlignOutcome.h"
#include "BruteForce.h"
#include "Molecules.h"
#include "TopsymRms.h"
#include <velkor/CAlignRmsSymmetry.h>
#include <velkor/CException.h>
#include <velkor/CKabschFit.h>

using namespace Velkor;
using namespace symmetry_fixtures;
using Miravel::CMatrix3x3;
using Miravel::ConformerStructure;
using Miravel::CPoint3d;

namespace {

// Expects the message of the CException that the call throws.
void ExpectMessage(const std::function<void()>& call, const std::string& message) {
    // A call that returns is recorded as a failure and the test goes on. An exception of another
    // type is not caught here; it leaves the helper and ends the calling test. Message and code
    // are both compared exactly, so rewording a message or giving one of these errors a code other
    // than 0 breaks the tests.
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const Properties::CException& e) {
        EXPECT_EQ(e.Message(), message);
        EXPECT_EQ(e.Code(), 0);
    }
}

// Gives tests the view that the alignment analyses.
class ProbedAlign : public CAlignRmsSymmetry {
public:
    // The handle registry is searched by the address of this view, so handing out the pointer is
    // enough for TOPSYM_RMS_Find. The pointer is good for as long as the aligner lives, and it
    // stays the same when SetReference exchanges the molecule.
    const Miravel::ConformerAccess* View() const { return &referenceAccess; }
};

}  // namespace

TEST(AlignRmsSymmetry, TolueneWithMethylTurnedFitsExactly) {
    // This folder's toluene (methyl hydrogens at positions 7, 8, 9) and the
    // shared builder's (ids 13, 14, 15).
    struct Case {
        ConformerStructure reference;
        int methyl[3];
    };
    const std::vector<Case> cases = {{Build(Toluene()), {FixtureId(7), FixtureId(8), FixtureId(9)}},
                                     {VelkorTest::Toluene(), {13, 14, 15}}};
    // The three methyl hydrogens exchange coordinates in a cycle: the first takes the second's
    // place, the second the third's, the third the first's. The set of points is unchanged and
    // just the labels move, so a matching that follows the cycle fits with an RMS of zero.
    for (const Case& c : cases) {
        ConformerStructure turned = c.reference;
        // Kept by value, because the next line overwrites the first hydrogen before the last one
        // takes over its old place.
        const CPoint3d first = turned.GetAtom(c.methyl[0])->Coord();
        turned.GetAtom(c.methyl[0])->Coord(turned.GetAtom(c.methyl[1])->Coord());
        turned.GetAtom(c.methyl[1])->Coord(turned.GetAtom(c.methyl[2])->Coord());
        turned.GetAtom(c.methyl[2])->Coord(first);
        CAlignRmsSymmetry align;
        align.SetReference(c.reference);
        const AlignOutcome o = AlignOnce(align, turned);
        EXPECT_LT(o.rms, 1e-5);
        // A determinant of +1 shows a proper rotation; a reflection would have -1 and could fake a
        // good fit by inverting the molecule.
        EXPECT_NEAR(o.rotation.Determinant(), 1.0, 1e-9);

        // The counter-check: the plain fit pairs atoms by their labels and cannot undo the cycle.
        // Without this lower bound, input that was not really turned would also pass the
        // expectations above.
        CKabschFit plain;
        plain.SetReference(c.reference);
        AlignOutcome p;
        plain.Align(turned, p.rms, p.rotation, p.translation);
        EXPECT_GT(p.rms, 0.3);
    }
}

TEST(AlignRmsSymmetry, TransformMovesTheStructureOntoTheReference) {
    // The seed is fixed, so each run draws the same numbers and a failure can be repeated.
    Lcg rng(11);
    const std::vector<Permutation> matchings = AllowedMatchings(Toluene());
    // Noise 0.0 leaves an exact copy that is relabelled by one matching and moved in space, which
    // is why the RMS below may be held to nearly zero.
    const MoleculeData moved = Perturbed(Toluene(), matchings[3], 0.0, rng);
    ConformerStructure structure = Build(moved);
    CAlignRmsSymmetry align;
    align.SetReference(Build(Toluene()));
    const AlignOutcome o = AlignOnce(align, structure);
    EXPECT_LT(o.rms, 1e-5);
    // The transform maps every atom onto a reference atom of its element.
    structure.Transform(o.rotation, o.translation);
    const ConformerStructure reference = Build(Toluene());
    for (const Miravel::ConformerAtom& a : structure.Atoms()) {
        // The start value doubles as a failure mark: if the reference has no atom of this element,
        // nearest stays at 1e9 and the expectation fails. The search goes by element and not by
        // id, since the matching may pair atoms of different ids.
        double nearest = 1e9;
        for (const Miravel::ConformerAtom& r : reference.Atoms()) {
            if (r.AtomicNumber() == a.AtomicNumber()) nearest = std::min(nearest, r.Coord().Distance(a.Coord()));
        }
        EXPECT_LT(nearest, 1e-4);
    }
}

// For each molecule the aligner's RMS is held against an exhaustive search over the allowed
// matchings. One aligner serves the four trials of a case, so the later trials also cover
// alignments after the first on the same reference.
TEST(AlignRmsSymmetry, MatchesBruteForceOverAllowedMatchings) {
    struct Case {
        const MoleculeData& (*molecule)();
        std::vector<int> compared;  // positions; empty: all atoms
    };
    const std::vector<Case> cases = {
        {Water, {}},
        {Ammonia, {}},
        {Methane, {}},
        {Ethane, {}},
        {Benzene, {}},
        {Toluene, {}},
        {Nitromethane, {}},
        {Ethanol, {}},
        {AceticAcid, {}},
        {DimethylEther, {}},
        {Acetonitrile, {}},
        {Isobutane, {}},
        // Partly compared classes: the reference side varies as well.
        {Toluene, {0, 1, 2, 3, 4, 5, 6, 7}},  // ring, methyl carbon, one methyl hydrogen
        {Nitromethane, {0, 1, 2}},            // carbon, nitrogen, one oxygen
        {Ethanol, {0, 1, 2, 3, 6}},
        {Methane, {0, 1, 2}},
        {Ethane, {0, 1, 2, 5}},
    };
    Lcg rng(2024);
    for (const Case& c : cases) {
        const MoleculeData& ref = c.molecule();
        SCOPED_TRACE(ref.name);
        // The brute force needs the positions spelled out, whereas the aligner is left in its
        // initial state for an empty list. That way the cases without a list also test that a new
        // aligner compares all atoms.
        const std::vector<int> compared = c.compared.empty() ? AllPositions(ref) : c.compared;
        const std::vector<Permutation> matchings = AllowedMatchings(ref);
        CAlignRmsSymmetry align;
        align.SetReference(Build(ref));
        if (!c.compared.empty()) align.CompareAtoms(Ids(compared));
        for (int trial = 0; trial < 4; ++trial) {
            // The step of 7 spreads the trials, and the remainder keeps the index in range for
            // short lists. With 12 matchings the trials take 0, 7, 14 % 12 = 2 and 21 % 12 = 9;
            // with 2 they take 0, 1, 0, 1.
            const Permutation& m = matchings[static_cast<std::size_t>(trial * 7) % matchings.size()];
            const MoleculeData moved = Perturbed(ref, m, 0.25, rng);
            const AlignOutcome o = AlignOnce(align, Build(moved));
            EXPECT_NEAR(o.rms, BruteForceRms(ref, moved, compared), 1e-6) << "trial " << trial;
            // In place: a copy with the matched atoms' positions and noise,
            // not turned.
            const MoleculeData shifted = Perturbed(ref, m, 0.25, rng, false);
            // CalculateDifference picks the best matching without superposing, hence the last
            // argument of the brute force. With no fit in between, the tolerance can be a thousand
            // times tighter than the one for Align.
            EXPECT_NEAR(align.CalculateDifference(Build(shifted)), BruteForceRms(ref, shifted, compared, true), 1e-9)
                << "trial " << trial;
        }
    }
}

// The five atoms of this molecule are five different elements, so the identity is the one matching
// that keeps elements. The result must then agree with CKabschFit in rotation and translation too,
// not just in the RMS, which two different transforms could share.
TEST(AlignRmsSymmetry, WithoutSymmetryItIsThePlainFit) {
    Lcg rng(5);
    // AllPositions serves as the identity permutation here: the copy is moved and gets noise, but
    // no atoms trade places.
    const MoleculeData moved =
        Perturbed(Bromochlorofluoromethane(), AllPositions(Bromochlorofluoromethane()), 0.3, rng);
    CAlignRmsSymmetry align;
    align.SetReference(Build(Bromochlorofluoromethane()));
    CKabschFit plain;
    plain.SetReference(Build(Bromochlorofluoromethane()));
    const AlignOutcome o = AlignOnce(align, Build(moved));
    AlignOutcome p;
    plain.Align(Build(moved), p.rms, p.rotation, p.translation);
    EXPECT_NEAR(o.rms, p.rms, 1e-9);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(o.translation[i], p.translation[i], 1e-9);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(o.rotation(i, j), p.rotation(i, j), 1e-9);
    }
}

TEST(AlignRmsSymmetry, Messages) {
    const ConformerStructure toluene = Build(Toluene());
    CAlignRmsSymmetry align;
    // Its rms starts at -1.0, a value no alignment can return, and the rotation is set to the
    // identity. After the failing Align both are read back to show that a refused call leaves the
    // caller's outputs as they were.
    AlignOutcome untouched;
    untouched.rotation = CMatrix3x3::Identity();
    // Nothing to compare before a reference is set.
    ExpectMessage([&] { AlignOnce(align, toluene); },
                  "RMS alignment requires at least three atoms that are to be matched.");
    align.SetReference(toluene);
    // Two atoms are one short of the minimum of three. The reference is set by now, so the message
    // comes from the selection alone.
    align.CompareAtoms({FixtureId(0), FixtureId(1)});
    ExpectMessage([&] { align.Align(toluene, untouched.rms, untouched.rotation, untouched.translation); },
                  "RMS alignment requires at least three atoms that are to be matched.");
    EXPECT_EQ(untouched.rms, -1.0);
    EXPECT_EQ(untouched.rotation(0, 0), 1.0);
    ExpectMessage([&] { align.CalculateDifference(toluene); },
                  "RMS alignment requires at least three atoms that are to be matched.");

    // A compared atom the structure lacks, with all atoms compared and with
    // a part.
    ConformerStructure lacking;
    // Position 4 is left out and the atom 999 put in its stead, so both structures have 15 atoms.
    // A comparison of the counts would see no difference; the missing atom can be noticed only by
    // its id.
    for (const Miravel::ConformerAtom& a : toluene.Atoms()) {
        if (a.Id() != FixtureId(4)) lacking.AddAtom(a);
    }
    lacking.AddAtom(999, 6, {0, 0, 0});  // same atom count, other id
    align.CompareAllAtoms();
    ExpectMessage([&] { AlignOnce(align, lacking); }, "Unable to initialize rms alignment with symmetry.");
    align.CompareAtoms({FixtureId(1), FixtureId(2), FixtureId(4)});
    ExpectMessage([&] { AlignOnce(align, lacking); }, "Unable to initialize rms alignment with symmetry.");
    // An uncompared atom that a compared one may be matched with must be
    // there too; an atom that takes part in no matching need not.
    align.CompareAtoms({FixtureId(1), FixtureId(4), FixtureId(2)});
    // Position 6 is the other ortho carbon, which the ring flip exchanges with the compared
    // position 2. One of the matchings to be tried needs its coordinates, so the alignment is
    // refused although 6 itself is not compared.
    ConformerStructure noOrtho;
    for (const Miravel::ConformerAtom& a : toluene.Atoms()) {
        if (a.Id() != FixtureId(6)) noOrtho.AddAtom(a);
    }
    ExpectMessage([&] { AlignOnce(align, noOrtho); }, "Unable to initialize rms alignment with symmetry.");
    // Position 12 is the hydrogen on the para carbon. The ring flip leaves it in place and it is
    // not compared, so no matching asks for it and the alignment succeeds without it.
    ConformerStructure noParaH;
    for (const Miravel::ConformerAtom& a : toluene.Atoms()) {
        if (a.Id() != FixtureId(12)) noParaH.AddAtom(a);
    }
    EXPECT_LT(AlignOnce(align, noParaH).rms, 1e-6);

    // Ten bonds on one atom.
    ConformerStructure crowded;
    // Atom 1 gets the neighbours 2 to 11, ten in all and thus one above the limit. SetReference
    // stands outside the expectation and has to accept this molecule; the error belongs to the
    // alignment, where the graph is analysed.
    crowded.AddAtom(1, 6, {0, 0, 0});
    for (int k = 2; k <= 11; ++k) {
        crowded.AddAtom(k, 1, {static_cast<double>(k), 0, 0});
        crowded.AddBond(1, k);
    }
    CAlignRmsSymmetry crowdedAlign;
    crowdedAlign.SetReference(crowded);
    ExpectMessage([&] { AlignOnce(crowdedAlign, crowded); }, "No atom may have more than 9 bonds.");
}

// The four methyl groups can be permuted in 24 ways and the hydrogens of each in 6, which makes 24
// * 6 * 6 * 6 * 6 = 31104 mappings, well above the default cap of 10000.
TEST(AlignRmsSymmetry, NeopentaneExceedsTheMappingCap) {
    const ConformerStructure neopentane = Build(Neopentane());
    CAlignRmsSymmetry align;
    align.SetReference(neopentane);
    // The warning goes to standard output when no handler is installed. It has to be captured
    // around the call, and the capture ended before the next one begins, as GoogleTest allows one
    // at a time.
    testing::internal::CaptureStdout();
    ExpectMessage([&] { AlignOnce(align, neopentane); }, "Maximum number of symmetry mappings exceeded.");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: Maximum number of TOPSYM mappings (10000) exceeded - TOPSYM aborted.\n");
    // The analysis left nothing registered.
    ProbedAlign probe;
    probe.SetReference(neopentane);
    testing::internal::CaptureStdout();
    EXPECT_THROW(AlignOnce(probe, neopentane), Properties::CException);
    testing::internal::GetCapturedStdout();
    // Running into the cap ends the analysis itself, so there is no result worth keeping under
    // this view. This differs from a failure after a finished analysis, which leaves its handle
    // registered.
    EXPECT_EQ(TOPSYM_RMS_Find(probe.View()), nullptr);
}

TEST(AlignRmsSymmetry, TheCapOnSearchStatesIsASetting) {
    CAlignRmsSymmetry align;
    EXPECT_EQ(align.GetMaxSearchStates(), 10000u);
    EXPECT_FALSE(align.GetFactorTerminalAtoms());
    // Ethane's search finishes 127 states: a cap of 50 refuses it, with the
    // cap in the warning; raising the cap again answers.
    Lcg rng(17);
    const MoleculeData moved = Perturbed(Ethane(), AllowedMatchings(Ethane())[9], 0.2, rng);
    align.SetReference(Build(Ethane()));
    align.SetMaxSearchStates(50);
    EXPECT_EQ(align.GetMaxSearchStates(), 50u);
    testing::internal::CaptureStdout();
    ExpectMessage([&] { AlignOnce(align, Build(moved)); }, "Maximum number of symmetry mappings exceeded.");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: Maximum number of TOPSYM mappings (50) exceeded - TOPSYM aborted.\n");
    EXPECT_TRUE(align.SearchCapExceeded());
    // The search is refused as soon as the count reaches the cap. Ethane finishes 127 states, so
    // 127 still fails and 128 is the smallest cap that lets it through.
    align.SetMaxSearchStates(127);  // exactly as many states as needed still fails
    testing::internal::CaptureStdout();
    EXPECT_THROW(AlignOnce(align, Build(moved)), Properties::CException);
    testing::internal::GetCapturedStdout();
    align.SetMaxSearchStates(128);
    EXPECT_NEAR(AlignOnce(align, Build(moved)).rms, BruteForceRms(Ethane(), moved, AllPositions(Ethane())), 1e-6);
    // The flag describes the latest alignment: the successful one above has cleared what the
    // refused ones had set.
    EXPECT_FALSE(align.SearchCapExceeded());
    // A kept analysis does not outlive a lower cap.
    align.SetMaxSearchStates(10);
    testing::internal::CaptureStdout();
    EXPECT_THROW(AlignOnce(align, Build(moved)), Properties::CException);
    testing::internal::GetCapturedStdout();

    // No cap: neopentane's 31104 mappings are enumerated and the answer is
    // the brute force's.
    const MoleculeData neo = Perturbed(Neopentane(), AllowedMatchings(Neopentane())[777], 0.2, rng);
    CAlignRmsSymmetry uncapped;
    // Zero stands for no limit, not for a limit of zero states.
    uncapped.SetMaxSearchStates(0);
    EXPECT_EQ(uncapped.GetMaxSearchStates(), 0u);
    uncapped.SetReference(Build(Neopentane()));
    EXPECT_NEAR(AlignOnce(uncapped, Build(neo)).rms, BruteForceRms(Neopentane(), neo, AllPositions(Neopentane())),
                1e-6);
    // A copy keeps both settings.
    uncapped.SetFactorTerminalAtoms(true);
    const CAlignRmsSymmetry copy(uncapped);
    EXPECT_EQ(copy.GetMaxSearchStates(), 0u);
    EXPECT_TRUE(copy.GetFactorTerminalAtoms());
}

TEST(AlignRmsSymmetry, AnalysisThatDoesNotSettleIsReported) {
    // A symmetric chain needs one sweep per bond from an end to the middle:
    // more than a thousand here.
    ConformerStructure chain;
    // With 2010 atoms, the news that an atom is near an end has to travel about 1005 bonds from
    // each side to reach the middle. Shortening the chain to fewer than about 2000 atoms would let
    // the analysis settle and the expected error vanish.
    const int length = 2010;
    for (int k = 0; k < length; ++k) {
        // Ids count from 1, so atom k + 1 is added first and then bonded to atom k before it. The
        // alternating z value of 0 and 0.8 makes a zigzag instead of a straight line.
        chain.AddAtom(k + 1, 6, {1.5 * k, 0.0, (k % 2) * 0.8});
        if (k > 0) chain.AddBond(k, k + 1);
    }
    CAlignRmsSymmetry align;
    align.SetReference(chain);
    // Three compared atoms satisfy the minimum, and the structure is the reference itself, so no
    // atom can be missing. The error can therefore come only from the analysis, which covers the
    // whole chain and not just the compared atoms.
    align.CompareAtoms({1, 2, 3});
    ExpectMessage([&] { AlignOnce(align, chain); }, "Unable to initialize rms alignment with symmetry.");
}

TEST(AlignRmsSymmetry, RepeatedAlignmentsGiveTheFirstAlignmentsResult) {
    Lcg rng(21);
    const std::vector<Permutation> matchings = AllowedMatchings(Toluene());
    std::vector<ConformerStructure> structures;
    for (int k = 0; k < 4; ++k)
        structures.push_back(Build(Perturbed(Toluene(), matchings[static_cast<std::size_t>(k)], 0.3, rng)));
    // One aligner takes four structures in turn, and each answer is compared with that of an
    // aligner made for this structure alone. The values must be equal bit for bit: anything
    // carried over from the previous structure would show even if it moved the last digit.
    CAlignRmsSymmetry reused;
    reused.SetReference(Build(Toluene()));
    reused.CompareAtoms(Ids({0, 1, 2, 3, 4, 5, 6, 8}));
    for (const ConformerStructure& s : structures) {
        CAlignRmsSymmetry fresh;
        fresh.SetReference(Build(Toluene()));
        fresh.CompareAtoms(Ids({0, 1, 2, 3, 4, 5, 6, 8}));
        const AlignOutcome a = AlignOnce(reused, s);
        const AlignOutcome b = AlignOnce(fresh, s);
        EXPECT_EQ(a.rms, b.rms);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(a.translation[i], b.translation[i]);
            for (int j = 0; j < 3; ++j) EXPECT_EQ(a.rotation(i, j), b.rotation(i, j));
        }
    }
    // Other compared atoms: set up again.
    reused.CompareAllAtoms();
    CAlignRmsSymmetry fresh;
    fresh.SetReference(Build(Toluene()));
    EXPECT_EQ(AlignOnce(reused, structures[0]).rms, AlignOnce(fresh, structures[0]).rms);
}

TEST(AlignRmsSymmetry, ToleranceIsKeptAndChangesNothing) {
    Lcg rng(3);
    const MoleculeData moved = Perturbed(Ethanol(), AllowedMatchings(Ethanol())[1], 0.2, rng);
    CAlignRmsSymmetry align;
    EXPECT_EQ(align.Tolerance(), 1000000.0);
    align.SetReference(Build(Ethanol()));
    const AlignOutcome before = AlignOnce(align, Build(moved));
    // The new tolerance lies far below the initial one, yet the second RMS must equal the first
    // exactly. The value is merely stored, and it travels with the object through copy
    // construction and assignment.
    align.Tolerance(0.5);
    EXPECT_EQ(align.Tolerance(), 0.5);
    const AlignOutcome after = AlignOnce(align, Build(moved));
    EXPECT_EQ(before.rms, after.rms);
    CAlignRmsSymmetry copy(align);
    EXPECT_EQ(copy.Tolerance(), 0.5);
    CAlignRmsSymmetry assigned;
    assigned = align;
    EXPECT_EQ(assigned.Tolerance(), 0.5);
}

TEST(AlignRmsSymmetry, CopiesAnalyseTheirOwnReference) {
    Lcg rng(8);
    const MoleculeData moved = Perturbed(Toluene(), AllowedMatchings(Toluene())[4], 0.2, rng);
    const ConformerStructure structure = Build(moved);
    // The source lives on the heap so that it can be destroyed ahead of its copies. It has already
    // aligned once when it is copied, so it holds a finished analysis that the copies must not
    // depend on.
    auto source = std::make_unique<CAlignRmsSymmetry>();
    source->SetReference(Build(Toluene()));
    source->CompareAtoms(Ids({0, 1, 2, 3, 7}));
    const double expected = AlignOnce(*source, structure).rms;
    CAlignRmsSymmetry copy(*source);
    CAlignRmsSymmetry assigned;
    assigned = *source;
    source.reset();  // the copies must not look at the source's reference
    EXPECT_EQ(AlignOnce(copy, structure).rms, expected);
    EXPECT_EQ(AlignOnce(assigned, structure).rms, expected);
}

TEST(AlignRmsSymmetry, SetReferenceMakesTheNextAlignAnalyseTheNewMolecule) {
    // Ethanol and dimethyl ether have nine atoms each.
    ProbedAlign align;
    align.SetReference(Build(Ethanol()));
    // A failure after the analysis leaves the handle registered: the
    // structure lacks the partner of a compared CH2 hydrogen.
    align.CompareAtoms(Ids({0, 1, 2, 6}));
    const ConformerStructure ethanol = Build(Ethanol());
    ConformerStructure lacking;
    for (const Miravel::ConformerAtom& a : ethanol.Atoms()) {
        if (a.Id() != FixtureId(7)) lacking.AddAtom(a);
    }
    // The analysis of ethanol succeeds and the failure comes later, when the coordinates of
    // position 7 are looked up. That is what puts a handle into the registry, and the assertion
    // after it makes sure there really is one to be dropped.
    ExpectMessage([&] { AlignOnce(align, lacking); }, "Unable to initialize rms alignment with symmetry.");
    ASSERT_NE(TOPSYM_RMS_Find(align.View()), nullptr);

    // The view keeps its address and the new molecule also has nine atoms, so neither would tell
    // the old handle from a new one. SetReference has to remove it, or the ether would be matched
    // with the symmetry of ethanol.
    align.SetReference(Build(DimethylEther()));
    EXPECT_EQ(TOPSYM_RMS_Find(align.View()), nullptr);
    // A successful alignment keeps its analysis for the next one, outside
    // the registry; a new reference drops it as well.
    EXPECT_LT(AlignOnce(align, Build(DimethylEther())).rms, 1e-6);
    EXPECT_EQ(TOPSYM_RMS_Find(align.View()), nullptr);
    align.SetReference(Build(Ethanol()));
    EXPECT_LT(AlignOnce(align, ethanol).rms, 1e-6);
    align.SetReference(Build(DimethylEther()));
    // The two methyl groups swapped: zero only with the ether's symmetry.
    Lcg rng(1);
    const std::vector<Permutation> matchings = AllowedMatchings(DimethylEther());
    const Permutation& swap = matchings.back();
    // Guards the test itself: if the last matching left position 0 in place, the methyl groups
    // would not be swapped and the final expectation would prove less than it says.
    ASSERT_NE(swap[0], 0);
    const MoleculeData moved = Perturbed(DimethylEther(), swap, 0.0, rng);
    EXPECT_LT(AlignOnce(align, Build(moved)).rms, 1e-5);
}

TEST(AlignRmsSymmetry, ARegisteredHandleIsReusedOnlyForTheSameGraph) {
    ConformerStructure ethanol = Build(Ethanol());
    ConformerStructure ether = Build(DimethylEther());
    Miravel::ConformerAccess view;
    view.Initialize(&ethanol);
    // The cap is a setting of the thread that outlives a call, so the test sets its own value
    // before it opens handles directly.
    TOPSYM_SetMaxMappings(10000);
    TOPSYM_RMS_HANDLE* first = TOPSYM_RMS_Open(&view, 3, {0, 1, 2});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->analysis->groupCount, 0);
    // Same molecule: the analysis is kept.
    TOPSYM_RMS_HANDLE* again = TOPSYM_RMS_Open(&view, 3, {0, 1, 2});
    EXPECT_EQ(again, first);
    // The view now holds another molecule with the same atom count.
    view.Initialize(&ether);
    // The address of the view and the atom count are as before; only the graph behind them
    // differs. The group count tells whose analysis came back: ethanol has none, the ether has 2,
    // its hydrogens and its carbons. The pointers are not compared, since a new handle might be
    // given an old address.
    TOPSYM_RMS_HANDLE* other = TOPSYM_RMS_Open(&view, 3, {0, 1, 2});
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->analysis->groupCount, 2);
    EXPECT_EQ(TOPSYM_RMS_Find(&view), other);
    TOPSYM_RMS_Close(other);
    EXPECT_EQ(TOPSYM_RMS_Find(&view), nullptr);
}

TEST(AlignRmsSymmetry, AtomOrderOfTheStructureDoesNotMatter) {
    Lcg rng(77);
    const MoleculeData moved = Perturbed(Toluene(), AllowedMatchings(Toluene())[5], 0.2, rng);
    const ConformerStructure sameOrder = Build(moved);
    ConformerStructure reversed;
    // The index is tested before it is lowered, so it runs from the last atom to 0 and the
    // unsigned counter does not wrap inside the loop. Ids and coordinates stay with their atoms;
    // just the order of storage is reversed, so code that took a position in the structure for one
    // in the reference would read wrong atoms.
    for (std::size_t k = sameOrder.Atoms().size(); k-- > 0;) reversed.AddAtom(sameOrder.Atoms()[k]);
    for (const Miravel::ConformerBond& b : sameOrder.Bonds()) reversed.AddBond(b);

    for (const std::vector<int>& compared : {std::vector<int>{0, 1, 2, 4, 8, 12}, AllPositions(Toluene())}) {
        CAlignRmsSymmetry align;
        align.SetReference(Build(Toluene()));
        align.CompareAtoms(Ids(compared));
        const double expected = BruteForceRms(Toluene(), moved, compared);
        EXPECT_NEAR(AlignOnce(align, sameOrder).rms, expected, 1e-6);
        EXPECT_NEAR(AlignOnce(align, reversed).rms, expected, 1e-6);
    }
}

TEST(AlignRmsSymmetry, ThreadsWithTheirOwnObjectsDoNotDisturbEachOther) {
    struct Job {
        const MoleculeData& (*molecule)();
        std::vector<int> compared;
        bool factor = false;
    };
    // The jobs mix full and partial comparison, with and without factoring. Neopentane is factored
    // here, which keeps it below the default cap that the extra thread runs into on purpose.
    const std::vector<Job> jobs = {{Toluene, {}},           {Ethane, {}},           {Ethanol, {0, 1, 2, 6}},
                                   {Benzene, {0, 1, 2, 6}}, {Neopentane, {}, true}, {Propofol, {}, true}};
    // The answers of one thread alone.
    std::vector<std::vector<MoleculeData>> inputs(jobs.size());
    std::vector<std::vector<double>> expected(jobs.size());
    Lcg rng(99);
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const MoleculeData& ref = jobs[j].molecule();
        const std::vector<Permutation> matchings = AllowedMatchings(ref);
        CAlignRmsSymmetry align;
        align.SetFactorTerminalAtoms(jobs[j].factor);
        align.SetReference(Build(ref));
        if (!jobs[j].compared.empty()) align.CompareAtoms(Ids(jobs[j].compared));
        for (int k = 0; k < 5; ++k) {
            inputs[j].push_back(Perturbed(ref, matchings[static_cast<std::size_t>(k) % matchings.size()], 0.3, rng));
            expected[j].push_back(AlignOnce(align, Build(inputs[j].back())).rms);
        }
    }
    // One counter per job and a last one for the extra thread, so no two threads write the same
    // element. The counters are read after the joins.
    std::vector<int> mismatches(jobs.size() + 1, 0);
    std::vector<std::thread> threads;
    testing::internal::CaptureStdout();
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        // j is captured by value because the loop changes it while the threads run. The other
        // captures are references to locals that are not modified meanwhile and outlive the
        // threads, as these are joined before the test returns.
        threads.emplace_back([&, j] {
            const MoleculeData& ref = jobs[j].molecule();
            CAlignRmsSymmetry align;
            align.SetFactorTerminalAtoms(jobs[j].factor);
            align.SetReference(Build(ref));
            if (!jobs[j].compared.empty()) align.CompareAtoms(Ids(jobs[j].compared));
            std::vector<ConformerStructure> structures;
            for (const MoleculeData& m : inputs[j]) structures.push_back(Build(m));
            for (int round = 0; round < 40; ++round) {
                for (std::size_t k = 0; k < structures.size(); ++k) {
                    // Compared without tolerance: the same input in another thread must give the
                    // same bits, over 40 rounds of five structures in each job.
                    if (AlignOnce(align, structures[k]).rms != expected[j][k]) ++mismatches[j];
                }
            }
        });
    }
    // Meanwhile another thread keeps hitting the cap and leaving handles.
    threads.emplace_back([&] {
        CAlignRmsSymmetry neopentane;
        neopentane.SetReference(Build(Neopentane()));
        for (int round = 0; round < 5; ++round) {
            try {
                AlignOnce(neopentane, Build(Neopentane()));
                // Reached only if the alignment returns although the cap should have refused it.
                ++mismatches.back();
            } catch (const Properties::CException&) {}
        }
    });
    for (std::thread& t : threads) t.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mismatches, std::vector<int>(jobs.size() + 1, 0));
}

// Each new aligner builds on the storage that the aligners of other
// molecules left behind in the thread; its answers must be those of an
// aligner in a thread that has analysed nothing before.
TEST(AlignRmsSymmetry, NewAlignersAfterOtherMoleculesGiveTheAnswersOfAFreshThread) {
    struct Job {
        const MoleculeData& (*molecule)();
        std::vector<int> compared;
        bool factor = false;
    };
    const std::vector<Job> jobs = {{Propofol, {}, true},
                                   {Water, {}},
                                   {Toluene, {0, 1, 2, 4, 8, 12}},
                                   {Ethane, {}, true},
                                   {Benzene, {}},
                                   {Nitromethane, {0, 1, 2}},
                                   {TertButanol, {}, true},
                                   {Methylpyridine, {}},
                                   {Ethanol, {0, 1, 2, 6}},
                                   {GlycineZwitterion, {}, true},
                                   {Isobutane, {}}};
    Lcg rng(7);
    std::vector<MoleculeData> moved;
    for (const Job& job : jobs) {
        const std::vector<Permutation> matchings = AllowedMatchings(job.molecule());
        moved.push_back(Perturbed(job.molecule(), matchings.back(), 0.2, rng));
    }
    auto alignJob = [&](std::size_t j) {
        CAlignRmsSymmetry align;
        align.SetFactorTerminalAtoms(jobs[j].factor);
        align.SetReference(Build(jobs[j].molecule()));
        if (!jobs[j].compared.empty()) align.CompareAtoms(Ids(jobs[j].compared));
        return AlignOnce(align, Build(moved[j]));
    };
    std::vector<AlignOutcome> fresh(jobs.size());
    // Each job gets a new thread that is joined before the next one starts. Its per-thread storage
    // is therefore untouched by other molecules, which makes these outcomes the yardstick.
    for (std::size_t j = 0; j < jobs.size(); ++j) std::thread([&, j] { fresh[j] = alignJob(j); }).join();
    std::vector<AlignOutcome> after(jobs.size());
    // A single thread runs all jobs, so each aligner after the first can find storage left by its
    // predecessor. The backward pass serves to leave that storage behind and its answers are
    // dropped; those of the forward pass are compared bit for bit.
    std::thread([&] {
        // Twice through, in both orders: larger molecules before smaller
        // ones and the other way round.
        for (std::size_t j = jobs.size(); j-- > 0;) alignJob(j);
        for (std::size_t j = 0; j < jobs.size(); ++j) after[j] = alignJob(j);
    }).join();
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        SCOPED_TRACE(jobs[j].molecule().name);
        EXPECT_EQ(after[j].rms, fresh[j].rms);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(after[j].translation[r], fresh[j].translation[r]);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(after[j].rotation(r, c), fresh[j].rotation(r, c));
        }
    }
}
