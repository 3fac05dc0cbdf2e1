#include "TopsymRefinement.h"

#include <algorithm>
#include <limits>

#include <velkor/CException.h>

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
// truncating signed division. k is at most kMaxBonds. Kept out of line: it
// is the rare case of Term, which stays small enough to inline.
[[gnu::noinline]] std::uint32_t CombinatorialTerm(std::int32_t x, std::int32_t k) {
    const std::uint32_t ux = static_cast<std::uint32_t>(x);
    return StepsFrom<2>(ux, ux, k);
}

// The terms of k = c ... kMaxBonds into a table row, on the steps of
// CombinatorialTerm: v is the term of c - 1.
template <std::int32_t c>
void FillTerms(std::uint32_t v, std::uint32_t x, std::uint32_t* row) {
    if constexpr (c <= kMaxBonds) {
        const std::uint32_t term = NextTerm<c>(v, x);
        row[c - 1] = term;
        FillTerms<c + 1>(term, x, row);
    }
}

// The term of class value x at k, from the table where it holds x.
std::uint32_t Term(const Graph& graph, std::int32_t x, std::int32_t k) {
    const std::uint32_t ux = static_cast<std::uint32_t>(x);
    return ux < static_cast<std::uint32_t>(graph.termRows)
               ? graph.terms[static_cast<std::size_t>(ux) * kMaxBonds + static_cast<std::size_t>(k - 1)]
               : CombinatorialTerm(x, k);
}

// Orders two class values descending.
void Descending(std::int32_t& high, std::int32_t& low) {
    const std::int32_t a = high;
    high = std::max(a, low);
    low = std::min(a, low);
}

// The key of an atom of any bond count; out of line, so that the common
// cases inline where keys are taken.
[[gnu::noinline]] std::int32_t ManyBondsKey(const TOPSYM_ATOM& atom, const Graph& graph) {
    std::int32_t classes[kMaxBonds];
    const std::int32_t count = atom.bondCount;
    for (std::int32_t j = 0; j < count; ++j) {
        const std::int32_t value = graph.atoms[atom.neighbours[j]].symClass;
        std::int32_t k = j;
        for (; k > 0 && classes[k - 1] < value; --k) classes[k] = classes[k - 1];
        classes[k] = value;
    }
    std::uint32_t key = 0;
    for (std::int32_t j = 0; j < count; ++j) key += Term(graph, classes[j], graph.maxBonds - j);
    return AsSigned(key);
}

// Encodes the multiset of neighbour classes: sorted descending, the largest
// class takes the largest k. The sum wraps, so its order is free; atoms of up
// to four bonds, nearly all of them, sort without a loop. Inlined where
// keys are taken: the call would cost as much as the key.
[[gnu::always_inline]] inline std::int32_t NeighbourKey(const TOPSYM_ATOM& atom, const Graph& graph) {
    const std::int32_t* neighbours = atom.neighbours;
    const TOPSYM_ATOM* atoms = graph.atoms;
    const std::int32_t bonds = graph.maxBonds;
    switch (atom.bondCount) {
        case 0:
            return 0;
        case 1:
            return AsSigned(Term(graph, atoms[neighbours[0]].symClass, bonds));
        case 2: {
            std::int32_t a = atoms[neighbours[0]].symClass;
            std::int32_t b = atoms[neighbours[1]].symClass;
            Descending(a, b);
            return AsSigned(Term(graph, a, bonds) + Term(graph, b, bonds - 1));
        }
        case 3: {
            std::int32_t a = atoms[neighbours[0]].symClass;
            std::int32_t b = atoms[neighbours[1]].symClass;
            std::int32_t c = atoms[neighbours[2]].symClass;
            Descending(a, b);
            Descending(b, c);
            Descending(a, b);
            return AsSigned(Term(graph, a, bonds) + Term(graph, b, bonds - 1) + Term(graph, c, bonds - 2));
        }
        case 4: {
            std::int32_t a = atoms[neighbours[0]].symClass;
            std::int32_t b = atoms[neighbours[1]].symClass;
            std::int32_t c = atoms[neighbours[2]].symClass;
            std::int32_t d = atoms[neighbours[3]].symClass;
            Descending(a, b);
            Descending(c, d);
            Descending(a, c);
            Descending(b, d);
            Descending(b, c);
            return AsSigned(Term(graph, a, bonds) + Term(graph, b, bonds - 1) + Term(graph, c, bonds - 2) +
                            Term(graph, d, bonds - 3));
        }
        default:
            return ManyBondsKey(atom, graph);
    }
}

// Keys for the records that share their class. A record alone in its class
// needs none: the numbering orders it by its class, and no other record of
// the class is there to compare keys with. Every key is taken from the
// classes as they stood before the sweep: only the numbering writes new
// classes into the atoms.
void KeySharedRecords(Record** records, std::size_t n, const Graph& graph) {
    for (std::size_t i = 0; i < n; ++i) {
        Record* r = records[i];
        if (r->shared) r->key = NeighbourKey(*r->atom, graph);
    }
}

// Before the first sweep: marks the records that share their class (in any
// order of the records) and tells whether the classes are numbered densely
// from 1, and how many there are. Without the storage, or for class values
// far beyond the record count, every record is marked and the numbering is
// not known to be dense.
bool MarkSharedRecords(Record** records, std::size_t n, const Graph& graph, std::int32_t& classCount) {
    std::int32_t largest = 0;
    std::int32_t smallest = 1;
    for (std::size_t i = 0; i < n; ++i) {
        largest = std::max(largest, records[i]->symClass);
        smallest = std::min(smallest, records[i]->symClass);
    }
    if (graph.members == nullptr || smallest < 0 || static_cast<std::size_t>(largest) > 4 * n + 64) {
        for (std::size_t i = 0; i < n; ++i) records[i]->shared = true;
        return false;
    }
    std::vector<std::int32_t>& members = *graph.members;
    members.assign(static_cast<std::size_t>(largest) + 1, 0);
    for (std::size_t i = 0; i < n; ++i) ++members[static_cast<std::size_t>(records[i]->symClass)];
    classCount = 0;
    for (std::int32_t m : members) classCount += m > 0;
    for (std::size_t i = 0; i < n; ++i)
        records[i]->shared = members[static_cast<std::size_t>(records[i]->symClass)] > 1;
    return members[0] == 0 && classCount == largest;
}

}  // namespace

void TabulateKeyTerms(Graph& graph, std::int32_t rows, std::vector<std::uint32_t>& table) {
    const std::int32_t bonds = graph.maxBonds;
    if (bonds < 1 || bonds > kMaxBonds || rows < 1) {
        graph.terms = nullptr;
        graph.termRows = 0;
        return;
    }
    const std::size_t held = table.size() / kMaxBonds;
    const std::size_t wanted = static_cast<std::size_t>(rows);
    if (held < wanted) {
        const std::size_t grown = std::max(wanted, 2 * held);
        table.resize(grown * kMaxBonds);
        for (std::size_t x = held; x < grown; ++x) {
            std::uint32_t* row = table.data() + x * kMaxBonds;
            row[0] = static_cast<std::uint32_t>(x);
            FillTerms<2>(row[0], row[0], row);
        }
    }
    graph.terms = table.data();
    graph.termRows = static_cast<std::int32_t>(std::min<std::size_t>(
        table.size() / kMaxBonds, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
}

std::int32_t RenumberSorted(Record** records, std::size_t n) {
    std::int32_t number = 0;
    std::int32_t lastClass = 0;
    std::int32_t lastKey = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Record* r = records[i];
        const bool same = i > 0 && r->symClass == lastClass && r->key == lastKey;
        if (!same) ++number;
        lastClass = r->symClass;
        lastKey = r->key;
        r->symClass = number;
        r->atom->symClass = number;
        r->shared = same;
        if (same) records[i - 1]->shared = true;
    }
    return number;
}

namespace {

// A sweep over records that the numbering left sorted by class: each class
// of several records is keyed and put in key order on its own; a record
// alone in its class keeps its place. Numbers go into the records as the
// walk passes them, into the atoms only after every key is taken, and only
// from the first record whose number changed: before it nothing moved.
std::int32_t SweepSorted(Record** records, std::size_t n, const Graph& graph) {
    std::int32_t number = 0;
    std::size_t firstChanged = n;
    for (std::size_t i = 0; i < n;) {
        Record* first = records[i];
        if (!first->shared) {
            ++number;
            if (first->symClass != number) {
                first->symClass = number;
                firstChanged = std::min(firstChanged, i);
            }
            ++i;
            continue;
        }
        const std::int32_t cls = first->symClass;
        std::size_t end = i;
        for (; end < n && records[end]->symClass == cls; ++end) {
            Record* r = records[end];
            r->key = NeighbourKey(*r->atom, graph);
            std::size_t k = end;
            for (; k > i && records[k - 1]->key > r->key; --k) records[k] = records[k - 1];
            records[k] = r;
        }
        std::int32_t lastKey = 0;
        for (std::size_t k = i; k < end; ++k) {
            Record* r = records[k];
            const bool same = k > i && r->key == lastKey;
            if (!same) ++number;
            lastKey = r->key;
            r->shared = same;
            if (same) records[k - 1]->shared = true;
            if (r->symClass != number) {
                r->symClass = number;
                firstChanged = std::min(firstChanged, k);
            }
        }
        i = end;
    }
    for (std::size_t k = firstChanged; k < n; ++k) records[k]->atom->symClass = records[k]->symClass;
    return number;
}

}  // namespace

std::int32_t NumberClasses(Record** records, std::size_t n) {
    std::sort(records, records + n, [](const Record* a, const Record* b) {
        return a->symClass != b->symClass ? a->symClass < b->symClass : a->key < b->key;
    });
    return RenumberSorted(records, n);
}

std::int32_t NumberInitialClasses(Record* records, std::size_t n, Record** sorted) {
    // The distinct class values in order of first appearance; each record's
    // index among them is parked in its key until it is placed. The values
    // are labels of elements (with hydrogen counts, say), few of them.
    constexpr std::size_t kFewValues = 16;
    std::int32_t values[kFewValues];
    std::int32_t members[kFewValues];
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t value = records[i].symClass;
        std::size_t v = 0;
        while (v < distinct && values[v] != value) ++v;
        if (v == distinct) {
            if (distinct == kFewValues) {
                for (std::size_t k = 0; k < n; ++k) {
                    records[k].key = 0;
                    sorted[k] = &records[k];
                }
                return NumberClasses(sorted, n);
            }
            values[distinct] = value;
            members[distinct++] = 0;
        }
        ++members[v];
        records[i].key = static_cast<std::int32_t>(v);
    }
    // Number the values in ascending order; each class starts where the
    // smaller ones end.
    std::size_t order[kFewValues];
    for (std::size_t v = 0; v < distinct; ++v) {
        std::size_t k = v;
        for (; k > 0 && values[order[k - 1]] > values[v]; --k) order[k] = order[k - 1];
        order[k] = v;
    }
    std::int32_t number[kFewValues];
    std::size_t place[kFewValues];
    std::size_t next = 0;
    for (std::size_t k = 0; k < distinct; ++k) {
        number[order[k]] = static_cast<std::int32_t>(k) + 1;
        place[order[k]] = next;
        next += static_cast<std::size_t>(members[order[k]]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        Record& r = records[i];
        const std::size_t v = static_cast<std::size_t>(r.key);
        r.symClass = number[v];
        r.atom->symClass = number[v];
        r.key = 0;
        r.shared = members[v] > 1;
        sorted[place[v]++] = &r;
    }
    return static_cast<std::int32_t>(distinct);
}

namespace {

void CheckBondLimit(const Graph& graph) {
    if (graph.maxBonds > kMaxBonds) {
        throw Properties::CException("No atom may have more than 9 bonds.", 0);
    }
}

// Sweeps from classes that the numbering left (records sorted by class,
// dense, count of them, the records that share theirs marked) until a sweep
// keeps the count.
bool SweepNumbered(Record** records, std::size_t n, const Graph& graph, int sweeps, std::int32_t count) {
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        const std::int32_t next = SweepSorted(records, n, graph);
        if (next == count) return true;
        count = next;
    }
    return false;
}

}  // namespace

bool RefineToStability(Record** records, std::size_t n, const Graph& graph, int limit) {
    if (limit < 1) return false;
    CheckBondLimit(graph);
    // A sweep changes no class exactly when the classes it started from
    // were numbered densely from 1 and it numbers as many: each class then
    // keeps its number. Classes given in another numbering are compared
    // record by record after the first sweep.
    std::int32_t classes = 0;
    const bool dense = MarkSharedRecords(records, n, graph, classes);
    if (!dense) {
        for (std::size_t i = 0; i < n; ++i) records[i]->previous = records[i]->symClass;
    }
    KeySharedRecords(records, n, graph);
    const std::int32_t count = NumberClasses(records, n);
    if (dense) {
        if (count == classes) return true;
    } else {
        bool changed = false;
        for (std::size_t i = 0; i < n && !changed; ++i) changed = records[i]->symClass != records[i]->previous;
        if (!changed) return true;
    }
    return SweepNumbered(records, n, graph, limit - 1, count);
}

bool RefineNumbered(Record** records, std::size_t n, const Graph& graph, int limit, std::int32_t classes) {
    if (limit < 1) return false;
    CheckBondLimit(graph);
    return SweepNumbered(records, n, graph, limit, classes);
}

}  // namespace topsym
}  // namespace Velkor
