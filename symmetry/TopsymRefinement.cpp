#include "TopsymRefinement.h"

#include <algorithm>
#include <limits>

#include "CException.h"

namespace Velkor {
namespace topsym {

namespace {

// Reads a 32-bit pattern as a two's-complement value without relying on
// implementation-defined conversions.
std::int32_t AsSigned(std::uint32_t u) {
    constexpr std::uint32_t kSignBit = 0x80000000u;
    if (u < kSignBit) return static_cast<std::int32_t>(u);
    return static_cast<std::int32_t>(u - kSignBit) + std::numeric_limits<std::int32_t>::min();
}

// One step of the term below, from c - 1 to c; c is a constant, so the
// division needs no divide instruction.
template <std::int32_t c>
std::uint32_t NextTerm(std::uint32_t v, std::uint32_t x) {
    return static_cast<std::uint32_t>(AsSigned(v * (x + static_cast<std::uint32_t>(c - 1))) / c);
}

// The steps from c on, up to k (at most kMaxBonds).
template <std::int32_t c>
std::uint32_t StepsFrom(std::uint32_t v, std::uint32_t x, std::int32_t k) {
    if constexpr (c > kMaxBonds) {
        return v;
    } else {
        return k < c ? v : StepsFrom<c + 1>(NextTerm<c>(v, x), x, k);
    }
}

// The binomial coefficient of x + k - 1 over k, built up as in the
// combinatorial number system, on wrapping 32-bit arithmetic with
// truncating signed division. k is at most kMaxBonds.
std::uint32_t CombinatorialTerm(std::int32_t x, std::int32_t k) {
    const std::uint32_t ux = static_cast<std::uint32_t>(x);
    return StepsFrom<2>(ux, ux, k);
}

// Encodes the multiset of neighbour classes: sorted descending, the largest
// class takes the largest k.
std::int32_t NeighbourKey(const TOPSYM_ATOM& atom, const Graph& graph) {
    std::int32_t classes[kMaxBonds];
    const std::int32_t count = atom.bondCount;
    for (std::int32_t j = 0; j < count; ++j) {
        const std::int32_t value = graph.atoms[atom.neighbours[j]].symClass;
        std::int32_t k = j;
        for (; k > 0 && classes[k - 1] < value; --k) classes[k] = classes[k - 1];
        classes[k] = value;
    }
    std::uint32_t key = 0;
    const std::int32_t bonds = graph.maxBonds;
    for (std::int32_t j = 0; j < count; ++j) {
        const std::int32_t x = classes[j];
        key += x >= 0 && x < graph.termRows
                   ? graph.terms[static_cast<std::size_t>(x) * static_cast<std::size_t>(bonds) +
                                 static_cast<std::size_t>(bonds - j - 1)]
                   : CombinatorialTerm(x, bonds - j);
    }
    return AsSigned(key);
}

}  // namespace

void TabulateKeyTerms(Graph& graph, std::int32_t rows, std::vector<std::uint32_t>& table) {
    const std::int32_t bonds = graph.maxBonds;
    if (bonds < 1 || bonds > kMaxBonds || rows < 1) {
        graph.terms = nullptr;
        graph.termRows = 0;
        return;
    }
    table.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(bonds));
    for (std::int32_t x = 0; x < rows; ++x) {
        for (std::int32_t k = 1; k <= bonds; ++k) {
            table[static_cast<std::size_t>(x) * static_cast<std::size_t>(bonds) + static_cast<std::size_t>(k - 1)] =
                CombinatorialTerm(x, k);
        }
    }
    graph.terms = table.data();
    graph.termRows = rows;
}

void NumberClasses(Record** records, std::size_t n) {
    std::sort(records, records + n, [](const Record* a, const Record* b) {
        return a->symClass != b->symClass ? a->symClass < b->symClass : a->key < b->key;
    });
    std::int32_t number = 0;
    std::int32_t lastClass = 0;
    std::int32_t lastKey = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Record* r = records[i];
        if (i == 0 || r->symClass != lastClass || r->key != lastKey) ++number;
        lastClass = r->symClass;
        lastKey = r->key;
        r->symClass = number;
        r->atom->symClass = number;
    }
}

void RefinementSweep(Record** records, std::size_t n, const Graph& graph) {
    if (graph.maxBonds > kMaxBonds) {
        throw Properties::CException("No atom may have more than 9 bonds.", 0);
    }
    // Every key is taken from the classes as they stood before the sweep:
    // only the numbering writes new classes into the atoms. A record alone
    // in its class needs no key: the numbering orders it by its class, and
    // no other record of the class is there to compare keys with.
    std::int32_t largest = 0;
    for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, records[i]->symClass);
    if (graph.members == nullptr || largest < 0 || static_cast<std::size_t>(largest) > 4 * n + 64) {
        for (std::size_t i = 0; i < n; ++i) records[i]->key = NeighbourKey(*records[i]->atom, graph);
    } else {
        std::vector<std::int32_t>& members = *graph.members;
        members.assign(static_cast<std::size_t>(largest) + 1, 0);
        for (std::size_t i = 0; i < n; ++i) ++members[static_cast<std::size_t>(records[i]->symClass)];
        for (std::size_t i = 0; i < n; ++i) {
            Record* r = records[i];
            if (members[static_cast<std::size_t>(r->symClass)] > 1) r->key = NeighbourKey(*r->atom, graph);
        }
    }
    NumberClasses(records, n);
}

bool RefineToStability(Record** records, std::size_t n, const Graph& graph, int limit) {
    for (int sweep = 0; sweep < limit; ++sweep) {
        for (std::size_t i = 0; i < n; ++i) records[i]->previous = records[i]->symClass;
        RefinementSweep(records, n, graph);
        bool changed = false;
        for (std::size_t i = 0; i < n && !changed; ++i) changed = records[i]->symClass != records[i]->previous;
        if (!changed) return true;
    }
    return false;
}

}  // namespace topsym
}  // namespace Velkor
