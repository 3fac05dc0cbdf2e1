// Handles of the RMS search: the per-thread registry, opening with the
// statuses of the atoms, the units and their target-set reduction.
#include <algorithm>
#include <map>
#include <tuple>

#include "TopsymRms.h"

namespace Velkor {

namespace {

// Whether this thread's registry has been destroyed (at thread exit):
// trivially destructible, so that it can still be read then.
thread_local bool registryGone = false;

struct Registry {
    std::unique_ptr<TOPSYM_RMS_HANDLE> head;   // newest first
    std::unique_ptr<TOPSYM_RMS_HANDLE> spare;  // a released handle's storage
    ~Registry() {
        registryGone = true;
        std::unique_ptr<TOPSYM_RMS_HANDLE> h = std::move(head);
        while (h) h = std::move(h->next);
    }
};

Registry& ThreadRegistry() {
    thread_local Registry registry;
    return registry;
}

// The vector emptied, with its storage.
template <typename V>
V Emptied(V& v) {
    V kept = std::move(v);
    kept.clear();
    return kept;
}

// A handle for the view, built on the spare's storage when there is one.
std::unique_ptr<TOPSYM_RMS_HANDLE> NewHandle() {
    std::unique_ptr<TOPSYM_RMS_HANDLE> h = std::move(ThreadRegistry().spare);
    if (!h) return std::make_unique<TOPSYM_RMS_HANDLE>();
    TOPSYM_RMS_HANDLE fresh;
    fresh.analysis = std::move(h->analysis);  // storage for the next analysis
    fresh.status = Emptied(h->status);
    fresh.atomMap = Emptied(h->atomMap);
    fresh.fitCoordinates = Emptied(h->fitCoordinates);
    fresh.referenceCoordinates = Emptied(h->referenceCoordinates);
    fresh.units = std::move(h->units);  // reset when set up
    fresh.unitsInUse = h->unitsInUse;
    fresh.present = Emptied(h->present);
    fresh.searchOrder = Emptied(h->searchOrder);
    fresh.chosenPairs = Emptied(h->chosenPairs);
    fresh.centroidSuffix = Emptied(h->centroidSuffix);
    fresh.pendingTerminals = Emptied(h->pendingTerminals);
    fresh.orientedUnits = Emptied(h->orientedUnits);
    fresh.orientedFrom = Emptied(h->orientedFrom);
    fresh.selectedUnits = Emptied(h->selectedUnits);
    fresh.keyParents = Emptied(h->keyParents);
    fresh.carried = Emptied(h->carried);
    fresh.closure = Emptied(h->closure);
    fresh.positionOf = Emptied(h->positionOf);
    fresh.slotAtoms = Emptied(h->slotAtoms);
    fresh.slotOrder = Emptied(h->slotOrder);
    fresh.denseMarks = Emptied(h->denseMarks);
    *h = std::move(fresh);
    return h;
}

// Mapping set: the alternatives that carry the compared positions onto the
// same set of positions form a class; the representatives move to the front
// and each class then takes every D-th place after them, so that stepping an
// alternative by D stays within its class. An atom's code says what it
// carries: 1 for a compared atom, plus twice a signature of the compared
// terminal atoms factored out onto it, so that the reference side also
// moves those between parents. Returns D, or 0 when the classes do not
// tile the set.
std::int32_t ReduceMappingSet(TOPSYM_NODE& set, const std::vector<std::int64_t>& code,
                              std::vector<std::int32_t>& positionOf) {
    const std::int32_t m = set.width;
    const std::int32_t count = set.count;
    const std::int32_t* base = set.List(0);
    for (std::int32_t k = 0; k < count; ++k) positionOf[static_cast<std::size_t>(base[k])] = k;
    std::vector<std::int32_t> carrying;
    for (std::int32_t k = 0; k < count; ++k) {
        if (code[static_cast<std::size_t>(base[k])] != 0) carrying.push_back(k);
    }
    std::map<std::vector<std::int64_t>, std::int32_t> classOf;
    std::vector<std::int32_t> classOfAlternative(static_cast<std::size_t>(m));
    for (std::int32_t a = 0; a < m; ++a) {
        std::vector<std::int64_t> target(static_cast<std::size_t>(count), 0);
        for (std::int32_t k : carrying) {
            target[static_cast<std::size_t>(positionOf[static_cast<std::size_t>(set.List(a)[k])])] =
                code[static_cast<std::size_t>(base[k])];
        }
        auto found = classOf.emplace(std::move(target), static_cast<std::int32_t>(classOf.size())).first;
        classOfAlternative[static_cast<std::size_t>(a)] = found->second;
    }
    const std::int32_t d = static_cast<std::int32_t>(classOf.size());
    std::vector<std::int32_t> order(static_cast<std::size_t>(m), -1);
    std::vector<std::int32_t> seen(static_cast<std::size_t>(d), 0);
    for (std::int32_t a = 0; a < m; ++a) {
        const std::int32_t g = classOfAlternative[static_cast<std::size_t>(a)];
        const std::int64_t place = static_cast<std::int64_t>(seen[static_cast<std::size_t>(g)]++) * d + g;
        if (place < m) order[static_cast<std::size_t>(place)] = a;
    }
    if (std::find(order.begin(), order.end(), -1) != order.end()) return 0;
    std::vector<std::int32_t> lists(set.lists.size());
    for (std::int32_t p = 0; p < m; ++p) {
        std::copy_n(set.List(order[static_cast<std::size_t>(p)]), count,
                    lists.begin() + static_cast<std::ptrdiff_t>(p) * count);
    }
    set.lists = std::move(lists);
    return d;
}

// SBT item: the compared atoms move to fixed places (one compared atom to
// the first place, two to the second and third), so that the three cyclic
// orders are the representatives of the three target sets and each
// reflected order b + 3 falls into the target set of b.
std::int32_t ReduceTriple(TOPSYM_NODE& sbt, std::int32_t item, const std::vector<std::uint8_t>& status) {
    std::int32_t* place[3] = {&sbt.List(0)[item], &sbt.List(1)[item], &sbt.List(2)[item]};
    auto compared = [&](int j) { return status[static_cast<std::size_t>(*place[j])] == TOPSYM_RMS_COMPARED; };
    const int comparedCount = compared(0) + compared(1) + compared(2);
    if (comparedCount == 1) {
        for (int j = 1; j < 3; ++j) {
            if (compared(j)) std::swap(*place[0], *place[j]);
        }
    } else if (comparedCount == 2 && compared(0)) {
        for (int j = 1; j < 3; ++j) {
            if (!compared(j)) {
                std::swap(*place[0], *place[j]);
                break;
            }
        }
    }
    return 3;
}

// Marks every slot whose atom pairs repeat those of a slot that the walk
// meets earlier: a smaller target set, then a smaller class of
// alternatives, then an earlier member of the class.
bool MarkRedundantSlots(TOPSYM_RMS_UNIT& unit, std::vector<std::int32_t>& atoms, std::vector<std::int32_t>& slots) {
    // A single slot repeats none (the unsymmetric atoms' unit).
    if (unit.cache.size() == 1) {
        unit.redundant.assign(1, 0);
        return true;
    }
    const std::size_t positions = unit.keyPositions.size();
    const std::int32_t width = unit.width;
    atoms.resize(static_cast<std::size_t>(width) * positions);
    for (std::int32_t a = 0; a < width; ++a) {
        TOPSYM_TUPLE t;
        if (!TOPSYM_Alternative(unit.node, unit.item, a, t)) return false;
        for (std::size_t k = 0; k < positions; ++k) {
            atoms[static_cast<std::size_t>(a) * positions + k] = t.atoms[unit.keyPositions[k]];
        }
    }
    const std::int32_t dd = unit.targetSets;
    auto at = [&](std::int32_t a, std::size_t k) { return atoms[static_cast<std::size_t>(a) * positions + k]; };
    slots.resize(unit.cache.size());
    for (std::size_t s = 0; s < slots.size(); ++s) slots[s] = static_cast<std::int32_t>(s);
    auto walkKey = [&](std::int32_t s) {
        const std::int32_t d = s / width, b = s % width;
        return std::make_tuple(d, b % dd, b / dd);
    };
    auto samePairs = [&](std::int32_t x, std::int32_t y) {
        for (std::size_t k = 0; k < positions; ++k) {
            if (at(x / width, k) != at(y / width, k) || at(x % width, k) != at(y % width, k)) return false;
        }
        return true;
    };
    std::sort(slots.begin(), slots.end(), [&](std::int32_t x, std::int32_t y) {
        for (std::size_t k = 0; k < positions; ++k) {
            if (at(x / width, k) != at(y / width, k)) return at(x / width, k) < at(y / width, k);
            if (at(x % width, k) != at(y % width, k)) return at(x % width, k) < at(y % width, k);
        }
        return walkKey(x) < walkKey(y);
    });
    unit.redundant.assign(slots.size(), 0);
    for (std::size_t s = 1; s < slots.size(); ++s) {
        if (samePairs(slots[s], slots[s - 1])) unit.redundant[static_cast<std::size_t>(slots[s])] = 1;
    }
    return true;
}

// Prepares the position-by-position search of a mapping set.
void PrepareBranching(TOPSYM_RMS_UNIT& unit, const TOPSYM_RESULT& r, std::vector<std::int32_t>& dense) {
    const std::int32_t* base = unit.node->List(0);
    for (int heavy = 1; heavy >= 0; --heavy) {
        for (std::int32_t k : unit.keyPositions) {
            if ((r.graph.atoms[static_cast<std::size_t>(base[k])].element > 1) == (heavy == 1))
                unit.positionOrder.push_back(k);
        }
    }
    for (std::int32_t k : unit.positionOrder) {
        unit.levelCompared.push_back(std::find(unit.comparedPositions.begin(), unit.comparedPositions.end(), k) !=
                                     unit.comparedPositions.end());
    }
    const std::size_t levels = unit.positionOrder.size();
    unit.images.resize(static_cast<std::size_t>(unit.width) * levels);
    for (std::int32_t a = 0; a < unit.width; ++a) {
        for (std::size_t j = 0; j < levels; ++j) {
            unit.images[static_cast<std::size_t>(a) * levels + j] = unit.node->List(a)[unit.positionOrder[j]];
        }
    }
    unit.sortedAlternatives.resize(static_cast<std::size_t>(unit.width));
    for (std::int32_t a = 0; a < unit.width; ++a) unit.sortedAlternatives[static_cast<std::size_t>(a)] = a;
    const std::int32_t* images = unit.images.data();
    std::sort(unit.sortedAlternatives.begin(), unit.sortedAlternatives.end(), [&](std::int32_t x, std::int32_t y) {
        const std::int32_t* ix = images + static_cast<std::size_t>(x) * levels;
        const std::int32_t* iy = images + static_cast<std::size_t>(y) * levels;
        for (std::size_t j = 0; j < levels; ++j) {
            if (ix[j] != iy[j]) return ix[j] < iy[j];
        }
        return x < y;
    });
    unit.decidedPairs.resize(levels + 1);
    // Classes numbered densely in order of first appearance.
    dense.clear();
    for (std::size_t j = 0; j < levels; ++j) {
        if (!unit.levelCompared[j]) {
            unit.positionClass.push_back(-1);
            continue;
        }
        const std::int32_t mark = r.graph.atoms[static_cast<std::size_t>(base[unit.positionOrder[j]])].mark;
        auto found = std::find(dense.begin(), dense.end(), mark);
        if (found == dense.end()) found = dense.insert(dense.end(), mark);
        unit.positionClass.push_back(static_cast<std::int32_t>(found - dense.begin()));
    }
    unit.classCount = static_cast<std::int32_t>(dense.size());
    const std::size_t cells = (levels + 1) * dense.size();
    unit.openReference.resize(cells);
    unit.openFit.resize(cells);
    unit.openCount.resize(cells);
    unit.branches.resize(static_cast<std::size_t>(unit.width) + levels + 1);
}

// The node of a mapping set or of a factored terminal unit, for reordering.
TOPSYM_NODE* MutableSet(TOPSYM_RESULT& r, std::int32_t unit) {
    if (const TOPSYM_TERMINAL* t = TOPSYM_TerminalOfUnit(&r, unit)) return t->orders.get();
    return r.mappingSets[static_cast<std::size_t>(unit - 1)];
}

}  // namespace

void TOPSYM_RMS_UNIT::Reset() {
    TOPSYM_RMS_UNIT fresh;
    fresh.comparedPositions = Emptied(comparedPositions);
    fresh.keyPositions = Emptied(keyPositions);
    fresh.children = Emptied(children);
    fresh.cache = Emptied(cache);
    fresh.moments = Emptied(moments);
    fresh.computed = Emptied(computed);
    fresh.fitted = Emptied(fitted);
    fresh.redundant = Emptied(redundant);
    fresh.choices = Emptied(choices);
    fresh.positionOrder = Emptied(positionOrder);
    fresh.levelCompared = Emptied(levelCompared);
    fresh.images = Emptied(images);
    fresh.sortedAlternatives = Emptied(sortedAlternatives);
    fresh.decidedPairs = Emptied(decidedPairs);
    fresh.positionClass = Emptied(positionClass);
    fresh.openReference = Emptied(openReference);
    fresh.openFit = Emptied(openFit);
    fresh.openCount = Emptied(openCount);
    fresh.branches = Emptied(branches);
    fresh.oriented.keys = Emptied(oriented.keys);
    *this = std::move(fresh);
}

namespace {

bool SetUp(TOPSYM_RMS_HANDLE& h) {
    TOPSYM_RESULT* r = h.analysis.get();
    h.unitCount = TOPSYM_UnitCount(r) + 1;
    const std::size_t dirty = std::min(h.unitsInUse, h.units.size());
    for (std::size_t u = 0; u < dirty; ++u) h.units[u].Reset();
    if (h.units.size() < static_cast<std::size_t>(h.unitCount)) h.units.resize(static_cast<std::size_t>(h.unitCount));
    h.unitsInUse = static_cast<std::size_t>(h.unitCount);
    h.present.clear();
    h.present.reserve(static_cast<std::size_t>(h.unitCount));
    h.combinations = 1;

    std::fill(h.status.begin(), h.status.end(), TOPSYM_RMS_OTHER);
    std::vector<char>& selected = h.selectedUnits;
    selected.assign(static_cast<std::size_t>(h.unitCount), 0);
    // The loops over atoms read the handle through locals: they store bytes,
    // which the compiler would otherwise let any field of the handle stand for.
    std::uint8_t* const status = h.status.data();
    const std::int32_t* const mapped = h.atomMap.data();
    const std::size_t mappedCount = h.atomMap.size();
    const std::int32_t atomCount = h.atomCount;
    const std::int32_t unitCount = h.unitCount;
    // What each atom carries for the target sets (ReduceMappingSet): 1 for a
    // compared atom, plus up to five compared terminal atoms per unit, in
    // three bits per rank (below).
    std::vector<std::int64_t>& code = h.carried;
    code.assign(static_cast<std::size_t>(atomCount), 0);
    std::int64_t* const carried = code.data();
    std::int32_t comparedAtoms = 0;
    for (std::size_t k = 0; k < mappedCount; ++k) {
        const std::int32_t a = mapped[k];
        if (a < 0 || a >= atomCount) return false;
        comparedAtoms += status[a] != TOPSYM_RMS_COMPARED;
        status[a] = TOPSYM_RMS_COMPARED;
        carried[a] = 1;
        const std::int32_t u = TOPSYM_UnitOfAtom(r, a);
        if (u < 0 || u >= unitCount) return false;
        selected[static_cast<std::size_t>(u)] = 1;
    }
    // A factored terminal unit needs its parent's unit for the images, and
    // the parent's position becomes a key position there.
    std::vector<char>& keyParent = h.keyParents;
    keyParent.assign(static_cast<std::size_t>(atomCount), 0);
    for (std::int32_t u = 0; u < unitCount; ++u) {
        const TOPSYM_TERMINAL* t = selected[static_cast<std::size_t>(u)] ? TOPSYM_TerminalOfUnit(r, u) : nullptr;
        if (t == nullptr) continue;
        const std::int32_t parentUnit = TOPSYM_UnitOfAtom(r, t->parent);
        if (parentUnit < 1 || parentUnit >= unitCount) return false;
        selected[static_cast<std::size_t>(parentUnit)] = 1;
        keyParent[static_cast<std::size_t>(t->parent)] = 1;
    }
    for (std::int32_t u = 0; u < unitCount; ++u) {
        const TOPSYM_TERMINAL* t = selected[static_cast<std::size_t>(u)] ? TOPSYM_TerminalOfUnit(r, u) : nullptr;
        if (t == nullptr) continue;
        std::int64_t compared = 0;
        for (std::int32_t k = 0; k < t->orders->count; ++k) {
            compared += status[t->orders->List(0)[k]] == TOPSYM_RMS_COMPARED;
        }
        code[static_cast<std::size_t>(t->parent)] += 2 * (compared << (3 * std::min<std::int32_t>(t->rank, 19)));
    }
    // With every atom compared no atom is left to be a partner.
    if (h.atomMap.empty() || comparedAtoms < atomCount) {
        std::vector<std::int32_t>& closure = h.closure;
        if (TOPSYM_Closure(h.atomMap.data(), static_cast<std::int32_t>(h.atomMap.size()), r, &closure) < 0)
            return false;
        for (std::int32_t a : closure) {
            if (status[a] != TOPSYM_RMS_COMPARED) status[a] = TOPSYM_RMS_PARTNER;
        }
    }

    std::vector<std::int32_t>& positionOf = h.positionOf;
    positionOf.assign(static_cast<std::size_t>(atomCount), -1);
    for (std::int32_t u = 0; u < unitCount; ++u) {
        if (!selected[static_cast<std::size_t>(u)]) continue;
        TOPSYM_RMS_UNIT& unit = h.units[static_cast<std::size_t>(u)];
        const std::int32_t m = TOPSYM_UnitAlternatives(r, u, &unit.node, &unit.item);
        TOPSYM_TUPLE first;
        if (TOPSYM_Alternative(unit.node, unit.item, 0, first) == 0) return false;
        std::int32_t d = 1;
        // Parents of terminal units in use may need the reference side to
        // move as well: their terminal atoms may be compared on some
        // parents only.
        const char* const parents = keyParent.data();
        const bool partner = std::any_of(first.atoms, first.atoms + first.length, [status, parents](std::int32_t a) {
            return status[a] == TOPSYM_RMS_PARTNER || parents[a];
        });
        if (u >= 1 && partner) {
            d = m;
            if (d > 1) {
                if (unit.node->kind == TOPSYM_SBP) {
                    d = 2;
                } else if (unit.node->kind == TOPSYM_SBT) {
                    d = ReduceTriple(*r->sbt, unit.item, h.status);
                } else {
                    d = ReduceMappingSet(*MutableSet(*r, u), code, positionOf);
                }
                if (d == 0) return false;
            }
            TOPSYM_Alternative(unit.node, unit.item, 0, first);  // the reduction may reorder it
        }
        unit.present = true;
        unit.width = TOPSYM_AlternativeCount(unit.node);
        unit.targetSets = d;
        unit.comparedPositions.reserve(static_cast<std::size_t>(first.length));
        unit.keyPositions.reserve(static_cast<std::size_t>(first.length));
        for (std::int32_t k = 0; k < first.length; ++k) {
            const std::int32_t atom = first.atoms[k];
            const bool compared = status[atom] == TOPSYM_RMS_COMPARED;
            if (compared) unit.comparedPositions.push_back(k);
            if (compared || parents[atom]) unit.keyPositions.push_back(k);
        }
        if (const TOPSYM_TERMINAL* t = TOPSYM_TerminalOfUnit(r, u)) {
            // The parent's unit comes first in unit order and is set up.
            TOPSYM_RMS_UNIT& parent = h.units[static_cast<std::size_t>(TOPSYM_UnitOfAtom(r, t->parent))];
            TOPSYM_TUPLE parentFirst;
            if (!parent.present || !TOPSYM_Alternative(parent.node, parent.item, 0, parentFirst)) return false;
            const std::int32_t* found = std::find(parentFirst.atoms, parentFirst.atoms + parentFirst.length, t->parent);
            if (found == parentFirst.atoms + parentFirst.length) return false;
            unit.terminal = true;
            unit.rank = t->rank;
            unit.parentUnit = &parent;
            unit.parentPosition = static_cast<std::int32_t>(found - parentFirst.atoms);
            parent.children.push_back(&unit);
        }
        const std::size_t slots = static_cast<std::size_t>(d) * static_cast<std::size_t>(unit.width);
        unit.cache.assign(slots, CKabschAccumulator());
        unit.moments.resize(slots);
        unit.computed.assign(slots, 0);
        unit.fitted.assign(slots, 0);
        unit.choices.resize(slots);
        if (!MarkRedundantSlots(unit, h.slotAtoms, h.slotOrder)) return false;
        if (unit.node->kind == TOPSYM_MAPPING_SET && d == 1 && !unit.terminal) PrepareBranching(unit, *r, h.denseMarks);
        h.combinations *= d;
        h.present.push_back(&unit);
    }
    h.chosenPairs.resize(h.present.size() + 1);
    h.searchOrder = h.present;
    h.centroidSuffix.resize(h.present.size() + 1);
    h.pendingTerminals.resize(h.present.size() + 1);
    h.orientedFrom.resize(h.present.size() + 1);
    return true;
}

}  // namespace

TOPSYM_RMS_HANDLE* TOPSYM_RMS_Find(const Miravel::ConformerAccess* view) {
    for (TOPSYM_RMS_HANDLE* h = ThreadRegistry().head.get(); h != nullptr; h = h->next.get()) {
        if (h->view == view) return h;
    }
    return nullptr;
}

std::unique_ptr<TOPSYM_RMS_HANDLE> TOPSYM_RMS_Detach(TOPSYM_RMS_HANDLE* handle) {
    std::unique_ptr<TOPSYM_RMS_HANDLE>* link = &ThreadRegistry().head;
    while (*link && link->get() != handle) link = &(*link)->next;
    if (!*link) return nullptr;
    std::unique_ptr<TOPSYM_RMS_HANDLE> detached = std::move(*link);
    *link = std::move(detached->next);
    return detached;
}

TOPSYM_RMS_HANDLE* TOPSYM_RMS_Attach(std::unique_ptr<TOPSYM_RMS_HANDLE> handle) {
    if (!handle) return nullptr;
    TOPSYM_RMS_Forget(handle->view);
    Registry& registry = ThreadRegistry();
    handle->next = std::move(registry.head);
    registry.head = std::move(handle);
    return registry.head.get();
}

void TOPSYM_RMS_Close(TOPSYM_RMS_HANDLE* handle) { TOPSYM_RMS_Recycle(TOPSYM_RMS_Detach(handle)); }

void TOPSYM_RMS_Recycle(std::unique_ptr<TOPSYM_RMS_HANDLE> handle) {
    if (!handle || registryGone) return;
    handle->next.reset();
    ThreadRegistry().spare = std::move(handle);
}

void TOPSYM_RMS_Forget(const Miravel::ConformerAccess* view) {
    if (registryGone) return;
    if (TOPSYM_RMS_HANDLE* h = TOPSYM_RMS_Find(view)) TOPSYM_RMS_Close(h);
}

TOPSYM_RMS_HANDLE* TOPSYM_RMS_Open(const Miravel::ConformerAccess* view, std::int32_t comparedCount,
                                   std::vector<std::int32_t> atomMap, bool factorTerminals) {
    return TOPSYM_RMS_OpenCopying(view, comparedCount, atomMap, factorTerminals);
}

TOPSYM_RMS_HANDLE* TOPSYM_RMS_OpenCopying(const Miravel::ConformerAccess* view, std::int32_t comparedCount,
                                          const std::vector<std::int32_t>& atomMap, bool factorTerminals) {
    if (view == nullptr) return nullptr;
    const std::int32_t atomCount = static_cast<std::int32_t>(view->Atoms().size());
    TOPSYM_RMS_HANDLE* h = TOPSYM_RMS_Find(view);
    // Same view and atom count is not enough: the view may have been given
    // another molecule since the handle analysed it.
    const bool known = h != nullptr && h->graphKnown;
    if (h != nullptr) h->graphKnown = false;
    if (h != nullptr && (h->atomCount != atomCount || h->factored != factorTerminals ||
                         (!known && !TOPSYM_SameGraph(*view, h->analysis->graph)))) {
        TOPSYM_RMS_Close(h);
        h = nullptr;
    }
    if (h == nullptr) {
        std::unique_ptr<TOPSYM_RMS_HANDLE> created = NewHandle();
        created->analysis = TOPSYM_Reanalyse(std::move(created->analysis), *view, factorTerminals);
        if (!created->analysis) return nullptr;
        created->view = view;
        created->atomCount = atomCount;
        created->factored = factorTerminals;
        created->status.assign(static_cast<std::size_t>(atomCount), TOPSYM_RMS_OTHER);
        h = TOPSYM_RMS_Attach(std::move(created));
    }
    h->fitCoordinates.clear();
    h->referenceCoordinates.clear();
    if (h->setUp && h->atomMap == atomMap && h->comparedCount == comparedCount) return h;
    h->setUp = false;
    h->atomMap.assign(atomMap.begin(), atomMap.end());
    h->comparedCount = comparedCount;
    if (static_cast<std::size_t>(comparedCount) != h->atomMap.size() || !SetUp(*h)) {
        TOPSYM_RMS_Close(h);
        return nullptr;
    }
    h->setUp = true;
    return h;
}

std::int32_t TOPSYM_RMS_HasSymmetry(const TOPSYM_RMS_HANDLE* handle) {
    const TOPSYM_RESULT* r = handle->analysis.get();
    if (r->groupCount == 0 && r->sbp == nullptr && r->sbt == nullptr) return 0;
    if (handle->setUp) {
        // Set-up found the unit of every compared atom and made present the
        // units that hold one, and the parents' units of the terminal units
        // among them, which hold one themselves: a present unit beyond unit 0
        // is the answer.
        const std::vector<TOPSYM_RMS_UNIT*>& present = handle->present;
        return present.empty() || present.back() == &handle->units[0] ? 0 : 1;
    }
    for (std::int32_t a = 0; a < handle->atomCount; ++a) {
        if (handle->status[static_cast<std::size_t>(a)] != TOPSYM_RMS_COMPARED) continue;
        const std::int32_t u = TOPSYM_UnitOfAtom(r, a);
        if (u < 0) return -1;
        if (u > 0) return 1;
    }
    return 0;
}

}  // namespace Velkor
