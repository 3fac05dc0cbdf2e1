// Topological symmetry analysis: classes, items, groups, mappings, units.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "SymmetryMolecules.h"
#include "Topsym.h"
#include <velkor/CException.h>
#include <velkor/ConformerAccess.h>

using namespace Velkor;
using namespace symmetry_fixtures;

namespace {

// Keeps the structure and its view alive next to the result.
struct Analysed {
    // The view is given the address of this member, so the two have to stay together in one object
    // for as long as the view is used.
    Miravel::ConformerStructure structure;
    Miravel::ConformerAccess view;
    TOPSYM_RESULT_PTR result;

    // A cap of 0 means no limit. It is set on the calling thread and stays in force after the
    // object is gone, so a test that depends on a limit has to pass its own.
    explicit Analysed(const MoleculeData& data, std::int32_t cap = 0, bool factor = false) : structure(Build(data)) {
        view.Initialize(&structure);
        TOPSYM_SetMaxMappings(cap);
        result = TOPSYM(TOPSYM_Input(view), factor);
    }
};

std::vector<int> GroupSizes(const TOPSYM_RESULT& r) {
    std::vector<int> sizes;
    for (const TOPSYM_NODE* g : r.groups) sizes.push_back(g->count);
    return sizes;
}

// (mappings, atoms per mapping) of each mapping set, in unit order.
std::vector<std::pair<int, int>> MappingShapes(const TOPSYM_RESULT& r) {
    // In a mapping set the width is the number of lists, one for each mapping, and the count is
    // the length of each list. In a group, the count is the number of its member atoms.
    std::vector<std::pair<int, int>> shapes;
    for (const TOPSYM_NODE* m : r.mappingSets) shapes.emplace_back(m->width, m->count);
    return shapes;
}

// N-methyldiethanolamine's heavy atoms, labelled as hosts label them with
// their hydrogens (128 per hydrogen): the component of the two arms is
// formed from the hydroxyls inwards, which is not the order of its classes.
const MoleculeData& LabelledDiethanolamine() {
    // The first number of an atom is its element plus 128 for each hydrogen: 390 = 6 + 3 * 128 is
    // a methyl carbon, 262 = 6 + 2 * 128 a CH2 and 136 = 8 + 128 a hydroxyl oxygen. Atoms with
    // different labels cannot fall into one class.
    static const MoleculeData data{"LabelledDiethanolamine",
                                   {{7, 0, 0, 0},
                                    {390, 1, 0, 0},
                                    {262, 0, 1, 0},
                                    {262, 0, 2, 0},
                                    {136, 0, 3, 0},
                                    {262, 0, -1, 0},
                                    {262, 0, -2, 0},
                                    {136, 0, -3, 0}},
                                   {{0, 1}, {0, 2}, {2, 3}, {3, 4}, {0, 5}, {5, 6}, {6, 7}}};
    return data;
}

struct ClassificationCase {
    const MoleculeData& (*molecule)();
    // The expectations of a row account for each atom once: unsymmetric atoms, two per SBP item,
    // three per SBT item and the group members. Toluene gives 4 + 0 + 3 + 8 = 15, ethanol 4 + 2 +
    // 3 = 9.
    int unsymmetric;
    int sbpItems;
    int sbtItems;
    std::vector<int> groupSizes;
    std::vector<std::pair<int, int>> mappingSets;
};

}  // namespace

TEST(TopsymClassification, ItemsGroupsAndMappingsOfSmallMolecules) {
    // The mapping counts follow from the molecules: methane's four hydrogens have 4! = 24 orders;
    // ethane has 2 * 6 * 6 = 72, its ends swapped or not and each methyl in 6 orders; benzene has
    // 6 turns, each with or without a flip, which makes 12.
    const std::vector<ClassificationCase> cases = {
        {Water, 1, 1, 0, {}, {}},
        {Ammonia, 1, 0, 1, {}, {}},
        {Methane, 1, 0, 0, {4}, {{24, 4}}},
        {Ethane, 0, 0, 0, {6, 2}, {{72, 8}}},
        {Benzene, 0, 0, 0, {6, 6}, {{12, 12}}},
        // Ortho and meta carbons and hydrogens: the ring flip.
        {Toluene, 4, 0, 1, {2, 2, 2, 2}, {{2, 8}}},
        {Nitromethane, 2, 1, 1, {}, {}},
        {Ethanol, 4, 1, 1, {}, {}},
        {AceticAcid, 5, 0, 1, {}, {}},
        {DimethylEther, 1, 0, 0, {6, 2}, {{72, 8}}},
        {Formaldehyde, 2, 1, 0, {}, {}},
        {LabelledDiethanolamine, 2, 0, 0, {2, 2, 2}, {{2, 6}}},
    };
    // Group sizes in class order: hydrogens come first.
    for (const ClassificationCase& c : cases) {
        Analysed a(c.molecule());
        SCOPED_TRACE(c.molecule().name);
        ASSERT_TRUE(a.result);
        const TOPSYM_RESULT& r = *a.result;
        // A result without atoms of a kind has a null pointer for it instead of an empty node, so
        // null counts as zero here.
        EXPECT_EQ(r.unsymmetric ? r.unsymmetric->count : 0, c.unsymmetric);
        EXPECT_EQ(r.sbp ? r.sbp->count : 0, c.sbpItems);
        EXPECT_EQ(r.sbt ? r.sbt->count : 0, c.sbtItems);
        EXPECT_EQ(GroupSizes(r), c.groupSizes);
        EXPECT_EQ(r.groupCount, static_cast<int>(c.groupSizes.size()));
        EXPECT_EQ(MappingShapes(r), c.mappingSets);
        EXPECT_EQ(r.mappingSetCount, static_cast<int>(c.mappingSets.size()));
    }
}

TEST(TopsymClassification, MarksItemsAndClassNumbers) {
    Analysed water(Water());
    const TOPSYM_RESULT& w = *water.result;
    EXPECT_EQ(w.unsymmetric->List(0)[0], 0);
    EXPECT_EQ(w.sbp->width, 2);
    // A pair is spread over the two lists: item i consists of List(0)[i] and List(1)[i]. Which
    // hydrogen comes first is left open; the sum holds for either order.
    EXPECT_EQ(w.sbp->List(0)[0] + w.sbp->List(1)[0], 1 + 2);
    // The mark tells where an atom went: 0 for unsymmetric atoms, a negative number for members of
    // items, a positive one for members of groups.
    EXPECT_EQ(w.graph.atoms[0].mark, 0);
    EXPECT_EQ(w.graph.atoms[1].mark, -2);
    EXPECT_EQ(w.graph.atoms[2].mark, -2);

    // Toluene: 8 group members; the removed atoms get 9, 10, ... by id.
    Analysed toluene(Toluene());
    const TOPSYM_RESULT& t = *toluene.result;
    // Group members keep the lower class numbers. The seven other atoms, four unsymmetric and
    // three methyl hydrogens, are numbered on from there in atom order, so the counter must end at
    // 8 + 7 = 15.
    int next = 8;
    for (const TOPSYM_ATOM& atom : t.graph.atoms) {
        if (atom.mark <= 0) {
            EXPECT_EQ(atom.symClass, ++next) << "atom " << atom.id;
        } else {
            EXPECT_EQ(atom.item, 1) << "atom " << atom.id;  // the only component
            // A positive mark is the number of the atom's group, counted from 1, and the group's
            // node repeats that number in its width. Here width is not a number of lists, unlike
            // in mapping sets.
            EXPECT_EQ(t.groups[static_cast<std::size_t>(atom.mark - 1)]->width, atom.mark);
        }
    }
    EXPECT_EQ(next, 15);
    // Nodes newest first: the mapping set, the groups, then SBT and the
    // unsymmetric atoms.
    std::vector<int> kinds;
    for (const TOPSYM_NODE* n = t.nodes.get(); n != nullptr; n = n->next.get()) kinds.push_back(n->kind);
    EXPECT_EQ(kinds, (std::vector<int>{1, 4, 4, 4, 4, 3, 0}));
}

TEST(TopsymClassification, UnbondedEqualAtomsFormAGroupNotAPair) {
    // The two atoms are equal but share no neighbour, so they cannot be an SBP item, whose two
    // atoms hang on one parent. They become a group of two instead, with the identity and the swap
    // as its two mappings.
    MoleculeData helium{"HeliumPair", {{2, 0, 0, 0}, {2, 3, 0, 0}}, {}};
    Analysed a(helium);
    ASSERT_TRUE(a.result);
    EXPECT_EQ(a.result->sbp, nullptr);
    EXPECT_EQ(GroupSizes(*a.result), std::vector<int>{2});
    EXPECT_EQ(MappingShapes(*a.result), (std::vector<std::pair<int, int>>{{2, 2}}));
}

TEST(TopsymClassification, EmptyInputGivesAnEmptyResult) {
    // An input without atoms is no error: the result exists, has no nodes and counts no units.
    // TOPSYM_Free also sets the caller's pointer to null.
    TOPSYM_SetMaxMappings(0);
    TOPSYM_RESULT_PTR r = TOPSYM(TOPSYM_GRAPH());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->atomCount, 0);
    EXPECT_EQ(r->nodes, nullptr);
    EXPECT_EQ(TOPSYM_UnitCount(r.get()), 0);
    TOPSYM_Free(r);
    EXPECT_EQ(r, nullptr);
}

TEST(TopsymClassification, TenBondsThrowEvenInAnUnsymmetricPart) {
    // A carbon with ten different neighbours: nothing is symmetric.
    MoleculeData crowded{"Crowded", {{6, 0, 0, 0}}, {}};
    for (int k = 1; k <= 10; ++k) {
        // The neighbours get the elements 2 to 11, all different, so no two of them can be
        // exchanged. The limit must thus be checked for each atom and not just for those that
        // enter the search for mappings.
        crowded.atoms.push_back({k + 1, static_cast<double>(k), 0, 0});
        crowded.bonds.emplace_back(0, k);
    }
    try {
        Analysed a(crowded);
        FAIL() << "no exception";
    } catch (const Properties::CException& e) {
        EXPECT_EQ(e.Message(), "No atom may have more than 9 bonds.");
        EXPECT_EQ(e.Code(), 0);
    }
}

TEST(TopsymMappings, EveryMappingIsADistinctAutomorphism) {
    for (auto molecule : {Methane, Ethane, Benzene, Toluene, DimethylEther, Propofol, LabelledDiethanolamine}) {
        Analysed a(molecule());
        SCOPED_TRACE(molecule().name);
        const TOPSYM_RESULT& r = *a.result;
        const std::vector<TOPSYM_ATOM>& atoms = r.graph.atoms;
        // Looks only at the first bondCount entries; those behind them do not belong to the atom.
        auto bonded = [&](int x, int y) {
            const TOPSYM_ATOM& ax = atoms[static_cast<std::size_t>(x)];
            return std::find(ax.neighbours, ax.neighbours + ax.bondCount, y) != ax.neighbours + ax.bondCount;
        };
        for (const TOPSYM_NODE* set : r.mappingSets) {
            std::set<std::vector<int>> seen;
            // The first list is the yardstick: list k stands for the permutation that takes
            // base[i] to m[i]. Bonds are checked among the atoms of the component only, so a bond
            // to an atom outside it is not covered here.
            const int* base = set->List(0);
            for (int k = 0; k < set->width; ++k) {
                const int* m = set->List(k);
                seen.insert(std::vector<int>(m, m + set->count));
                // Atoms at equal positions correspond: elements and bonds
                // among the component's atoms are preserved. Positions
                // follow the classes, so the groups come in class order.
                for (int i = 0; i < set->count; ++i) {
                    if (i > 0) {
                        EXPECT_LE(atoms[static_cast<std::size_t>(m[i - 1])].mark,
                                  atoms[static_cast<std::size_t>(m[i])].mark);
                    }
                    EXPECT_EQ(atoms[static_cast<std::size_t>(m[i])].element,
                              atoms[static_cast<std::size_t>(base[i])].element);
                    for (int j = 0; j < set->count; ++j) {
                        EXPECT_EQ(bonded(m[i], m[j]), bonded(base[i], base[j]));
                    }
                }
            }
            // The set drops repeated lists, so a size equal to the width shows that no mapping was
            // listed twice.
            EXPECT_EQ(static_cast<int>(seen.size()), set->width);
        }
    }
}

TEST(TopsymMappings, EthaneFinishesExactly127States) {
    Analysed a(Ethane());
    // The counter belongs to the thread and still holds the value of the analysis just finished.
    // The number is larger than the 72 mappings because partial assignments count as well, and the
    // tests of the cap rely on it.
    EXPECT_EQ(TOPSYM_FinishedStates(), 127);
    ASSERT_TRUE(a.result);
}

TEST(TopsymMappings, TheCapCountsFinishedStates) {
    // A search that needs exactly as many states as the cap already fails.
    testing::internal::CaptureStdout();
    // The constructor throws, so no object comes into being. The cap of 127 is nevertheless set on
    // the thread, and the next analysis replaces it with 128.
    EXPECT_THROW(Analysed(Ethane(), 127), Properties::CException);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: Maximum number of TOPSYM mappings (127) exceeded - TOPSYM aborted.\n");
    Analysed a(Ethane(), 128);
    ASSERT_TRUE(a.result);
    EXPECT_EQ(a.result->mappingSets[0]->width, 72);
    // Negative caps are taken as 0, which means no limit. This also leaves the thread without a
    // cap for whatever runs next.
    TOPSYM_SetMaxMappings(-5);
    EXPECT_EQ(TOPSYM_MaxMappings(), 0);
}

TEST(TopsymMappings, NeopentaneExceedsTheCap) {
    testing::internal::CaptureStdout();
    try {
        Analysed a(Neopentane(), 10000);
        // The capture has to be ended on this path too, before FAIL leaves the test; otherwise the
        // output would stay redirected for the tests that follow.
        testing::internal::GetCapturedStdout();
        FAIL() << "no exception";
    } catch (const Properties::CException& e) {
        EXPECT_EQ(e.Message(), "Maximum number of symmetry mappings exceeded.");
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "WARNING: Maximum number of TOPSYM mappings (10000) exceeded - TOPSYM aborted.\n");
    }
    // The count stops at the cap itself: the search ends on reaching state 10000, not after
    // passing it.
    EXPECT_EQ(TOPSYM_FinishedStates(), 10000);
    TOPSYM_SetMaxMappings(0);
}

TEST(TopsymMappings, EachThreadHasItsOwnCapAndCounter) {
    // One thread keeps failing under a small cap while the others analyse
    // without one: neither disturbs the other's cap, counter or storage.
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    testing::internal::CaptureStdout();
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 50; ++round) {
                try {
                    // Thread 0 analyses ethane with a cap of 20 and is refused, thread 1 benzene
                    // without a cap, threads 2 and 3 ethane without one. If the cap were shared,
                    // the limit of 20 would also stop the others.
                    Analysed a(t == 0 ? Ethane() : (t == 1 ? Benzene() : Ethane()), t == 0 ? 20 : 0);
                    const int expected = t == 1 ? 12 : 72;
                    if (!a.result || a.result->mappingSets[0]->width != expected)
                        ++failures[static_cast<std::size_t>(t)];
                    if (t != 1 && TOPSYM_FinishedStates() != 127) ++failures[static_cast<std::size_t>(t)];
                } catch (const Properties::CException&) {
                    // An exception is in order only in thread 0, and there the counter must stand
                    // exactly at its own cap of 20. States counted by another thread would shift
                    // it.
                    if (t != 0 || TOPSYM_FinishedStates() != 20) ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(failures, (std::vector<int>{0, 0, 0, 0}));
}

TEST(TopsymUnits, ClosureAndUnitQueries) {
    Analysed a(Toluene());
    const TOPSYM_RESULT* r = a.result.get();
    // Positions: 0 methyl C, 1..6 ring C (1 ipso), 7..9 methyl H, 10..14 ring H.
    std::vector<std::int32_t> closure;
    const std::int32_t methylH[] = {8};
    // A closure adds every atom that can take the place of a given one. One methyl hydrogen brings
    // in the other two, and the return value is the number of atoms written.
    EXPECT_EQ(TOPSYM_Closure(methylH, 1, r, &closure), 3);
    EXPECT_EQ(closure, (std::vector<std::int32_t>{7, 8, 9}));
    const std::int32_t mixed[] = {2, 1, 6, 0};  // ortho C twice, ipso, methyl C
    // The input may be unsorted and name both members of a group; the answer is ascending and free
    // of repeats. The meta carbons stay out although they share the component with the ortho ones,
    // because no mapping exchanges the two kinds.
    EXPECT_EQ(TOPSYM_Closure(mixed, 4, r, &closure), 4);
    EXPECT_EQ(closure, (std::vector<std::int32_t>{0, 1, 2, 6}));
    // Toluene has the positions 0 to 14, so 15 is the first one outside. A bad position makes the
    // whole query return 0, while an empty list or a null argument returns -1.
    const std::int32_t outside[] = {1, 15};
    EXPECT_EQ(TOPSYM_Closure(outside, 2, r, &closure), 0);
    EXPECT_EQ(TOPSYM_Closure(methylH, 0, r, &closure), -1);
    EXPECT_EQ(TOPSYM_Closure(nullptr, 1, r, &closure), -1);
    EXPECT_EQ(TOPSYM_Closure(methylH, 1, nullptr, &closure), -1);
    EXPECT_EQ(TOPSYM_Closure(methylH, 1, r, nullptr), -1);

    // Units: 0 unsymmetric, 1 the ring component, 2 the methyl SBT item.
    EXPECT_EQ(TOPSYM_UnitCount(r), 2);
    EXPECT_EQ(TOPSYM_UnitOfAtom(r, 0), 0);
    EXPECT_EQ(TOPSYM_UnitOfAtom(r, 2), 1);  // the first component formed gives M
    EXPECT_EQ(TOPSYM_UnitOfAtom(r, 9), 2);
    EXPECT_EQ(TOPSYM_UnitOfAtom(r, -1), -1);
    EXPECT_EQ(TOPSYM_UnitOfAtom(r, 15), -1);
    const TOPSYM_NODE* node = nullptr;
    std::int32_t item = -1;
    EXPECT_EQ(TOPSYM_UnitAlternatives(r, 0, &node, &item), 1);
    EXPECT_EQ(node, r->unsymmetric);
    EXPECT_EQ(TOPSYM_UnitAlternatives(r, 1, &node, &item), 2);
    EXPECT_EQ(node, r->mappingSets[0]);
    EXPECT_EQ(TOPSYM_UnitAlternatives(r, 2, &node, &item), 6);
    EXPECT_EQ(node, r->sbt);
    EXPECT_EQ(item, 0);
    // Unit 3 is one beyond the last. The query reports no alternatives and clears the node, so the
    // pointer left by the previous call does not survive.
    EXPECT_EQ(TOPSYM_UnitAlternatives(r, 3, &node, &item), 0);
    EXPECT_EQ(node, nullptr);

    // All six orders of the SBT item, the cyclic ones first, and nothing
    // beyond; b and b + 3 put the same atom first.
    TOPSYM_TUPLE tuple;
    std::set<std::vector<int>> orders;
    EXPECT_EQ(TOPSYM_AlternativeCount(r->sbt), 6);
    for (int b = 0; b < 6; ++b) {
        ASSERT_EQ(TOPSYM_Alternative(r->sbt, 0, b, tuple), 1);
        ASSERT_EQ(tuple.length, 3);
        std::vector<int> order = {tuple.atoms[0], tuple.atoms[1], tuple.atoms[2]};
        orders.insert(order);
        const std::int32_t* item0 = r->sbt->List(0);
        // The first three orders turn the item step by step: b = 0 gives (0, 1, 2), b = 1 gives
        // (1, 2, 0) and b = 2 gives (2, 0, 1). The item's first atom is thus found at positions 0,
        // 2 and 1, which is (3 - b) % 3.
        if (b < 3) {
            EXPECT_EQ(tuple.atoms[(3 - b) % 3], item0[0]);
        }
        TOPSYM_TUPLE partner;
        ASSERT_EQ(TOPSYM_Alternative(r->sbt, 0, (b + 3) % 6, partner), 1);
        EXPECT_EQ(partner.atoms[0], tuple.atoms[0]);
        EXPECT_NE(partner.atoms[1], tuple.atoms[1]);
    }
    EXPECT_EQ(orders.size(), 6u);
    EXPECT_EQ(TOPSYM_Alternative(r->sbt, 0, 6, tuple), 0);
    EXPECT_EQ(tuple.atoms, nullptr);
    // A group offers no alternatives of its own, because its atoms move together with the rest of
    // their component through the mapping set.
    EXPECT_EQ(TOPSYM_Alternative(r->groups[0], 0, 0, tuple), 0);
    ASSERT_EQ(TOPSYM_Alternative(r->unsymmetric, 0, 0, tuple), 1);
    // All four unsymmetric atoms form one tuple with a single order, so alternative 1 does not
    // exist.
    EXPECT_EQ(tuple.length, 4);
    EXPECT_EQ(TOPSYM_Alternative(r->unsymmetric, 0, 1, tuple), 0);
}

TEST(TopsymUnits, PairOrdersAndUnitNumbersAfterTriples) {
    Analysed a(Nitromethane());
    const TOPSYM_RESULT* r = a.result.get();
    // No mapping sets: unit 1 is the SBT item, unit 2 the SBP item.
    EXPECT_EQ(TOPSYM_UnitCount(r), 2);
    // The items are numbered after the mapping sets, triples before pairs. With no mapping set the
    // methyl hydrogens become unit 1 and the oxygens unit 2.
    const std::int32_t oxygen = r->sbp->List(0)[0];
    const std::int32_t hydrogen = r->sbt->List(0)[0];
    EXPECT_EQ(TOPSYM_UnitOfAtom(r, hydrogen), 1);
    EXPECT_EQ(TOPSYM_UnitOfAtom(r, oxygen), 2);
    TOPSYM_TUPLE tuple;
    ASSERT_EQ(TOPSYM_Alternative(r->sbp, 0, 1, tuple), 1);
    EXPECT_EQ(tuple.atoms[0], r->sbp->List(1)[0]);
    EXPECT_EQ(tuple.atoms[1], r->sbp->List(0)[0]);
    EXPECT_EQ(TOPSYM_Alternative(r->sbp, 0, 2, tuple), 0);
    EXPECT_EQ(TOPSYM_Alternative(r->sbp, 1, 0, tuple), 0);  // no second item
}

// Two atoms of an element bonded to each other, each with n fluorines.
MoleculeData Fluorinated(int element, int n) {
    MoleculeData m{"fluorinated", {{element, 0, 0, 0}, {element, 2, 0, 0}}, {{0, 1}}};
    for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < n; ++k) {
            // The fluorines of side 0 lie at x = -1 and those of side 1 at x = 3; y and z grow
            // with k, so no two atoms coincide. Each atom is added before its bond, which is why
            // its index is the size minus one.
            m.atoms.push_back({9, 2.0 * side + (side ? 1 : -1), 0.3 * k, 0.1 * k * k});
            m.bonds.emplace_back(side, static_cast<int>(m.atoms.size()) - 1);
        }
    }
    return m;
}

TEST(TopsymFactored, TerminalAtomsOnGroupMembersLeaveTheSearch) {
    struct Case {
        MoleculeData molecule;
        std::vector<std::pair<int, int>> mappingSets;
        std::vector<int> terminalOrders;  // orders of each terminal unit
    };
    // A unit of n equal terminal atoms has n! orders: 6 for three hydrogens, 120 for five
    // fluorines. With six fluorines on each side nothing is factored, and the search would have to
    // list 2 * 720 * 720 = 1036800 mappings of all 14 atoms.
    const std::vector<Case> cases = {
        // The skeleton alone is searched; the hydrogens of each carbon form
        // a unit of all their orders (2 * 6 * 6 = 72 automorphisms).
        {Ethane(), {{2, 2}}, {6, 6}},
        {Benzene(), {{12, 6}}, {1, 1, 1, 1, 1, 1}},
        {Neopentane(), {{24, 4}}, {6, 6, 6, 6}},
        // A parent that is not a group member keeps its terminal atoms.
        {Methane(), {{24, 4}}, {}},
        {Toluene(), {{2, 4}}, {1, 1, 1, 1}},  // ortho and meta carbons; ipso and para are unsymmetric
        // Five fluorines per atom are factored, six are not.
        {Fluorinated(16, 5), {{2, 2}}, {120, 120}},
        {Fluorinated(16, 6), {{1036800, 14}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.molecule.name + std::to_string(c.molecule.atoms.size()));
        // Holds for the last case only. Its mapping count says how large the full search would be;
        // it is not compared, as the cap ends the analysis first.
        if (c.mappingSets[0].first > 100000) {
            // Still far beyond the cap: the fluorines stayed in the search.
            testing::internal::CaptureStdout();
            EXPECT_THROW(Analysed(c.molecule, 10000, true), Properties::CException);
            testing::internal::GetCapturedStdout();
            continue;
        }
        Analysed a(c.molecule, 10000, true);
        ASSERT_TRUE(a.result);
        const TOPSYM_RESULT* r = a.result.get();
        EXPECT_EQ(MappingShapes(*r), c.mappingSets);
        std::vector<int> orders;
        for (const TOPSYM_TERMINAL& t : r->terminals) orders.push_back(t.orders->width);
        EXPECT_EQ(orders, c.terminalOrders);
        // Every factored atom lies in the unit of its parent's terminals,
        // numbered after every other unit, and the parent's atoms of that
        // rank are the unit's atoms.
        const std::int32_t first = TOPSYM_UnitCount(r) - static_cast<std::int32_t>(r->terminals.size()) + 1;
        for (std::size_t k = 0; k < r->terminals.size(); ++k) {
            const TOPSYM_TERMINAL& t = r->terminals[k];
            const std::int32_t unit = first + static_cast<std::int32_t>(k);
            EXPECT_EQ(TOPSYM_TerminalOfUnit(r, unit), &t);
            EXPECT_EQ(TOPSYM_TerminalAtoms(r, t.parent, t.rank), t.orders->List(0));
            std::set<std::vector<int>> distinct;
            for (int b = 0; b < t.orders->width; ++b) {
                const int* order = t.orders->List(b);
                distinct.insert(std::vector<int>(order, order + t.orders->count));
            }
            EXPECT_EQ(static_cast<int>(distinct.size()), t.orders->width);
            for (int j = 0; j < t.orders->count; ++j) {
                const std::int32_t atom = t.orders->List(0)[j];
                EXPECT_EQ(TOPSYM_UnitOfAtom(r, atom), unit);
                // A terminal atom has one bond, so its first neighbour must be the parent on which
                // the unit is recorded.
                EXPECT_EQ(r->graph.atoms[static_cast<std::size_t>(atom)].neighbours[0], t.parent);
            }
        }
        EXPECT_EQ(TOPSYM_TerminalOfUnit(r, first - 1), nullptr);
        EXPECT_EQ(TOPSYM_TerminalOfUnit(r, TOPSYM_UnitCount(r) + 1), nullptr);
    }
}

// The analysis on the storage of another molecule's result gives exactly
// what an analysis from scratch gives.
TEST(TopsymReanalyse, RecycledStorageGivesTheFreshResult) {
    // Large and small molecules alternate, so the recycled storage has to shrink as well as grow.
    // Anything left over from a larger predecessor would show up as a difference from the fresh
    // result.
    const std::vector<const MoleculeData& (*)()> molecules = {
        Propofol, Water, Neopentane, Toluene, Benzene, Ethane, GlycineZwitterion, Methane, Methylpyridine, Ammonia};
    // Neopentane without factoring has 31104 mappings and would not pass the usual cap of 10000.
    TOPSYM_SetMaxMappings(100000);
    for (bool factor : {false, true}) {
        TOPSYM_RESULT_PTR storage;
        for (const auto molecule : molecules) {
            SCOPED_TRACE(molecule().name);
            Miravel::ConformerStructure s = Build(molecule());
            Miravel::ConformerAccess view;
            view.Initialize(&s);
            const TOPSYM_RESULT_PTR fresh = TOPSYM(TOPSYM_Input(view), factor);
            // The old result is moved in and comes back as the new one; on the first round it is
            // still null and there is nothing to reuse. The structure and view of the previous
            // round no longer exist by now, so the recycled result must not refer to them.
            storage = TOPSYM_Reanalyse(std::move(storage), view, factor);
            ASSERT_TRUE(fresh && storage);
            const TOPSYM_RESULT& a = *fresh;
            const TOPSYM_RESULT& b = *storage;
            EXPECT_EQ(b.atomCount, a.atomCount);
            EXPECT_EQ(b.groupCount, a.groupCount);
            EXPECT_EQ(b.mappingSetCount, a.mappingSetCount);
            EXPECT_EQ(b.unsymmetric == nullptr, a.unsymmetric == nullptr);
            EXPECT_EQ(b.sbp == nullptr, a.sbp == nullptr);
            EXPECT_EQ(b.sbt == nullptr, a.sbt == nullptr);
            const TOPSYM_NODE* x = a.nodes.get();
            const TOPSYM_NODE* y = b.nodes.get();
            // Both lists are walked in step, and the check after the loop makes sure that they end
            // together; a surplus node in either would otherwise go unnoticed.
            for (; x != nullptr && y != nullptr; x = x->next.get(), y = y->next.get()) {
                EXPECT_EQ(y->kind, x->kind);
                EXPECT_EQ(y->width, x->width);
                EXPECT_EQ(y->count, x->count);
                EXPECT_EQ(y->lists, x->lists);
            }
            EXPECT_TRUE(x == nullptr && y == nullptr);
            ASSERT_EQ(b.graph.atoms.size(), a.graph.atoms.size());
            for (std::size_t k = 0; k < a.graph.atoms.size(); ++k) {
                const TOPSYM_ATOM& p = a.graph.atoms[k];
                const TOPSYM_ATOM& q = b.graph.atoms[k];
                // Just the entries in use are compared. What lies behind bondCount may differ
                // between recycled and fresh storage without meaning anything.
                EXPECT_EQ(std::vector<std::int32_t>(q.neighbours, q.neighbours + q.bondCount),
                          std::vector<std::int32_t>(p.neighbours, p.neighbours + p.bondCount));
                EXPECT_EQ(std::make_tuple(q.id, q.element, q.symClass, q.mark, q.item),
                          std::make_tuple(p.id, p.element, p.symClass, p.mark, p.item));
            }
            EXPECT_EQ(b.terminalUnitOf, a.terminalUnitOf);
            EXPECT_EQ(b.terminalUnitsOf, a.terminalUnitsOf);
            ASSERT_EQ(b.terminals.size(), a.terminals.size());
            for (std::size_t k = 0; k < a.terminals.size(); ++k) {
                EXPECT_EQ(b.terminals[k].parent, a.terminals[k].parent);
                EXPECT_EQ(b.terminals[k].rank, a.terminals[k].rank);
                EXPECT_EQ(b.terminals[k].orders->lists, a.terminals[k].orders->lists);
            }
        }
    }
}
