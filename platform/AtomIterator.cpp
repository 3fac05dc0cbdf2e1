/*
 * Walks the bond graph depth first with an explicit stack. GetNext first pushes the neighbours of
 * the link it returned last, then pops until it finds one to yield. Because that expansion waits
 * for the following call, StopBranch can still cancel it in between.
 */
#include "AtomIterator.h"

namespace Miravel {

AtomIterator::AtomIterator(const AtomLink& start) : current(start), hasCurrent(true), expandCurrent(true) {
    if (start.atom != nullptr) traversed.insert(start.atom);
}

AtomIterator::~AtomIterator() = default;

void AtomIterator::Expand(const AtomLink& from) {
    if (from.atom == nullptr) return;
    const BondRefList& bonds = from.atom->bonds;
    // Pushed in reverse so that the first bond is walked first.
    for (auto it = bonds.rbegin(); it != bonds.rend(); ++it) {
        BondRef* bond = *it;
        if (bond == from.bond) continue;
        pending.push_back({bond->atom1 == from.atom ? bond->atom2 : bond->atom1, bond});
    }
}

AtomLink* AtomIterator::GetNext() {
    if (hasCurrent && expandCurrent) Expand(current);
    hasCurrent = false;
    while (!pending.empty()) {
        const AtomLink next = pending.back();
        pending.pop_back();
        // The insert runs even with checking off, so atoms passed meanwhile count as traversed
        // once checking is switched on.
        if (!traversed.insert(next.atom).second && checkTraversed) continue;
        current = next;
        hasCurrent = true;
        expandCurrent = true;
        // Points at a member that the next successful call overwrites.
        return &current;
    }
    return nullptr;
}

void AtomIterator::SetCheckTraversed(bool check) { checkTraversed = check; }

void AtomIterator::StopBranch() { expandCurrent = false; }

}  // namespace Miravel
