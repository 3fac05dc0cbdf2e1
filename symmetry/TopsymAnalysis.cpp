// The analysis as a whole: input from a view, initial classes, the
// classification into units and groups, the components and their mapping
// search, and the assembly of the result.
#include <algorithm>
#include <string>

#include "TopsymRefinement.h"
#include <velkor/CException.h>
#include <velkor/DiagnosticSink.h>

namespace Velkor {

using topsym::Record;

namespace {
constexpr std::size_t kMaxFactoredAtoms = 5;
}  // namespace

using topsym::Workspace;

namespace {

// An empty node, on the storage of a recycled one when there is one.
std::unique_ptr<TOPSYM_NODE> NewNode(Workspace& work, std::int32_t kind) {
    std::unique_ptr<TOPSYM_NODE> node;
    if (work.freeNodes) {
        node = std::move(work.freeNodes);
        work.freeNodes = std::move(node->next);
        node->width = 0;
        node->count = 0;
        node->lists.clear();
    } else {
        node = std::make_unique<TOPSYM_NODE>();
    }
    node->kind = kind;
    return node;
}

// Hands a node list over to the pool of free nodes.
void FreeNodes(Workspace& work, std::unique_ptr<TOPSYM_NODE> nodes) {
    if (!nodes) return;
    TOPSYM_NODE* last = nodes.get();
    while (last->next) last = last->next.get();
    last->next = std::move(work.freeNodes);
    work.freeNodes = std::move(nodes);
}

TOPSYM_NODE* Prepend(Workspace& work, TOPSYM_RESULT& result, std::int32_t kind) {
    std::unique_ptr<TOPSYM_NODE> node = NewNode(work, kind);
    node->next = std::move(result.nodes);
    result.nodes = std::move(node);
    return result.nodes.get();
}

// Items of p atoms: classes of exactly p records; for pairs and triples all
// but the last member must be terminal and all must share their first
// neighbour.
bool QualifiesAsItem(Record* const* members, std::size_t p) {
    if (p == 1) return true;
    for (std::size_t k = 0; k < p; ++k) {
        if (members[k]->atom->bondCount < 1) return false;
        if (k + 1 < p && members[k]->atom->bondCount != 1) return false;
        if (members[k]->atom->neighbours[0] != members[0]->atom->neighbours[0]) return false;
    }
    return true;
}

// The classification passes for items of one, two and three atoms: takes
// every qualifying class of p members out of the active records into a node
// of kind 0, 2 or 3, p = 1, 2, 3 in turn. Removing whole classes leaves the
// other classes as they were, so one scan finds the items of every pass and
// one renumbering after the passes gives the numbers the passes would give
// in turn.
void Classify(Workspace& work, TOPSYM_RESULT& result, std::vector<Record*>& active) {
    static const std::int32_t kKinds[] = {0, TOPSYM_UNSYMMETRIC, TOPSYM_SBP, TOPSYM_SBT};
    static const std::int32_t kMarks[] = {0, 0, -2, -3};
    // Each item's first record and its size.
    std::vector<std::size_t>& itemStarts = work.itemStarts;
    itemStarts.clear();
    std::size_t items[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < active.size();) {
        std::size_t end = i + 1;
        while (end < active.size() && active[end]->symClass == active[i]->symClass) ++end;
        const std::size_t p = end - i;
        if (p <= 3 && QualifiesAsItem(&active[i], p)) {
            itemStarts.push_back(i << 2 | p);
            ++items[p];
        }
        i = end;
    }
    if (itemStarts.empty()) return;

    for (std::size_t p = 1; p <= 3; ++p) {
        if (items[p] == 0) continue;
        TOPSYM_NODE* node = Prepend(work, result, kKinds[p]);
        node->width = static_cast<std::int32_t>(p);
        node->count = static_cast<std::int32_t>(items[p]);
        node->lists.resize(p * items[p]);
        std::size_t item = 0;
        for (std::size_t start : itemStarts) {
            if ((start & 3) != p) continue;
            for (std::size_t j = 0; j < p; ++j) {
                TOPSYM_ATOM* atom = active[(start >> 2) + j]->atom;
                node->List(static_cast<std::int32_t>(j))[item] = atom->id;
                atom->mark = kMarks[p];
                atom->item = static_cast<std::int32_t>(item);
                atom->symClass = 0;
            }
            ++item;
        }
        if (p == 1) result.unsymmetric = node;
        if (p == 2) result.sbp = node;
        if (p == 3) result.sbt = node;
    }

    // The rest stay in class order, and records of one class share their key.
    active.erase(std::remove_if(active.begin(), active.end(), [](const Record* r) { return r->atom->symClass == 0; }),
                 active.end());
    topsym::RenumberSorted(active.data(), active.size());
}

void Expand(Workspace& work, std::size_t& length, std::int32_t cls, std::int32_t n) {
    const std::vector<Record*>& active = work.active;
    std::size_t first = length;
    for (std::size_t i = work.classStart[static_cast<std::size_t>(cls)];
         i < active.size() && active[i]->symClass == cls; ++i) {
        work.component[length++] = active[i];
    }
    work.classTaken[static_cast<std::size_t>(cls)] = 1;
    const std::size_t last = length;
    for (std::size_t k = first; k < last; ++k) {
        const Record* r = work.component[k];
        const TOPSYM_ATOM* atom = r->atom;
        for (std::int32_t j = 0; j < atom->bondCount; ++j) {
            const std::int32_t other = work.records[static_cast<std::size_t>(atom->neighbours[j])].atom->symClass;
            if (other < n && other != r->symClass && !work.classTaken[static_cast<std::size_t>(other)]) {
                Expand(work, length, other, n);
            }
        }
    }
}

// Splits the group members into components and enumerates the mappings of
// each. False when a refinement inside the search did not settle.
// Classes below n belong to group members that take part in the search.
bool SearchComponents(TOPSYM_RESULT& result, Workspace& work, const topsym::Graph& graph, std::int32_t n) {
    std::vector<Record*>& active = work.active;
    work.counter = 0;
    const std::size_t classes = active.empty() ? 0 : static_cast<std::size_t>(active.back()->symClass);
    work.classTaken.assign(classes + 1, 0);
    work.classStart.assign(classes + 1, 0);
    for (std::size_t i = active.size(); i-- > 0;) work.classStart[static_cast<std::size_t>(active[i]->symClass)] = i;
    work.component.resize(active.size());
    // The search leaves scratch classes in the records it has been through,
    // so the classes to walk are kept aside.
    work.groupClass.resize(active.size());
    for (std::size_t i = 0; i < active.size(); ++i) work.groupClass[i] = active[i]->symClass;

    topsym::SearchOutcome outcome = topsym::SearchOutcome::Finished;
    std::int32_t c = 0;
    for (std::size_t i = 0; i < active.size() && outcome == topsym::SearchOutcome::Finished; ++i) {
        const std::int32_t cls = work.groupClass[i];
        if (work.classTaken[static_cast<std::size_t>(cls)]) continue;
        ++c;
        std::size_t length = 0;
        Expand(work, length, cls, n);
        for (std::size_t k = 0; k < length; ++k) work.component[k]->atom->item = c;
        TOPSYM_NODE* set = Prepend(work, result, TOPSYM_MAPPING_SET);
        outcome = topsym::SearchComponent(work, length, graph, *set);
    }
    if (work.cap > 0 && work.counter >= work.cap) {
        work.capReached = true;
        WriteDiagnostic("WARNING: Maximum number of TOPSYM mappings (" + std::to_string(work.cap) +
                        ") exceeded - TOPSYM aborted.");
        throw Properties::CException("Maximum number of symmetry mappings exceeded.", 0);
    }
    return outcome == topsym::SearchOutcome::Finished;
}

// Every order of the atoms, the given order first.
std::unique_ptr<TOPSYM_NODE> AllOrders(Workspace& work, const std::vector<std::int32_t>& atoms) {
    std::unique_ptr<TOPSYM_NODE> node = NewNode(work, TOPSYM_MAPPING_SET);
    node->count = static_cast<std::int32_t>(atoms.size());
    std::vector<std::int32_t> order(atoms.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::int32_t>(k);
    do {
        for (std::int32_t k : order) node->lists.push_back(atoms[static_cast<std::size_t>(k)]);
        ++node->width;
    } while (std::next_permutation(order.begin(), order.end()));
    return node;
}

// Takes terminal atoms whose neighbour is a group member out of the
// mapping search: the terminal atoms of one element on one parent become a
// unit of their own with all their orders, matched once the parent's image
// is known. Equivalent parents carry the same elements in the same numbers,
// so the units of a parent, ordered by element, line up with those of every
// image of it. Classes of the removed atoms move above every class in use,
// so that they stay fixed, distinct colours to the search.
void FactorTerminals(Workspace& work, TOPSYM_RESULT& result, std::vector<Record*>& active, std::int32_t n) {
    std::vector<TOPSYM_ATOM>& atoms = result.graph.atoms;
    result.terminalUnitOf.assign(atoms.size(), -1);
    result.terminalUnitsOf.assign(atoms.size(), -1);
    std::vector<std::int32_t> members;
    std::vector<std::int32_t> elements;
    for (const TOPSYM_ATOM& parent : atoms) {
        if (parent.mark <= 0 || parent.bondCount < 2) continue;
        elements.clear();
        for (std::int32_t j = 0; j < parent.bondCount; ++j) {
            const TOPSYM_ATOM& t = atoms[static_cast<std::size_t>(parent.neighbours[j])];
            if (t.bondCount == 1 && t.mark > 0) elements.push_back(t.element);
        }
        std::sort(elements.begin(), elements.end());
        elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
        for (std::int32_t element : elements) {
            members.clear();
            for (std::int32_t j = 0; j < parent.bondCount; ++j) {
                const TOPSYM_ATOM& t = atoms[static_cast<std::size_t>(parent.neighbours[j])];
                if (t.bondCount == 1 && t.mark > 0 && t.element == element) members.push_back(t.id);
            }
            // Beyond this many their orders would outgrow the search.
            if (members.size() > kMaxFactoredAtoms) continue;
            const std::int32_t unit = static_cast<std::int32_t>(result.terminals.size());
            if (result.terminalUnitsOf[static_cast<std::size_t>(parent.id)] < 0)
                result.terminalUnitsOf[static_cast<std::size_t>(parent.id)] = unit;
            TOPSYM_TERMINAL terminal;
            terminal.parent = parent.id;
            terminal.rank = unit - result.terminalUnitsOf[static_cast<std::size_t>(parent.id)];
            terminal.orders = AllOrders(work, members);
            result.terminals.push_back(std::move(terminal));
            for (std::int32_t a : members) result.terminalUnitOf[static_cast<std::size_t>(a)] = unit;
        }
    }
    const std::int32_t shift = n + static_cast<std::int32_t>(atoms.size());
    for (TOPSYM_ATOM& a : atoms) {
        if (result.terminalUnitOf[static_cast<std::size_t>(a.id)] >= 0) a.symClass += shift;
    }
    active.erase(std::remove_if(active.begin(), active.end(), [&](const Record* r) { return r->atom->symClass > n; }),
                 active.end());
}

void Assemble(TOPSYM_RESULT& result) {
    for (TOPSYM_NODE* node = result.nodes.get(); node != nullptr; node = node->next.get()) {
        if (node->kind == TOPSYM_GROUP) result.groups.push_back(node);
        if (node->kind == TOPSYM_MAPPING_SET) result.mappingSets.push_back(node);
    }
    // The list is newest first; groups were made in ascending class order.
    std::reverse(result.groups.begin(), result.groups.end());
    result.groupCount = static_cast<std::int32_t>(result.groups.size());
    result.mappingSetCount = static_cast<std::int32_t>(result.mappingSets.size());
}

}  // namespace

TOPSYM_RESULT::~TOPSYM_RESULT() {
    std::unique_ptr<TOPSYM_NODE> node = std::move(nodes);
    while (node) node = std::move(node->next);
}

namespace {

std::int32_t NeighbourIndex(const Miravel::ConformerAccess& view, const Miravel::AtomRef& atom,
                            const Miravel::BondRef& bond) {
    return view.IndexOf(bond.atom1 == &atom ? bond.atom2 : bond.atom1);
}

}  // namespace

bool TOPSYM_SameGraph(const Miravel::ConformerAccess& view, const TOPSYM_GRAPH& graph) {
    const std::vector<Miravel::AtomRef>& atoms = view.Atoms();
    if (atoms.size() != graph.atoms.size()) return false;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const Miravel::AtomRef& a = atoms[i];
        const TOPSYM_ATOM& t = graph.atoms[i];
        if (t.element != a.atom->AtomicNumber() || t.bondCount != static_cast<std::int32_t>(a.bonds.size())) {
            return false;
        }
        for (std::size_t j = 0; j < a.bonds.size(); ++j) {
            if (t.neighbours[j] != NeighbourIndex(view, a, *a.bonds[j])) return false;
        }
    }
    return true;
}

namespace {

// The analysis input of the view, on the graph's storage.
void InputInto(const Miravel::ConformerAccess& view, TOPSYM_GRAPH& graph) {
    const std::vector<Miravel::AtomRef>& atoms = view.Atoms();
    std::size_t total = 0;
    for (const Miravel::AtomRef& a : atoms) total += a.bonds.size();
    // Every field is written below, so kept records need no clearing first.
    graph.atoms.resize(atoms.size());
    graph.neighbourArray.resize(total);
    std::int32_t* next = graph.neighbourArray.data();
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const Miravel::AtomRef& a = atoms[i];
        const std::int32_t element = a.atom->AtomicNumber();
        graph.atoms[i] = TOPSYM_ATOM{
            static_cast<std::int32_t>(i), element, element, static_cast<std::int32_t>(a.bonds.size()), next, 0, 0};
        for (const Miravel::BondRef* b : a.bonds) *next++ = NeighbourIndex(view, a, *b);
    }
}

bool Analyse(TOPSYM_RESULT& result, bool factorTerminals);

}  // namespace

TOPSYM_GRAPH TOPSYM_Input(const Miravel::ConformerAccess& view) {
    TOPSYM_GRAPH graph;
    InputInto(view, graph);
    return graph;
}

TOPSYM_RESULT_PTR TOPSYM_Reanalyse(TOPSYM_RESULT_PTR storage, const Miravel::ConformerAccess& view,
                                   bool factorTerminals) {
    if (!storage) storage = std::make_unique<TOPSYM_RESULT>();
    TOPSYM_RESULT& r = *storage;
    Workspace& work = topsym::ThreadWorkspace();
    FreeNodes(work, std::move(r.nodes));
    for (TOPSYM_TERMINAL& t : r.terminals) FreeNodes(work, std::move(t.orders));
    r.atomCount = 0;
    r.groupCount = 0;
    r.mappingSetCount = 0;
    r.unsymmetric = nullptr;
    r.sbp = nullptr;
    r.sbt = nullptr;
    r.groups.clear();
    r.mappingSets.clear();
    r.terminals.clear();
    r.terminalUnitOf.clear();
    r.terminalUnitsOf.clear();
    InputInto(view, r.graph);
    if (!Analyse(r, factorTerminals)) return nullptr;
    return storage;
}

TOPSYM_RESULT_PTR TOPSYM(TOPSYM_GRAPH graph, bool factorTerminals) {
    auto result = std::make_unique<TOPSYM_RESULT>();
    result->graph = std::move(graph);
    if (!Analyse(*result, factorTerminals)) return nullptr;
    return result;
}

namespace {

// The analysis of the result's graph into the (empty) result; false when
// class refinement does not settle.
bool Analyse(TOPSYM_RESULT& r, bool factorTerminals) {
    TOPSYM_RESULT* const result = &r;
    std::vector<TOPSYM_ATOM>& atoms = result->graph.atoms;
    result->atomCount = static_cast<std::int32_t>(atoms.size());
    Workspace& work = topsym::ThreadWorkspace();
    work.counter = 0;
    if (atoms.empty()) return true;

    topsym::Graph g;
    g.atoms = atoms.data();
    for (const TOPSYM_ATOM& a : atoms) g.maxBonds = std::max(g.maxBonds, a.bondCount);
    // Class values stay within three times the atom count: refined classes
    // within the atom count, the classes of atoms taken out of the mapping
    // search above them, and factored terminal atoms above those.
    topsym::TabulateKeyTerms(g, 3 * static_cast<std::int32_t>(atoms.size()) + 1, work.keyTerms);
    g.members = &work.classMembers;

    work.records.resize(atoms.size());
    work.active.resize(atoms.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) work.records[i] = Record{&atoms[i], atoms[i].symClass, 0, 0};
    const std::int32_t classes = topsym::NumberInitialClasses(work.records.data(), atoms.size(), work.active.data());
    if (!topsym::RefineNumbered(work.active.data(), work.active.size(), g, topsym::kRefinementLimit, classes)) {
        return false;
    }

    Classify(work, *result, work.active);
    const std::int32_t n = static_cast<std::int32_t>(work.active.size());
    std::int32_t next = n;
    for (TOPSYM_ATOM& a : atoms) {
        if (a.symClass == 0) a.symClass = ++next;
    }
    for (std::size_t i = 0; i < work.active.size();) {
        std::size_t end = i + 1;
        while (end < work.active.size() && work.active[end]->symClass == work.active[i]->symClass) ++end;
        TOPSYM_NODE* group = Prepend(work, *result, TOPSYM_GROUP);
        group->width = work.active[i]->symClass;
        group->count = static_cast<std::int32_t>(end - i);
        for (std::size_t k = i; k < end; ++k) {
            group->lists.push_back(work.active[k]->atom->id);
            work.active[k]->atom->mark = group->width;
        }
        i = end;
    }

    if (factorTerminals) FactorTerminals(work, *result, work.active, n);
    if (!SearchComponents(*result, work, g, n)) return false;
    Assemble(*result);
    return true;
}

}  // namespace

void TOPSYM_Free(TOPSYM_RESULT_PTR& result) { result.reset(); }

void TOPSYM_SetMaxMappings(std::int32_t cap) { topsym::ThreadWorkspace().cap = cap < 0 ? 0 : cap; }

std::int32_t TOPSYM_MaxMappings() { return topsym::ThreadWorkspace().cap; }

std::int64_t TOPSYM_FinishedStates() { return topsym::ThreadWorkspace().counter; }

bool TOPSYM_TakeCapReached() {
    Workspace& work = topsym::ThreadWorkspace();
    const bool reached = work.capReached;
    work.capReached = false;
    return reached;
}

}  // namespace Velkor
