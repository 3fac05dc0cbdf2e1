#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Molecules.h"
#include "PropertyChecks.h"
#include <velkor/CFindTorsions.h>
#include <velkor/ConformerStructure.h>

using Miravel::ConformerStructure;
using Velkor::CFindTorsions;
using VelkorTest::Benzene;
using VelkorTest::Butane;
using VelkorTest::Cyclohexane;
using VelkorTest::Ethane;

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

// C1-C2(x)C3-C4 where x is the central bond under test.
ConformerStructure ChainWithCentralBond(int order, bool aromatic) {
    return Graph({6, 6, 6, 6}, {{1, 2}, {2, 3, order, aromatic}, {3, 4}});
}

using Quad = std::array<int, 4>;

std::vector<Quad> TorsionAtoms(const ConformerStructure& s) {
    std::vector<Quad> out;
    for (const Miravel::ConformerTorsion& t : s.Torsions()) out.push_back({t.Atom1(), t.Atom2(), t.Atom3(), t.Atom4()});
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
    using Properties::PropertyType;
    CFindTorsions finder;
    VelkorTest::ExpectPublishedProperties(
        finder,
        {
            {&CFindTorsions::PropIncludeBondsInRings, "include bonds in rings", PropertyType::Boolean, 0},
            {&CFindTorsions::PropIncludeDoubleBonds, "include double bonds", PropertyType::Boolean, 0},
            {&CFindTorsions::PropIncludeTerminalHydrogens, "include terminal hydrogens", PropertyType::Boolean, 0},
        });
}

// The shared molecules list heavy-heavy bonds first, then each heavy atom's
// hydrogens in turn: butane H5-7 on C1 ... H12-14 on C4, ethane H3-5 on C1
// and H6-8 on C2, cyclohexane ring bonds 1-2, ..., 6-1, benzene aromatic.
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
        {"dummy atom, terminal H", Graph({0, 6, 6, 6}, {{1, 2}, {2, 3}, {3, 4}}), {false, false, true}, {{1, 2, 3, 4}}},
        // A bond to an atom with no other neighbour is never a torsion.
        {"terminal heavy atoms", Graph({17, 6, 6, 17}, {{1, 2}, {2, 3}, {3, 4}}), {true, true, true}, {{1, 2, 3, 4}}},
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
    ConformerStructure bare = s;
    bare.DeleteTorsions();
    CFindTorsions finder;
    finder.GetProperties()->SetBoolean(CFindTorsions::PropIncludeTerminalHydrogens, true);
    finder.FindTorsions(s);
    ASSERT_EQ(s.Torsions().size(), 3u);
    // Fresh ids, counting on from the atoms and bonds.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s.Torsions()[i].Id(), bare.GetNextId() + static_cast<int>(i));

    // Also when nothing qualifies any more.
    ConformerStructure e = Ethane();
    ASSERT_FALSE(e.Torsions().empty());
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
