/*
 * Gathers the atoms and links of one fragment and finds a link by its torsion; each addition
 * clears the ordered flag of the owning tree, so that a layout made before the change is not taken
 * as current.
 */
#include <velkor/ConformerFragment.h>

#include <velkor/ConformerFragmentTree.h>

namespace Miravel {

ConformerFragment::ConformerFragment() = default;
// A memberwise copy still names the source's owner and neighbours; the copy assignment of
// ConformerFragmentTree redirects both.
ConformerFragment::ConformerFragment(const ConformerFragment&) = default;
ConformerFragment& ConformerFragment::operator=(const ConformerFragment&) = default;
ConformerFragment::~ConformerFragment() = default;

void ConformerFragment::AddAtom(AtomRef* atom) {
    atoms.push_back(atom);
    if (owner != nullptr) owner->ordered = false;
}

void ConformerFragment::AddLink(TorsionRef* torsion, AtomRef* atom, ConformerFragment* fragment) {
    links.push_back({torsion, atom, fragment});
    if (owner != nullptr) owner->ordered = false;
}

FragmentLink* ConformerFragment::GetLink(const TorsionRef* torsion) {
    for (FragmentLink& link : links) {
        if (link.torsion == torsion) return &link;
    }
    return nullptr;
}

const FragmentLink* ConformerFragment::GetLink(const TorsionRef* torsion) const {
    return const_cast<ConformerFragment*>(this)->GetLink(torsion);
}

}  // namespace Miravel
