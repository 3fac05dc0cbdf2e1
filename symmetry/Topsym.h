// Topological symmetry of a molecular graph: classes of equivalent atoms,
// their classification into unsymmetric atoms, SBP and SBT items and
// symmetry groups, and the enumeration of the symmetry mappings of each
// connected set of groups.
//
// Procedural on purpose: plain records of 32-bit integers and functions with
// nonzero/zero results. Storage is owned by vectors and by the result, so
// nothing leaks when an exception leaves the analysis.
//
// The cap and the counter of the mapping search, and the working storage of
// the analysis, belong to the calling thread: one analysis at a time per
// thread, and threads do not disturb each other.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <velkor/ConformerAccess.h>

namespace Velkor {

// One atom of the analysed graph.
struct TOPSYM_ATOM {
    std::int32_t id = 0;        // index in the structure's atom list
    std::int32_t element = 0;   // atomic number
    std::int32_t symClass = 0;  // current class number
    std::int32_t bondCount = 0;
    std::int32_t* neighbours = nullptr;  // bondCount atom indices, a slice of the graph's array
    std::int32_t mark = 0;               // 0 unsymmetric, -2 SBP, -3 SBT, else the group's class
    std::int32_t item = 0;               // item index in its node, or component number for group members
};

// The analysis input: the atom records and the one array that their
// neighbour lists are slices of. Move-only, so the slices stay valid.
struct TOPSYM_GRAPH {
    std::vector<TOPSYM_ATOM> atoms;
    std::vector<std::int32_t> neighbourArray;

    TOPSYM_GRAPH() = default;
    TOPSYM_GRAPH(TOPSYM_GRAPH&&) noexcept = default;
    TOPSYM_GRAPH& operator=(TOPSYM_GRAPH&&) noexcept = default;
    TOPSYM_GRAPH(const TOPSYM_GRAPH&) = delete;
    TOPSYM_GRAPH& operator=(const TOPSYM_GRAPH&) = delete;
};

enum TOPSYM_KIND : std::int32_t {
    TOPSYM_UNSYMMETRIC = 0,
    TOPSYM_MAPPING_SET = 1,
    TOPSYM_SBP = 2,
    TOPSYM_SBT = 3,
    TOPSYM_GROUP = 4,
};

struct TOPSYM_NODE {
    std::int32_t kind = TOPSYM_UNSYMMETRIC;
    // Atoms per item (kinds 0, 2, 3), the class number (kind 4), the number
    // of mappings (kind 1).
    std::int32_t width = 0;
    // Items (kinds 0, 2, 3), members (kind 4), atoms per mapping (kind 1).
    std::int32_t count = 0;
    // ListCount() lists of count atom ids, stored one after the other.
    std::vector<std::int32_t> lists;
    std::unique_ptr<TOPSYM_NODE> next;

    std::int32_t ListCount() const { return kind == TOPSYM_GROUP ? 1 : width; }
    std::int32_t* List(std::int32_t j) {
        return lists.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(count);
    }
    const std::int32_t* List(std::int32_t j) const {
        return lists.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(count);
    }
};

// Terminal atoms of one element on one parent that is a group member, taken
// out of the mapping search (TOPSYM with factorTerminals). Their alternatives
// are every order of them; the parent's image decides whose atoms they meet.
struct TOPSYM_TERMINAL {
    std::int32_t parent = 0;
    std::int32_t rank = 0;                // among the units of the parent, by element
    std::unique_ptr<TOPSYM_NODE> orders;  // kind 1; list 0 is the atoms in bond order
};

struct TOPSYM_RESULT {
    std::int32_t atomCount = 0;
    std::int32_t groupCount = 0;
    std::int32_t mappingSetCount = 0;    // M
    std::unique_ptr<TOPSYM_NODE> nodes;  // newest first
    TOPSYM_NODE* unsymmetric = nullptr;
    TOPSYM_NODE* sbp = nullptr;
    TOPSYM_NODE* sbt = nullptr;
    std::vector<TOPSYM_NODE*> groups;       // entry k has class k + 1
    std::vector<TOPSYM_NODE*> mappingSets;  // the last formed component first
    TOPSYM_GRAPH graph;
    // Factored terminal atoms: the units, each atom's unit (-1 for others)
    // and each parent's first unit (-1 for atoms without any). Empty unless
    // the analysis factored.
    std::vector<TOPSYM_TERMINAL> terminals;
    std::vector<std::int32_t> terminalUnitOf;
    std::vector<std::int32_t> terminalUnitsOf;

    TOPSYM_RESULT() = default;
    TOPSYM_RESULT(const TOPSYM_RESULT&) = delete;
    TOPSYM_RESULT& operator=(const TOPSYM_RESULT&) = delete;
    ~TOPSYM_RESULT();  // unlinks the node list without deep recursion
};

using TOPSYM_RESULT_PTR = std::unique_ptr<TOPSYM_RESULT>;

// An alternative of a unit: an atom tuple. Pair and triple orders live in
// the tuple itself, so it is not copied.
struct TOPSYM_TUPLE {
    const std::int32_t* atoms = nullptr;
    std::int32_t length = 0;
    std::int32_t local[3] = {0, 0, 0};

    TOPSYM_TUPLE() = default;
    TOPSYM_TUPLE(const TOPSYM_TUPLE&) = delete;
    TOPSYM_TUPLE& operator=(const TOPSYM_TUPLE&) = delete;
};

// The analysis input of a structure's view: ids are positions in Atoms(),
// neighbours follow each atom's bond list.
TOPSYM_GRAPH TOPSYM_Input(const Miravel::ConformerAccess& view);
// True while the view holds exactly the graph (elements and bond lists).
bool TOPSYM_SameGraph(const Miravel::ConformerAccess& view, const TOPSYM_GRAPH& graph);

// Runs the whole analysis; the result owns the graph. No result when class
// refinement does not settle. Throws Properties::CException for an atom
// with more than 9 bonds and when the mapping search reaches the cap.
// With factorTerminals, terminal atoms whose neighbour is a group member
// stay out of the components (see TOPSYM_TERMINAL).
TOPSYM_RESULT_PTR TOPSYM(TOPSYM_GRAPH graph, bool factorTerminals = false);
void TOPSYM_Free(TOPSYM_RESULT_PTR& result);
// TOPSYM on the input of the view, built on the storage of an earlier result
// (or afresh without one): its lists and nodes are reused, so that analysing
// one structure after another allocates little. The same result as
// TOPSYM(TOPSYM_Input(view), factorTerminals).
TOPSYM_RESULT_PTR TOPSYM_Reanalyse(TOPSYM_RESULT_PTR storage, const Miravel::ConformerAccess& view,
                                   bool factorTerminals = false);

// Cap on finished search states of this thread's analyses (0: none; a
// negative value counts as 0), and the finished states of the last one.
void TOPSYM_SetMaxMappings(std::int32_t cap);
std::int32_t TOPSYM_MaxMappings();
std::int64_t TOPSYM_FinishedStates();
// Whether an analysis of this thread stopped at the cap since the last call.
bool TOPSYM_TakeCapReached();

// The ascending ids of every atom that shares a unit-level symmetry with an
// atom of the list, each once, and their number. -1 without a result, a
// list or an output; 0 for an index outside the atoms.
std::int32_t TOPSYM_Closure(const std::int32_t* atomList, std::int32_t listLength, const TOPSYM_RESULT* result,
                            std::vector<std::int32_t>* closure);

// Units: 0 the unsymmetric atoms, 1..M the mapping sets, then the SBT items,
// then the SBP items, then the factored terminal units. UnitCount is the
// index of the last unit.
std::int32_t TOPSYM_UnitCount(const TOPSYM_RESULT* result);
std::int32_t TOPSYM_UnitAlternatives(const TOPSYM_RESULT* result, std::int32_t unit, const TOPSYM_NODE** node,
                                     std::int32_t* item);
std::int32_t TOPSYM_UnitOfAtom(const TOPSYM_RESULT* result, std::int32_t atom);
// The number of atom orders of a node's items: its mappings, both orders of
// a pair, all six orders of a triple, one for the unsymmetric atoms.
std::int32_t TOPSYM_AlternativeCount(const TOPSYM_NODE* node);
// Alternative b of a unit; zero (and an empty tuple) unless
// 0 <= b < TOPSYM_AlternativeCount.
std::int32_t TOPSYM_Alternative(const TOPSYM_NODE* node, std::int32_t item, std::int32_t b, TOPSYM_TUPLE& tuple);
// The factored terminal unit of a unit number, or null.
const TOPSYM_TERMINAL* TOPSYM_TerminalOfUnit(const TOPSYM_RESULT* result, std::int32_t unit);
// The atoms, in bond order, of the terminal unit of the given rank on an
// atom; null when the atom has none.
const std::int32_t* TOPSYM_TerminalAtoms(const TOPSYM_RESULT* result, std::int32_t parent, std::int32_t rank);

}  // namespace Velkor
