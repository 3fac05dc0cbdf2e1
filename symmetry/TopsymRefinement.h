// Internal to the symmetry analysis: numbering records, class numbering and
// refinement, the mapping search, and the per-thread working storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Topsym.h"

namespace Velkor {
namespace topsym {

constexpr int kRefinementLimit = 1000;
constexpr std::int32_t kMaxBonds = 9;

struct Record {
    TOPSYM_ATOM* atom = nullptr;
    std::int32_t symClass = 0;
    std::int32_t key = 0;
    std::int32_t previous = 0;  // the class before a sweep, where it is compared
    // Set by NumberClasses: another record has the same class.
    bool shared = false;
};

// Sorts by (class, key) and numbers the classes densely from 1, writing the
// number into each record and its atom, and marks the records that share
// their class. Returns the number of classes.
std::int32_t NumberClasses(Record** records, std::size_t n);
// NumberClasses of records already in (class, key) order: nothing moves.
std::int32_t RenumberSorted(Record** records, std::size_t n);
// NumberClasses of an analysis's first records, before any key is set
// (keys are cleared): fills sorted with pointers to the records in class
// order. A few distinct classes (elements) are counted rather than sorted,
// and the records of one class keep their order.
std::int32_t NumberInitialClasses(Record* records, std::size_t n, Record** sorted);
// The graph a refinement reads its neighbour classes from.
struct Graph {
    const TOPSYM_ATOM* atoms = nullptr;
    std::int32_t maxBonds = 0;  // the largest bond count of the whole input
    // The key terms B(x, k) of the class values x below termRows, kMaxBonds
    // to a row (k = 1 first); other values are worked out when met.
    const std::uint32_t* terms = nullptr;
    std::int32_t termRows = 0;
    // Working storage of the sweeps: records per class value.
    std::vector<std::int32_t>* members = nullptr;
};

// Points the graph at the key terms of the class values 0 ... rows - 1 (at
// least), none above 9 bonds. The terms do not depend on the graph, so the
// table only grows: it is filled for the rows it lacks.
void TabulateKeyTerms(Graph& graph, std::int32_t rows, std::vector<std::uint32_t>& table);

// Sweeps of keys and numbering until no class changes. Throws for a bond
// count above 9. Neighbour classes are read from the atoms, so atoms outside
// the records count with the class they hold. False when the last allowed
// sweep still changed a class.
bool RefineToStability(Record** records, std::size_t n, const Graph& graph, int limit);
// RefineToStability of records just numbered by NumberClasses, which
// returned the count of classes: they need no check of their numbering.
bool RefineNumbered(Record** records, std::size_t n, const Graph& graph, int limit, std::int32_t classes);

// One level of the mapping search.
struct SearchState {
    std::vector<Record*> records;
    std::vector<std::int32_t> saved;
    std::int32_t branch = 0;
    std::int32_t choices = 0;  // 0 while undetermined, and for a leaf
    std::int32_t start = 0;
    SearchState* parent = nullptr;
};

// Storage reused by every analysis of a thread, so that the search itself
// does not allocate once it has grown.
struct Workspace {
    std::vector<Record> records;
    std::vector<Record*> active;
    std::vector<Record*> component;
    std::vector<char> classTaken;
    std::vector<std::size_t> classStart;
    std::vector<std::int32_t> groupClass;
    std::vector<SearchState> states;
    std::vector<std::size_t> itemStarts;
    std::vector<std::uint32_t> keyTerms;
    std::vector<std::int32_t> classMembers;
    // Nodes of recycled results, with their lists' storage, for the next
    // analyses to take.
    std::unique_ptr<TOPSYM_NODE> freeNodes;
    std::int32_t cap = 0;
    std::int64_t counter = 0;  // wide: without a cap a search may pass 2^31 states
    bool capReached = false;   // the last analysis stopped at the cap
};

// This thread's storage (TopsymWorkspace.cpp).
Workspace& ThreadWorkspace();

enum class SearchOutcome { Finished, Unsettled, CapReached };

// Enumerates every mapping of one component into its mapping set. The
// records are the component's, each class contiguous, the lowest first.
SearchOutcome SearchComponent(Workspace& work, std::size_t size, const Graph& graph, TOPSYM_NODE& mappingSet);

}  // namespace topsym
}  // namespace Velkor
