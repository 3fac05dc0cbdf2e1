#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "CFindTorsions.h"
#include "ConformerStructure.h"

using Miravel::ConformerStructure;
using Velkor::CFindTorsions;

namespace {

// The finder reads only the bond graph: atoms get ids 1, 2, ... in the
// order given and sit at the origin; bonds are added in the order given.
struct BondSpec {
    int a;
    int b;
    int order = 1;
    bool aromatic = false;
};

ConformerStructure Graph(std::initializer_list<int> elements, std::initializer_list<BondSpec> bonds) {
    ConformerStructure s;
    int id = 0;
    for (int z : elements) s.AddAtom(++id, z, {});
    for (const BondSpec& b : bonds) s.AddBond(b.a, b.b, b.order, b.aromatic);
    return s;
}

// Butane C1-C2-C3-C4; the carbon-carbon bonds come first, then the
// hydrogens of C1 (5-7), C2 (8, 9), C3 (10, 11) and C4 (12-14).
ConformerStructure Butane() {
    return Graph({6, 6, 6, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                 {{1, 2}, {2, 3}, {3, 4}, {1, 5}, {1, 6}, {1, 7}, {2, 8}, {2, 9}, {3, 10}, {3, 11},
                  {4, 12}, {4, 13}, {4, 14}});
}

ConformerStructure Ethane() {
    return Graph({6, 6, 1, 1, 1, 1, 1, 1}, {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 6}, {2, 7}, {2, 8}});
}

// Ring bonds 1-2, 2-3, ..., 6-1 first, then two hydrogens per carbon.
ConformerStructure Cyclohexane() {
    ConformerStructure s = Graph({6, 6, 6, 6, 6, 6}, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}});
    for (int c = 1; c <= 6; ++c) {
        for (int h = 0; h < 2; ++h) {
            const int id = 6 + 2 * (c - 1) + h + 1;
            s.AddAtom(id + 100, 1, {});
            s.AddBond(c, id + 100);
        }
    }
    return s;
}

// Benzene with aromatic ring bonds (order 1, aromatic flag) and one
// hydrogen per carbon.
ConformerStructure Benzene() {
    ConformerStructure s;
    for (int c = 1; c <= 6; ++c) s.AddAtom(c, 6, {});
    for (int c = 1; c <= 6; ++c) s.AddBond(c, c % 6 + 1, 1, true);
    for (int c = 1; c <= 6; ++c) {
        s.AddAtom(100 + c, 1, {});
        s.AddBond(c, 100 + c);
    }
    return s;
}

// C1-C2(x)C3-C4 where x is the central bond under test.
ConformerStructure ChainWithCentralBond(int order, bool aromatic) {
    return Graph({6, 6, 6, 6}, {{1, 2}, {2, 3, order, aromatic}, {3, 4}});
}

using Quad = std::array<int, 4>;

std::vector<Quad> TorsionAtoms(const ConformerStructure& s) {
    std::vector<Quad> out;
    for (const Miravel::ConformerTorsion& t : s.Torsions())
        out.push_back({t.Atom1(), t.Atom2(), t.Atom3(), t.Atom4()});
    return out;
}

struct Flags {
    bool rings = false;
    bool doubles = false;
    bool hydrogens = false;
};

std::vector<Quad> Find(ConformerStructure s, Flags f) {
    CFindTorsions finder;
    Properties::IProperties* p = finder.GetProperties();
    p->SetBoolean(CFindTorsions::PropIncludeBondsInRings, f.rings);
    p->SetBoolean(CFindTorsions::PropIncludeDoubleBonds, f.doubles);
    p->SetBoolean(CFindTorsions::PropIncludeTerminalHydrogens, f.hydrogens);
    finder.FindTorsions(s);
    return TorsionAtoms(s);
}

}  // namespace

TEST(FindTorsions, PublishesThreeBooleanPropertiesInOrder) {
    CFindTorsions finder;
    const Properties::IProperties* p = static_cast<const CFindTorsions&>(finder).GetProperties();
    EXPECT_EQ(p, finder.GetProperties());
    ASSERT_EQ(p->Count(), 3);
    const std::string names[] = {"include bonds in rings", "include double bonds",
                                 "include terminal hydrogens"};
    const std::string* exported[] = {&CFindTorsions::PropIncludeBondsInRings,
                                     &CFindTorsions::PropIncludeDoubleBonds,
                                     &CFindTorsions::PropIncludeTerminalHydrogens};
    for (int i = 0; i < 3; ++i) {
        const Properties::CProperty prop = p->GetPropertyAt(i);
        EXPECT_EQ(prop.Name(), names[i]);
        EXPECT_EQ(*exported[i], names[i]);
        EXPECT_EQ(static_cast<int>(prop.Type()), 4);
        EXPECT_FALSE(prop.Boolean());
    }
}

TEST(FindTorsions, ChoosesBondsAndOuterAtoms) {
    const struct {
        const char* name;
        ConformerStructure structure;
        Flags flags;
        std::vector<Quad> expected;
    } cases[] = {
        // Each methyl carbon has only hydrogens beside the central bond.
        {"butane", Butane(), {}, {{1, 2, 3, 4}}},
        // The outer methyl ends are the last hydrogen of each methyl carbon.
        {"butane, terminal H", Butane(), {false, false, true}, {{7, 1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 14}}},
        {"ethane", Ethane(), {}, {}},
        {"ethane, terminal H", Ethane(), {false, false, true}, {{5, 1, 2, 8}}},
        {"cyclohexane", Cyclohexane(), {}, {}},
        {"cyclohexane, terminal H", Cyclohexane(), {false, false, true}, {}},
        // The first heavy ring neighbour in bond-list order on each side.
        {"cyclohexane, rings",
         Cyclohexane(),
         {true, false, false},
         {{6, 1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 5}, {3, 4, 5, 6}, {4, 5, 6, 1}, {5, 6, 1, 2}}},
        {"benzene, rings", Benzene(), {true, false, false}, {}},
        {"benzene, double bonds", Benzene(), {false, true, false}, {}},
        {"benzene, rings and double bonds",
         Benzene(),
         {true, true, false},
         {{6, 1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 5}, {3, 4, 5, 6}, {4, 5, 6, 1}, {5, 6, 1, 2}}},
        {"double bond", ChainWithCentralBond(2, false), {}, {}},
        {"double bond, double bonds", ChainWithCentralBond(2, false), {false, true, false}, {{1, 2, 3, 4}}},
        {"triple bond", ChainWithCentralBond(3, false), {}, {}},
        {"triple bond, double bonds", ChainWithCentralBond(3, false), {false, true, false}, {{1, 2, 3, 4}}},
        {"aromatic chain bond", ChainWithCentralBond(1, true), {}, {}},
        {"aromatic chain bond, double bonds", ChainWithCentralBond(1, true), {false, true, false}, {{1, 2, 3, 4}}},
        // Orders other than 2 and 3 count as single.
        {"bond order 4", ChainWithCentralBond(4, false), {}, {{1, 2, 3, 4}}},
        {"bond order 0", ChainWithCentralBond(0, false), {}, {{1, 2, 3, 4}}},
        // A hydrogen listed before the heavy neighbours does not win, and of
        // two heavy neighbours the first in bond-list order does.
        {"first heavy neighbour",
         Graph({6, 6, 1, 8, 7, 6}, {{2, 3}, {1, 2}, {2, 4}, {2, 5}, {1, 6}}),
         {false, false, true},
         {{6, 1, 2, 4}}},
        // A dummy atom (atomic number 0) is light like a hydrogen.
        {"dummy atom", Graph({0, 6, 6, 6}, {{1, 2}, {2, 3}, {3, 4}}), {}, {}},
        {"dummy atom, terminal H", Graph({0, 6, 6, 6}, {{1, 2}, {2, 3}, {3, 4}}), {false, false, true},
         {{1, 2, 3, 4}}},
        // A bond to an atom with no other neighbour is never a torsion.
        {"terminal heavy atoms", Graph({17, 6, 6, 17}, {{1, 2}, {2, 3}, {3, 4}}), {true, true, true},
         {{1, 2, 3, 4}}},
        {"no bonds", Graph({6, 6}, {}), {true, true, true}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Find(c.structure, c.flags), c.expected) << c.name;
    }
}

TEST(FindTorsions, ReplacesExistingTorsionsWithFreshIds) {
    ConformerStructure s = Butane();
    s.AddTorsion(5, 1, 2, 8);
    s.AddTorsion(10, 3, 4, 12);
    CFindTorsions finder;
    finder.GetProperties()->SetBoolean(CFindTorsions::PropIncludeTerminalHydrogens, true);
    finder.FindTorsions(s);
    ASSERT_EQ(s.Torsions().size(), 3u);
    // Atoms 1-14 and bonds 15-27: new torsions count on from there.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s.Torsions()[i].Id(), 28 + static_cast<int>(i));

    // Also when nothing qualifies any more.
    ConformerStructure e = Ethane();
    e.AddTorsion(3, 1, 2, 6);
    CFindTorsions defaults;
    defaults.FindTorsions(e);
    EXPECT_TRUE(e.Torsions().empty());
}

TEST(FindTorsions, ReadsThePropertiesAtEveryCall) {
    CFindTorsions finder;
    ConformerStructure s = Butane();
    finder.FindTorsions(s);
    EXPECT_EQ(s.Torsions().size(), 1u);
    finder.GetProperties()->SetBoolean(CFindTorsions::PropIncludeTerminalHydrogens, true);
    finder.FindTorsions(s);
    EXPECT_EQ(s.Torsions().size(), 3u);
}

TEST(FindTorsions, CopiesKeepTheSettingsAndOutliveTheStructure) {
    auto finder = std::make_unique<CFindTorsions>();
    finder->GetProperties()->SetBoolean(CFindTorsions::PropIncludeTerminalHydrogens, true);
    {
        ConformerStructure gone = Ethane();
        finder->FindTorsions(gone);
    }
    // The structure of the last call is gone: copying must not reach it.
    CFindTorsions copy(*finder);
    CFindTorsions assigned;
    assigned = *finder;
    finder.reset();
    for (CFindTorsions* f : {&copy, &assigned}) {
        EXPECT_TRUE(f->GetProperties()->GetProperty(CFindTorsions::PropIncludeTerminalHydrogens).Boolean());
        ConformerStructure s = Butane();
        f->FindTorsions(s);
        EXPECT_EQ(s.Torsions().size(), 3u);
    }
}
