// The records of an analysed structure (see ConformerAccess). Pointers are
// not owned: they point into the structure and into the analysis.
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include <velkor/ConformerAtom.h>
#include <velkor/ConformerBond.h>
#include <velkor/ConformerTorsion.h>

namespace Miravel {

struct BondRef;
struct TorsionRef;

/// The bonds of one atom: a slice of one array that the view holds for all
/// its atoms, so that building a view does not allocate per atom.
class BondRefList {
public:
    /// Container types, as in the standard library.
    ///@{
    using value_type = BondRef*;
    using iterator = BondRef* const*;
    using const_iterator = BondRef* const*;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    ///@}

    /// An empty list.
    BondRefList() = default;
    /// The count bonds from first on; the array is not owned.
    BondRefList(BondRef* const* first, std::size_t count) : first_(first), count_(count) {}

    /// Read access as to a const std::vector; front, back and [] are unchecked.
    ///@{
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    BondRef* operator[](std::size_t k) const { return first_[k]; }
    BondRef* front() const { return first_[0]; }
    BondRef* back() const { return first_[count_ - 1]; }
    const_iterator begin() const { return first_; }
    const_iterator end() const { return first_ + count_; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    ///@}

private:
    BondRef* const* first_ = nullptr;
    std::size_t count_ = 0;
};

/// The analysis record of an atom.
struct AtomRef {
    ConformerAtom* atom = nullptr;  ///< the atom in the structure
    BondRefList bonds;              ///< in the order of the structure's bond list
};

/// The analysis record of a bond.
struct BondRef {
    ConformerBond* bond = nullptr;  ///< the bond in the structure
    AtomRef* atom1 = nullptr;       ///< the record of the bond's first atom
    AtomRef* atom2 = nullptr;       ///< the record of the bond's second atom
    TorsionRef* torsion = nullptr;  ///< the first torsion about this bond, or null
    bool inRing = false;            ///< whether the bond is part of a ring
};

/// The analysis record of a torsion.
struct TorsionRef {
    ConformerTorsion* torsion = nullptr;  ///< the torsion in the structure
    BondRef* bond = nullptr;              ///< the central bond atom2-atom3
    /// The records of the four atoms, in the torsion's order.
    ///@{
    AtomRef* atom1 = nullptr;
    AtomRef* atom2 = nullptr;
    AtomRef* atom3 = nullptr;
    AtomRef* atom4 = nullptr;
    ///@}
    /// Free for the user of the analysis (a search hangs its own object
    /// here). The analysis never reads, copies or frees it.
    void* customTorsion = nullptr;
};

}  // namespace Miravel
