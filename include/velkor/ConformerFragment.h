// A rigid fragment: atoms that keep their relative positions, and the links
// to neighbouring fragments.
#pragma once

#include <cstddef>
#include <vector>

#include <velkor/FragmentLink.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

class ConformerFragmentTree;

/// A rigid fragment of a ConformerFragmentTree: atoms that keep their
/// relative positions, and the links to neighbouring fragments.
class VELKOR_API ConformerFragment {
public:
    /// A fragment of no tree, without atoms or links.
    ConformerFragment();
    /// Copies atoms and links; the copy belongs to no tree.
    ///@{
    ConformerFragment(const ConformerFragment&);
    ConformerFragment& operator=(const ConformerFragment&);
    ///@}
    virtual ~ConformerFragment();

    /// Adds an atom record (not owned) to the fragment.
    void AddAtom(AtomRef* atom);
    /// Records a link through `torsion`; `atom` is this fragment's atom of the
    /// torsion's bond, `fragment` the fragment on the other side.
    void AddLink(TorsionRef* torsion, AtomRef* atom, ConformerFragment* fragment);

    /// The atoms, in the order they were added.
    const std::vector<AtomRef*>& Atoms() const { return atoms; }
    /// The links, in the order they were added.
    ///@{
    const std::vector<FragmentLink>& Links() const { return links; }
    std::vector<FragmentLink>& Links() { return links; }
    ///@}
    /// This fragment's link through that torsion, or null.
    ///@{
    FragmentLink* GetLink(const TorsionRef* torsion);
    const FragmentLink* GetLink(const TorsionRef* torsion) const;
    ///@}

private:
    friend class ConformerFragmentTree;

    std::vector<AtomRef*> atoms;
    std::vector<FragmentLink> links;

    /// The tree that made this fragment (told of every change) and the
    /// fragment's position in it.
    ConformerFragmentTree* owner = nullptr;
    std::size_t index = 0;

    /// Orientation from the anchor, kept by the tree.
    ConformerFragment* parent = nullptr;
    const TorsionRef* parentTorsion = nullptr;
    int depth = 0;
    /// Range of the tree's moved-atom table that rotating the parent link
    /// moves: this fragment and everything beyond it.
    std::size_t movedBegin = 0;
    std::size_t movedEnd = 0;
};

}  // namespace Miravel
