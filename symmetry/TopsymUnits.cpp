// Queries on an analysis result: the symmetric closure of an atom list and
// the units with their alternatives.
#include <algorithm>

#include "Topsym.h"

namespace Velkor {

namespace {

// Answers questions about a finished analysis, which is only read, through one numbering of units:
// 0 is the unsymmetric list, then come the mapping sets, the SBT items, the SBP items and last the
// factored terminals. With 2 mapping sets, 3 SBT items and 1 SBP item these are units 1-2, 3-5 and
// 6, and terminals start at 7. An absent SBT or SBP node counts as zero, so the later ranges close
// up. One query leads from an atom to its unit, one from a unit to its node and item, and one from
// these to the atoms of an alternative. The closure works from the atoms' marks instead.
std::int32_t SbtCount(const TOPSYM_RESULT* r) { return r->sbt ? r->sbt->count : 0; }
std::int32_t SbpCount(const TOPSYM_RESULT* r) { return r->sbp ? r->sbp->count : 0; }
std::int32_t TerminalCount(const TOPSYM_RESULT* r) { return static_cast<std::int32_t>(r->terminals.size()); }
// The number of the first factored terminal unit.
std::int32_t FirstTerminalUnit(const TOPSYM_RESULT* r) { return r->mappingSetCount + SbtCount(r) + SbpCount(r) + 1; }

}  // namespace

// Sets one flag per atom and then reads the flags off, so the closure comes out ascending and
// without duplicates whatever the order of the list. Returns its size, -1 for a missing or empty
// argument and 0 for an atom number out of range; in both failures the closure keeps its old
// content.
std::int32_t TOPSYM_Closure(const std::int32_t* atomList, std::int32_t listLength, const TOPSYM_RESULT* result,
                            std::vector<std::int32_t>* closure) {
    if (result == nullptr || atomList == nullptr || listLength <= 0 || closure == nullptr) return -1;
    const std::vector<TOPSYM_ATOM>& atoms = result->graph.atoms;
    thread_local std::vector<char> member;  // working storage, kept
    // Clears the flags left by this thread's previous call.
    member.assign(atoms.size(), 0);
    for (std::int32_t i = 0; i < listLength; ++i) {
        const std::int32_t a = atomList[i];
        if (a < 0 || a >= result->atomCount) return 0;
        const TOPSYM_ATOM& atom = atoms[static_cast<std::size_t>(a)];
        const TOPSYM_NODE* node = nullptr;
        // Any other mark that is not positive leaves the node null, and the atom then stands only
        // for itself.
        if (atom.mark == -2) node = result->sbp;
        if (atom.mark == -3) node = result->sbt;
        if (atom.mark > 0) {
            // A member already marked had its whole group marked with it.
            if (member[static_cast<std::size_t>(a)]) continue;
            // Marks number the groups from 1, so mark 1 is groups[0].
            const TOPSYM_NODE* group = result->groups[static_cast<std::size_t>(atom.mark - 1)];
            for (std::int32_t k = 0; k < group->count; ++k) member[static_cast<std::size_t>(group->List(0)[k])] = 1;
        } else if (node != nullptr) {
            // The atoms at the same place in each list belong together: with width 2 and item 4
            // these are List(0)[4] and List(1)[4].
            for (std::int32_t j = 0; j < node->width; ++j)
                member[static_cast<std::size_t>(node->List(j)[atom.item])] = 1;
        } else {
            member[static_cast<std::size_t>(a)] = 1;
        }
    }
    closure->clear();
    closure->reserve(member.size());
    for (std::size_t a = 0; a < member.size(); ++a) {
        if (member[a]) closure->push_back(static_cast<std::int32_t>(a));
    }
    return static_cast<std::int32_t>(closure->size());
}

// Unit 0 is not counted, so the answer is also the highest unit number.
std::int32_t TOPSYM_UnitCount(const TOPSYM_RESULT* result) {
    return result->mappingSetCount + SbtCount(result) + SbpCount(result) + TerminalCount(result);
}

const TOPSYM_TERMINAL* TOPSYM_TerminalOfUnit(const TOPSYM_RESULT* result, std::int32_t unit) {
    const std::int32_t k = unit - FirstTerminalUnit(result);
    if (k < 0 || k >= TerminalCount(result)) return nullptr;
    return &result->terminals[static_cast<std::size_t>(k)];
}

// The terminals of one parent stand in a row, and rank counts from the first of them. A negative
// table entry means the parent has none.
const std::int32_t* TOPSYM_TerminalAtoms(const TOPSYM_RESULT* result, std::int32_t parent, std::int32_t rank) {
    if (parent < 0 || static_cast<std::size_t>(parent) >= result->terminalUnitsOf.size()) return nullptr;
    const std::int32_t first = result->terminalUnitsOf[static_cast<std::size_t>(parent)];
    if (first < 0 || first + rank >= TerminalCount(result)) return nullptr;
    const TOPSYM_TERMINAL& t = result->terminals[static_cast<std::size_t>(first + rank)];
    // A rank beyond the parent's last terminal can land on another parent's entry; this comparison
    // turns that into null.
    return t.parent == parent ? t.orders->List(0) : nullptr;
}

std::int32_t TOPSYM_UnitAlternatives(const TOPSYM_RESULT* result, std::int32_t unit, const TOPSYM_NODE** node,
                                     std::int32_t* item) {
    const std::int32_t m = result->mappingSetCount;
    const std::int32_t t = SbtCount(result);
    const std::int32_t p = SbpCount(result);
    *node = nullptr;
    *item = 0;
    if (unit == 0) {
        *node = result->unsymmetric;
        return result->unsymmetric ? 1 : 0;
    }
    if (unit >= 1 && unit <= m) {
        *node = result->mappingSets[static_cast<std::size_t>(unit - 1)];
        return (*node)->width;
    }
    // Item is the offset within the SBT range: with 2 mapping sets, unit 4 gives item 1.
    if (unit > m && unit <= m + t) {
        *node = result->sbt;
        *item = unit - m - 1;
        return 6;
    }
    if (unit > m + t && unit <= m + t + p) {
        *node = result->sbp;
        *item = unit - m - t - 1;
        return 2;
    }
    if (const TOPSYM_TERMINAL* terminal = TOPSYM_TerminalOfUnit(result, unit)) {
        *node = terminal->orders.get();
        return terminal->orders->width;
    }
    return 0;
}

std::int32_t TOPSYM_UnitOfAtom(const TOPSYM_RESULT* result, std::int32_t atom) {
    if (atom < 0 || atom >= result->atomCount) return -1;
    const TOPSYM_ATOM& a = result->graph.atoms[static_cast<std::size_t>(atom)];
    const std::int32_t m = result->mappingSetCount;
    // Tested before the marks, so an atom in a factored terminal gets that terminal's unit
    // whatever its mark says. An empty table leaves the decision to the marks.
    if (!result->terminalUnitOf.empty() && result->terminalUnitOf[static_cast<std::size_t>(atom)] >= 0) {
        return FirstTerminalUnit(result) + result->terminalUnitOf[static_cast<std::size_t>(atom)];
    }
    if (a.mark == 0) return 0;
    if (a.mark == -3) return m + 1 + a.item;
    if (a.mark == -2) return m + 1 + SbtCount(result) + a.item;
    // For the mapping sets item counts backwards from the last one: with m = 3, item 1 gives unit
    // 3 and item 3 gives unit 1.
    return m + 1 - a.item;
}

std::int32_t TOPSYM_AlternativeCount(const TOPSYM_NODE* node) {
    if (node == nullptr || node->kind == TOPSYM_GROUP) return 0;
    return node->kind == TOPSYM_SBT ? 6 : node->width;
}

// Returns 1 with the tuple filled, or 0 with null atoms and length 0. For the unsymmetric list and
// mapping sets the tuple points straight into the node's lists, and item is not looked at.
std::int32_t TOPSYM_Alternative(const TOPSYM_NODE* node, std::int32_t item, std::int32_t b, TOPSYM_TUPLE& tuple) {
    tuple.atoms = nullptr;
    tuple.length = 0;
    if (node == nullptr || node->kind == TOPSYM_GROUP || b < 0 || b >= TOPSYM_AlternativeCount(node)) return 0;
    switch (node->kind) {
        case TOPSYM_UNSYMMETRIC:
            tuple.atoms = node->List(0);
            tuple.length = node->count;
            return 1;
        case TOPSYM_MAPPING_SET:
            tuple.atoms = node->List(b);
            tuple.length = node->count;
            return 1;
        default:
            break;
    }
    if (item < 0 || item >= node->count) return 0;
    // Pairs in both orders; triples in their three cyclic orders (b < 3)
    // and then the three reflected ones, so that b and b + 3 put the same
    // atom in the first place.
    const std::int32_t w = node->width;
    if (b < w) {
        // With w = 3 and b = 1 the lists are taken in the order 1, 2, 0; with w = 2 and b = 1 in
        // the order 1, 0.
        for (std::int32_t j = 0; j < w; ++j) tuple.local[j] = node->List((j + b) % w)[item];
    } else {
        // The added 2 * w keeps the left side of % from going negative. With w = 3 and b = 4 the
        // lists are taken in the order 1, 0, 2.
        for (std::int32_t j = 0; j < w; ++j) tuple.local[j] = node->List((b - w - j + 2 * w) % w)[item];
    }
    // Points into the caller's own tuple, so the atoms last only as long as it does and are
    // overwritten when it is filled again.
    tuple.atoms = tuple.local;
    tuple.length = w;
    return 1;
}

}  // namespace Velkor
