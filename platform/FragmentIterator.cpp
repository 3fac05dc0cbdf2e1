/*
 * Walks a fragment tree with an explicit stack of pointers to links. GetNext expands the link it
 * returned last only on the following call, which leaves room for StopBranch in between. The
 * pointers lead into the fragments' own link vectors, so those must not be resized during a walk.
 */
#include "FragmentIterator.h"

#include <velkor/ConformerFragment.h>

namespace Miravel {

FragmentIterator::FragmentIterator(const FragmentLink& start) {
    if (start.fragment == nullptr) return;
    traversed.insert(start.fragment);
    Expand(start.fragment, start.torsion);
}

FragmentIterator::~FragmentIterator() = default;

void FragmentIterator::Expand(ConformerFragment* fragment, const TorsionRef* cameBy) {
    std::vector<FragmentLink>& links = fragment->Links();
    // Pushed in reverse so that the first link is walked first.
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        if (cameBy != nullptr && it->torsion == cameBy) continue;
        if (it->fragment != nullptr) pending.push_back(&*it);
    }
}

FragmentLink* FragmentIterator::GetNext() {
    if (current != nullptr && expandCurrent) Expand(current->fragment, current->torsion);
    current = nullptr;
    while (!pending.empty()) {
        FragmentLink* next = pending.back();
        pending.pop_back();
        // The insert runs even with the check off, so fragments reached meanwhile count once it is
        // on again.
        if (!traversed.insert(next->fragment).second && checkTraversed) continue;
        current = next;
        expandCurrent = true;
        return current;
    }
    return nullptr;
}

void FragmentIterator::SetCheckTraversed(bool check) { checkTraversed = check; }

void FragmentIterator::StopBranch() { expandCurrent = false; }

}  // namespace Miravel
