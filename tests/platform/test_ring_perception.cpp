// Ring membership of bonds after Analyze, and the errors of building a
// structure by hand.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "Molecules.h"
#include <velkor/CException.h>
#include <velkor/CRandom.h>
#include <velkor/ConformerAccess.h>

using Miravel::ConformerAccess;
using Miravel::ConformerStructure;
using Properties::CException;

namespace {

using BondSet = std::set<std::pair<int, int>>;

// Analyses a copy, because the view takes a pointer to a structure that is not const. Each pair
// keeps the atom order of the stored bond, so the expected sets must use that order too: the
// closing bond of a six-ring is {6, 1} and not {1, 6}.
BondSet RingBonds(const ConformerStructure& s) {
    ConformerStructure copy = s;
    ConformerAccess access;
    access.Initialize(&copy);
    access.Analyze();
    BondSet ring;
    for (const auto& b : access.Bonds()) {
        if (b.inRing) ring.insert({b.bond->Atom1(), b.bond->Atom2()});
    }
    return ring;
}

// A bond lies on a ring exactly when its atoms stay connected without it.
bool ConnectedWithout(const ConformerStructure& s, std::size_t skipped) {
    // An independent check on the ring search: remove one bond, search outwards from its first
    // atom and see whether the second is still reached. In a ring of six the other five bonds
    // still join the two atoms; in a chain nothing does.
    const int from = s.Bonds()[skipped].Atom1(), to = s.Bonds()[skipped].Atom2();
    std::set<int> seen{from};
    std::vector<int> stack{from};
    while (!stack.empty()) {
        const int a = stack.back();
        stack.pop_back();
        for (std::size_t i = 0; i < s.Bonds().size(); ++i) {
            // The bond is left out by its position in the list and not by its atoms.
            if (i == skipped) continue;
            const auto& b = s.Bonds()[i];
            // Gives the atom at the far end of the bond, or 0 if the bond does not touch `a`. This
            // relies on 0 not being used as an atom id; Graph numbers its atoms from 1.
            const int other = b.Atom1() == a ? b.Atom2() : (b.Atom2() == a ? b.Atom1() : 0);
            // The insertion succeeds only the first time an atom is met, so each atom is pushed at
            // most once and the search ends even when the graph has rings.
            if (other != 0 && seen.insert(other).second) stack.push_back(other);
        }
    }
    return seen.count(to) > 0;
}

// Builds a structure from connections alone: carbons with ids 1 to `atoms`, placed one apart on a
// line so that their positions differ. The pairs must name existing atoms and must not repeat,
// since AddBond throws otherwise.
ConformerStructure Graph(int atoms, const std::vector<std::pair<int, int>>& bonds) {
    ConformerStructure s;
    for (int i = 1; i <= atoms; ++i) s.AddAtom(i, 6, {static_cast<double>(i), 0.0, 0.0});
    for (const auto& [a, b] : bonds) s.AddBond(a, b);
    return s;
}

struct RingCase {
    const char* name;
    std::function<ConformerStructure()> build;
    BondSet ring;
};

TEST(RingPerception, RingBondsAndOnlyThemAreInRing) {
    const RingCase cases[] = {
        {"butane", [] { return VelkorTest::Butane(); }, {}},
        {"cyclohexane", VelkorTest::Cyclohexane, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}}},
        {"toluene (ring and a chain bond)", VelkorTest::Toluene, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}}},
        {"naphthalene (fused, shared bond)",
         VelkorTest::Naphthalene,
         {{9, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 10}, {10, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}}},
        {"decalin (fused)",
         VelkorTest::Decalin,
         {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}, {1, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 2}}},
        {"norbornane (bridged)",
         VelkorTest::Norbornane,
         {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}, {1, 7}, {7, 4}}},
        {"spiroheptane (spiro)",
         VelkorTest::Spiroheptane,
         {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {1, 5}, {5, 6}, {6, 7}, {7, 1}}},
        // Two triangles joined by a two-bond chain, a lone atom and a
        // separate ring: the chain bonds are bridges.
        {"rings joined by a chain, several components",
         [] {
             // Bonds 3-4, 4-5 and 5-6 lead from the triangle 1-2-3 to the triangle 6-7-8 and are
             // missing from the expected set. Atom 9 has no bond, and 10 to 13 form a ring of four
             // that is not connected to the rest, so the search has to start anew in each
             // component.
             return Graph(13, {{1, 2},
                               {2, 3},
                               {3, 1},
                               {3, 4},
                               {4, 5},
                               {5, 6},
                               {6, 7},
                               {7, 8},
                               {8, 6},
                               {10, 11},
                               {11, 12},
                               {12, 13},
                               {13, 10}});
         },
         {{1, 2}, {2, 3}, {3, 1}, {6, 7}, {7, 8}, {8, 6}, {10, 11}, {11, 12}, {12, 13}, {13, 10}}},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RingBonds(c.build()), c.ring);
    }
}

TEST(RingPerception, AgreesWithRemovingEachBondOnRandomGraphs) {
    Velkor::CRandom random;
    // A fixed seed gives the same graphs in every run, so the graph number in a failure message
    // can be used to find the case again.
    random.SetSeed(11);
    for (int graph = 0; graph < 40; ++graph) {
        // A draw of 0.5 gives 4 + 13 = 17 atoms.
        const int n = 4 + static_cast<int>(random.Next() * 26.0);
        // A random tree plus a few extra bonds, so that rings, bridges and
        // rings sharing atoms all occur.
        std::set<std::pair<int, int>> bonds;
        // Each atom from 2 on is bonded to one with a lower number, which gives a connected tree
        // without rings. For i = 9 a draw of 0.5 gives 1 + 4 = 5, so the bond is 5-9.
        for (int i = 2; i <= n; ++i) bonds.insert({1 + static_cast<int>(random.Next() * (i - 1)), i});
        const int extra = static_cast<int>(random.Next() * 5.0);
        for (int k = 0; k < extra; ++k) {
            const int a = 1 + static_cast<int>(random.Next() * n), b = 1 + static_cast<int>(random.Next() * n);
            // AddBond refuses a bond from an atom to itself and a second bond between the same
            // atoms in either direction, so such draws are dropped. A graph can therefore get
            // fewer than `extra` additional bonds.
            if (a != b && !bonds.count({a, b}) && !bonds.count({b, a})) bonds.insert({a, b});
        }
        ConformerStructure s = Graph(n, {bonds.begin(), bonds.end()});
        ConformerAccess access;
        access.Initialize(&s);
        access.Analyze();
        for (std::size_t i = 0; i < s.Bonds().size(); ++i) {
            // Compares by position, which relies on the view listing its bonds in the order of the
            // structure.
            EXPECT_EQ(access.Bonds()[i].inRing, ConnectedWithout(s, i))
                << "graph " << graph << " bond " << s.Bonds()[i].Atom1() << "-" << s.Bonds()[i].Atom2();
        }
    }
}

// A torsion belongs to the bond between its second and third atoms. Butane already has one about
// C2-C3, so the added ones get positions 1 to 3.
TEST(RingPerception, AnalyzeLinksEachBondToItsFirstTorsion) {
    ConformerStructure butane = VelkorTest::Butane();
    butane.AddTorsion(5, 1, 2, 8);
    butane.AddTorsion(14, 4, 3, 2);  // about C3-C4, atoms given backwards
    butane.AddTorsion(1, 2, 3, 10);  // second torsion about C2-C3
    ConformerAccess access;
    access.Initialize(&butane);
    access.Analyze();
    const auto bondOf = [&](int a, int b) { return access.FindBond(access.GetAtom(a), access.GetAtom(b)); };
    // Two torsions share this bond, those at positions 0 and 3, and the bond keeps the first.
    EXPECT_EQ(bondOf(2, 3)->torsion, &access.Torsions()[0]);
    EXPECT_EQ(bondOf(1, 2)->torsion, &access.Torsions()[1]);
    EXPECT_EQ(bondOf(4, 3)->torsion, &access.Torsions()[2]);
    // No torsion has C1 and atom 5 as its middle atoms, so this bond stays without one.
    EXPECT_EQ(bondOf(1, 5)->torsion, nullptr);
    // The link from torsion to bond is set for the second torsion as well, although the bond
    // itself points to the first.
    EXPECT_EQ(access.Torsions()[3].bond, bondOf(2, 3));
}

// A view given one structure after another keeps its storage; its records
// must be those of a view made for the last structure alone.
TEST(RingPerception, AViewGivenAnotherStructureHoldsOnlyItsRecords) {
    ConformerStructure naphthalene = VelkorTest::Naphthalene();
    // Naphthalene comes without torsions; this one lies about the shared ring bond 9-10, so the
    // view also has a ring bond with a torsion to carry over or clear.
    naphthalene.AddTorsion(1, 9, 10, 4);
    ConformerStructure butane = VelkorTest::Butane();
    butane.AddTorsion(5, 1, 2, 8);
    ConformerStructure norbornane = VelkorTest::Norbornane();
    // The atom counts run 18, 14, 19, 14, 18, so the reused view has to shrink and grow, and it
    // meets two of the structures a second time.
    ConformerStructure* order[] = {&naphthalene, &butane, &norbornane, &butane, &naphthalene};
    ConformerAccess reused;
    for (ConformerStructure* s : order) {
        reused.Initialize(s);
        ConformerAccess fresh;
        fresh.Initialize(s);
        // Both views are analysed at the end of the body, so the first round compares them
        // straight after Initialize. Ring flags or torsion links left over from the previous
        // structure would show up there, before Analyze can overwrite them.
        for (bool analysed : {false, true}) {
            SCOPED_TRACE(analysed ? "analysed" : "initialised");
            // Different sizes must end the test, because the loops below index both views up to
            // the size of the fresh one.
            ASSERT_EQ(reused.Atoms().size(), fresh.Atoms().size());
            ASSERT_EQ(reused.Bonds().size(), fresh.Bonds().size());
            ASSERT_EQ(reused.Torsions().size(), fresh.Torsions().size());
            // Each view has atom records of its own, so their addresses differ even when the
            // contents agree. Positions are compared instead, with -1 for null. The `atom` and
            // `bond` pointers compared directly below lead into the one structure both views
            // share.
            const auto index = [](const ConformerAccess& view, const Miravel::AtomRef* a) {
                return a == nullptr ? -1 : view.IndexOf(a);
            };
            for (std::size_t i = 0; i < fresh.Atoms().size(); ++i) {
                const auto& a = reused.Atoms()[i];
                const auto& b = fresh.Atoms()[i];
                EXPECT_EQ(a.atom, b.atom);
                ASSERT_EQ(a.bonds.size(), b.bonds.size());
                for (std::size_t k = 0; k < b.bonds.size(); ++k) EXPECT_EQ(a.bonds[k]->bond, b.bonds[k]->bond);
            }
            for (std::size_t i = 0; i < fresh.Bonds().size(); ++i) {
                const auto& a = reused.Bonds()[i];
                const auto& b = fresh.Bonds()[i];
                EXPECT_EQ(a.bond, b.bond);
                EXPECT_EQ(index(reused, a.atom1), index(fresh, b.atom1));
                EXPECT_EQ(index(reused, a.atom2), index(fresh, b.atom2));
                EXPECT_EQ(a.inRing, b.inRing) << "bond " << i;
                EXPECT_EQ(a.torsion == nullptr, b.torsion == nullptr) << "bond " << i;
            }
            for (std::size_t i = 0; i < fresh.Torsions().size(); ++i) {
                EXPECT_EQ(reused.Torsions()[i].torsion, fresh.Torsions()[i].torsion);
                EXPECT_EQ(reused.Torsions()[i].customTorsion, nullptr);
            }
            reused.Analyze();
            fresh.Analyze();
        }
    }
}

// A refused change has to throw and leave nothing half done, such as a bond that was stored before
// its atoms were checked.
TEST(StructureBuilding, ErrorsLeaveTheStructureAsItWas) {
    struct ErrorCase {
        const char* name;
        std::function<void(ConformerStructure&)> change;
    };
    // Each change breaks one rule of the structure. The bond 2-1 repeats 1-2 with its atoms
    // swapped. The bond with a used id joins 1 and 3, which exist and are not yet bonded, so only
    // the id is wrong. The torsion 1-2-4-3 names four existing atoms, but its middle pair 2-4 has
    // no bond.
    const ErrorCase cases[] = {
        {"duplicate atom id", [](ConformerStructure& s) { s.AddAtom(3, 6, {}); }},
        {"bond to an unknown atom", [](ConformerStructure& s) { s.AddBond(1, 99); }},
        {"bond of an atom to itself", [](ConformerStructure& s) { s.AddBond(2, 2); }},
        {"second bond between two atoms", [](ConformerStructure& s) { s.AddBond(2, 1); }},
        {"duplicate bond id",
         [](ConformerStructure& s) { s.AddBond(Miravel::ConformerBond(s.Bonds()[0].Id(), 1, 3)); }},
        {"torsion over an unknown atom", [](ConformerStructure& s) { s.AddTorsion(1, 2, 3, 99); }},
        {"torsion about atoms not bonded", [](ConformerStructure& s) { s.AddTorsion(1, 2, 4, 3); }},
        {"duplicate torsion id",
         [](ConformerStructure& s) { s.AddTorsion(Miravel::ConformerTorsion(s.Torsions()[0].Id(), 4, 3, 2, 1)); }},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConformerStructure s = VelkorTest::Butane();
        const ConformerStructure before = s;
        try {
            c.change(s);
            // Reached only when the change did not throw. It records a failure without leaving the
            // test, so the structure is still compared below.
            ADD_FAILURE() << "no exception";
        } catch (const CException& e) {
            EXPECT_EQ(e.Code(), 0);
            EXPECT_FALSE(e.Message().empty());
        }
        EXPECT_TRUE(s.IsConformer(before));
        EXPECT_EQ(s.Torsions().size(), before.Torsions().size());
    }
}

TEST(StructureBuilding, LookupsOfUnknownIdsGiveNull) {
    ConformerStructure s = VelkorTest::Butane();
    ConformerAccess access;
    access.Initialize(&s);
    // Covers a negative id, zero, an unused small id and one far above those in use; a lookup must
    // handle them all without reading outside its storage.
    for (int id : {-1, 0, 99, 1 << 30}) {
        EXPECT_EQ(s.GetAtom(id), nullptr) << id;
        EXPECT_EQ(access.GetAtom(id), nullptr) << id;
    }
    EXPECT_EQ(access.GetBond(-1), nullptr);
    EXPECT_EQ(access.GetTorsion(-1), nullptr);
    // A view that was not given a structure must answer lookups with null as well.
    ConformerAccess empty;
    EXPECT_EQ(empty.Structure(), nullptr);
    EXPECT_EQ(empty.GetAtom(1), nullptr);
    // Large, sparse ids are found as well.
    s.AddAtom(1000000, 1, {});
    // Asks the structure and not the view, which was initialised before this atom was added. The
    // check has to end the test on null, as the next line dereferences the result.
    ASSERT_NE(s.GetAtom(1000000), nullptr);
    EXPECT_EQ(s.GetAtom(1000000)->AtomicNumber(), 1);
    // The next id follows the highest one in use, not the number of atoms: 15 atoms with 1000000
    // as the highest id give 1000001.
    EXPECT_EQ(s.GetNextId(), 1000001);
}

}  // namespace
