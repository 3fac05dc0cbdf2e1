// Link records of the fragment tree and of atom walks.
#pragma once

#include <velkor/ConformerRecords.h>

namespace Miravel {

class ConformerFragment;

/// A link between two fragments through a torsion, as one fragment stores it:
/// `atom` is that fragment's own atom of the torsion's bond and `fragment`
/// the fragment on the other side. Links returned by the tree
/// (GetOrderedLinks, FragmentIterator) are those stored in the fragment
/// nearer the anchor, so their `fragment` is the side that rotating moves.
struct FragmentLink {
    TorsionRef* torsion = nullptr;          ///< the torsion rotated at this link
    AtomRef* atom = nullptr;                ///< this fragment's atom of the torsion's bond
    ConformerFragment* fragment = nullptr;  ///< the fragment on the other side
};

/// One step of an atom walk: the atom reached and the bond crossed to reach
/// it (null in a start link).
struct AtomLink {
    AtomRef* atom = nullptr;  ///< the atom reached
    BondRef* bond = nullptr;  ///< the bond crossed, or null
};

}  // namespace Miravel
