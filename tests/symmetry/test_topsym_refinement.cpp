// Class refinement against a literal re-computation: keys summed term by term
// on wrapping 32-bit arithmetic, a sort of every record each sweep, and sweeps
// until no class changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "SymmetryMolecules.h"
#include "Topsym.h"
#include "TopsymRefinement.h"
#include <velkor/ConformerAccess.h>

using namespace Velkor;
using namespace symmetry_fixtures;

namespace {

struct GraphCase {
    std::string name;
    std::vector<std::int32_t> elements;
    std::vector<std::pair<int, int>> bonds;
};

// x * y as 32-bit two's complement, wrapped.
std::int32_t WrappedProduct(std::int32_t x, std::int32_t y) {
    const std::uint32_t p = static_cast<std::uint32_t>(x) * static_cast<std::uint32_t>(y);
    return static_cast<std::int32_t>(static_cast<std::int64_t>(p) - (p >= 0x80000000u ? (std::int64_t{1} << 32) : 0));
}

std::int32_t WrappedSum(std::int32_t x, std::int32_t y) {
    const std::uint32_t s = static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y);
    return static_cast<std::int32_t>(static_cast<std::int64_t>(s) - (s >= 0x80000000u ? (std::int64_t{1} << 32) : 0));
}

std::int32_t Binomial(std::int32_t x, std::int32_t k) {
    std::int32_t v = x;
    for (std::int32_t c = 2; c <= k; ++c) v = WrappedProduct(v, x + c - 1) / c;
    return v;
}

// The class of every atom after refinement to stability, sweep by sweep as
// written out in full.
std::vector<std::int32_t> LiteralClasses(const TOPSYM_GRAPH& graph) {
    const std::vector<TOPSYM_ATOM>& atoms = graph.atoms;
    std::int32_t maxBonds = 0;
    for (const TOPSYM_ATOM& a : atoms) maxBonds = std::max(maxBonds, a.bondCount);
    std::vector<std::int32_t> elements;
    for (const TOPSYM_ATOM& a : atoms) elements.push_back(a.element);
    std::sort(elements.begin(), elements.end());
    elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
    std::vector<std::int32_t> classes;
    for (const TOPSYM_ATOM& a : atoms) {
        classes.push_back(static_cast<std::int32_t>(std::lower_bound(elements.begin(), elements.end(), a.element) -
                                                    elements.begin()) +
                          1);
    }
    for (;;) {
        std::vector<std::int32_t> keys(atoms.size(), 0);
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            std::vector<std::int32_t> around;
            for (std::int32_t j = 0; j < atoms[i].bondCount; ++j) {
                around.push_back(classes[static_cast<std::size_t>(atoms[i].neighbours[j])]);
            }
            std::sort(around.rbegin(), around.rend());
            for (std::size_t j = 0; j < around.size(); ++j) {
                keys[i] = WrappedSum(keys[i], Binomial(around[j], maxBonds - static_cast<std::int32_t>(j)));
            }
        }
        std::vector<std::size_t> order(atoms.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (classes[a] != classes[b]) return classes[a] < classes[b];
            return keys[a] != keys[b] ? keys[a] < keys[b] : a < b;
        });
        std::vector<std::int32_t> next(atoms.size());
        std::int32_t number = 0;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const std::size_t i = order[k];
            if (k == 0 || classes[i] != classes[order[k - 1]] || keys[i] != keys[order[k - 1]]) ++number;
            next[i] = number;
        }
        if (next == classes) return classes;
        classes = next;
    }
}

TOPSYM_GRAPH MakeGraph(const GraphCase& c) {
    std::vector<std::vector<std::int32_t>> around(c.elements.size());
    for (const auto& b : c.bonds) {
        around[static_cast<std::size_t>(b.first)].push_back(b.second);
        around[static_cast<std::size_t>(b.second)].push_back(b.first);
    }
    TOPSYM_GRAPH graph;
    for (const auto& list : around) graph.neighbourArray.insert(graph.neighbourArray.end(), list.begin(), list.end());
    graph.atoms.resize(c.elements.size());
    std::int32_t* next = graph.neighbourArray.data();
    for (std::size_t i = 0; i < c.elements.size(); ++i) {
        TOPSYM_ATOM& t = graph.atoms[i];
        t.id = static_cast<std::int32_t>(i);
        t.element = c.elements[i];
        t.symClass = t.element;
        t.bondCount = static_cast<std::int32_t>(around[i].size());
        t.neighbours = next;
        next += t.bondCount;
    }
    return graph;
}

GraphCase FromFixture(const MoleculeData& data) {
    GraphCase c{data.name, {}, data.bonds};
    for (const FixtureAtom& a : data.atoms) c.elements.push_back(a.element);
    return c;
}

// Random bonds up to a bond count, on copies of one pattern joined by a
// central atom, so that classes of several members survive refinement and
// the copies' long paths take many sweeps.
GraphCase Copies(const std::string& name, unsigned seed, int atoms, int maxBonds, int copies) {
    std::mt19937 random(seed);
    std::vector<std::int32_t> elements(static_cast<std::size_t>(atoms));
    std::vector<std::pair<int, int>> bonds;
    std::vector<int> degree(static_cast<std::size_t>(atoms), 0);
    const std::int32_t kinds[] = {6, 6, 6, 7, 8, 16, 1};
    for (int i = 0; i < atoms; ++i) {
        elements[static_cast<std::size_t>(i)] = kinds[random() % 7];
        if (i == 0) continue;
        const int parent = static_cast<int>(random() % static_cast<unsigned>(i));
        if (degree[static_cast<std::size_t>(parent)] >= maxBonds - 1) continue;  // one left for the centre
        bonds.emplace_back(parent, i);
        ++degree[static_cast<std::size_t>(parent)];
        ++degree[static_cast<std::size_t>(i)];
    }
    GraphCase c{name, {6}, {}};
    for (int k = 0; k < copies; ++k) {
        const int base = 1 + k * atoms;
        c.elements.insert(c.elements.end(), elements.begin(), elements.end());
        for (const auto& b : bonds) c.bonds.emplace_back(base + b.first, base + b.second);
        c.bonds.emplace_back(0, base);
    }
    return c;
}

// A carbon for every order of the given neighbours, each order the order of
// its bonds: every carbon has the same neighbour classes, met in another
// order.
GraphCase EveryOrder(const std::string& name, std::vector<std::int32_t> neighbours) {
    GraphCase c{name, {}, {}};
    std::sort(neighbours.begin(), neighbours.end());
    do {
        const int carbon = static_cast<int>(c.elements.size());
        c.elements.push_back(6);
        for (std::int32_t element : neighbours) {
            c.bonds.emplace_back(carbon, static_cast<int>(c.elements.size()));
            c.elements.push_back(element);
        }
    } while (std::next_permutation(neighbours.begin(), neighbours.end()));
    return c;
}

// A chain whose labels mirror about its middle: half as many distinct
// labels as atoms, and the ends take the most sweeps to tell apart.
GraphCase Palindrome(const std::string& name, int atoms) {
    GraphCase c{name, {}, {}};
    for (int i = 0; i < atoms; ++i) {
        c.elements.push_back(100 + std::min(i, atoms - 1 - i));
        if (i > 0) c.bonds.emplace_back(i - 1, i);
    }
    return c;
}

// The ways into the refinement: numbered first by counting or by sorting,
// refined from that numbering or through the general entry, with or without
// the storage and the key table.
struct Path {
    bool counted, numberedFirst, withStorage, withTable;
};

std::vector<std::int32_t> Refined(const TOPSYM_GRAPH& input, const Path& path) {
    std::vector<TOPSYM_ATOM> atoms = input.atoms;
    topsym::Graph g;
    g.atoms = atoms.data();
    for (const TOPSYM_ATOM& a : atoms) g.maxBonds = std::max(g.maxBonds, a.bondCount);
    std::vector<std::uint32_t> table;
    std::vector<std::int32_t> members;
    topsym::TabulateKeyTerms(g, path.withTable ? 3 * static_cast<std::int32_t>(atoms.size()) + 1 : 1, table);
    if (path.withStorage) g.members = &members;
    std::vector<topsym::Record> records(atoms.size());
    std::vector<topsym::Record*> pointers(atoms.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        records[i].atom = &atoms[i];
        records[i].symClass = atoms[i].symClass;
        pointers[i] = &records[i];
    }
    const std::int32_t classes = path.counted
                                     ? topsym::NumberInitialClasses(records.data(), records.size(), pointers.data())
                                     : topsym::NumberClasses(pointers.data(), pointers.size());
    const bool settled = path.numberedFirst ? topsym::RefineNumbered(pointers.data(), pointers.size(), g, 1000, classes)
                                            : topsym::RefineToStability(pointers.data(), pointers.size(), g, 1000);
    EXPECT_TRUE(settled);
    std::vector<std::int32_t> result;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        EXPECT_EQ(records[i].symClass, atoms[i].symClass);
        result.push_back(atoms[i].symClass);
    }
    // Left in class order.
    for (std::size_t k = 1; k < pointers.size(); ++k) EXPECT_LE(pointers[k - 1]->symClass, pointers[k]->symClass);
    return result;
}

}  // namespace

TEST(TopsymRefinement, ClassesMatchTheLiteralSweeps) {
    const std::vector<GraphCase> cases = {
        FromFixture(Propofol()),
        FromFixture(Decane()),
        FromFixture(DihexadecylDisulfide()),
        FromFixture(TrisTertButylphenylPhosphate()),
        FromFixture(Methanesulfonate()),
        EveryOrder("two neighbours", {9, 17}),
        EveryOrder("three neighbours", {9, 17, 35}),
        EveryOrder("four neighbours", {9, 17, 35, 53}),
        EveryOrder("four neighbours, two alike", {9, 9, 17, 35}),
        EveryOrder("five neighbours", {7, 9, 17, 35, 53}),
        // More distinct labels than the first numbering counts.
        Palindrome("eighteen labels", 36),
        // Bond counts of 1 to 4, the common ones.
        Copies("four bonds", 11, 30, 4, 3),
        // Up to nine bonds: terms beyond 32 bits wrap.
        Copies("nine bonds", 23, 60, 9, 2),
        Copies("nine bonds, four copies", 5, 45, 9, 4),
        Copies("six bonds", 3, 80, 6, 2),
    };
    for (const GraphCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TOPSYM_GRAPH graph = MakeGraph(c);
        const std::vector<std::int32_t> expected = LiteralClasses(graph);
        for (int bits = 0; bits < 16; ++bits) {
            SCOPED_TRACE(bits);
            EXPECT_EQ(Refined(graph, {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0}), expected);
        }
    }
}
