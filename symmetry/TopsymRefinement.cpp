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

// The binomial coefficient of x + k - 1 over k, built up as in the
// combinatorial number system, on wrapping 32-bit arithmetic with
// truncating signed division.
std::uint32_t CombinatorialTerm(std::int32_t x, std::int32_t k) {
    const std::uint32_t ux = static_cast<std::uint32_t>(x);
    std::uint32_t v = ux;
    for (std::int32_t c = 2; c <= k; ++c) {
        const std::uint32_t product = v * (ux + static_cast<std::uint32_t>(c - 1));
        v = static_cast<std::uint32_t>(AsSigned(product) / c);
    }
    return v;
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
    for (std::int32_t j = 0; j < count; ++j) key += CombinatorialTerm(classes[j], graph.maxBonds - j);
    return AsSigned(key);
}

}  // namespace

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
    // only the numbering writes new classes into the atoms.
    for (std::size_t i = 0; i < n; ++i) records[i]->key = NeighbourKey(*records[i]->atom, graph);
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
