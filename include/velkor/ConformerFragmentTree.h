// The rigid-fragment tree of a structure: fragments joined by rotatable
// torsions, one of them the anchor that never moves.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include <velkor/ConformerAccess.h>
#include <velkor/ConformerFragment.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

/// The rigid-fragment tree of a structure: fragments joined by rotatable
/// torsions, one of them the anchor that never moves.
///
/// Default anchor: unless SetAnchor names one, the anchor is the most central
/// fragment of the tree that holds the first fragment: the one that minimises
/// the largest number of atoms that any single rotation moves (the
/// atom-weighted centroid of the tree; ties go to the fragment created
/// first). Fragments not connected to the anchor form trees of their own,
/// each rooted at its own most central fragment; their links follow those of
/// the anchor's tree, tree by tree in the order of their first fragment.
///
/// RotateBy and RotateTo move the side of a link away from the anchor and
/// everything beyond it, never the anchor side, in time proportional to the
/// atoms moved and without allocating once the tree is ordered. The axis runs
/// from the central atom on the fixed side to the one on the moving side; a
/// positive turn raises the torsion's angle, whichever way its atoms run.
///
/// A link that would close a cycle of fragments (only possible in a tree
/// built by hand) is left out of the order and cannot be rotated.
class VELKOR_API ConformerFragmentTree {
public:
    /// A tree of no structure, without fragments.
    ConformerFragmentTree();
    /// A copy views the same structure, with an analysis, fragments, links
    /// and anchor of its own that mirror the source's.
    ///@{
    ConformerFragmentTree(const ConformerFragmentTree&);
    ConformerFragmentTree& operator=(const ConformerFragmentTree&);
    ///@}
    virtual ~ConformerFragmentTree();

    /// Initialises and analyses the view of `structure` and cuts it into
    /// fragments at every torsion whose bond is not in a ring; the anchor is
    /// the default one.
    void Build(ConformerStructure& structure);
    /// Moves the tree onto `structure`, a conformer of the structure it views
    /// (same atoms, bonds and torsions in the same order): the fragments,
    /// links and anchor stay the same, the records are those of `structure`
    /// (analysed when the old ones were; customTorsion fields carry over).
    /// Throws CException "The structure is not a conformer of the structure
    /// of the fragment tree." when `structure` is not such a conformer: the check
    /// compares the topology with the tree's own records, so it is safe even
    /// when the old structure no longer exists.
    void Rebind(ConformerStructure& structure);
    /// Removes every fragment; the analysis stays.
    void ClearFragments();

    /// The analysis of the viewed structure.
    ///@{
    ConformerAccess& GetStructure() { return access; }
    const ConformerAccess& GetStructure() const { return access; }
    ///@}

    /// Building by hand (the systematic search cuts its own tree): fragments
    /// hold records of GetStructure(), so initialise the analysis first and
    /// clear the fragments before initialising it again. Fragments keep
    /// their addresses until ClearFragments, Build or assignment.
    ConformerFragment* AddFragment();
    /// The fragments, in the order they were added.
    const std::deque<ConformerFragment>& Fragments() const { return fragments; }

    /// Null restores the default anchor. Throws CException "The fragment does
    /// not belong to this fragment tree." for a fragment of another tree.
    void SetAnchor(ConformerFragment* fragment);
    /// The anchor in use (the default one unless set); null without fragments.
    ConformerFragment* GetAnchor();
    /// Orients every link away from the anchor and orders the links by depth
    /// (breadth first from the anchor, links of one fragment in the order
    /// they were added). Done on demand after any change; callable directly.
    /// Throws CException "A fragment holds an atom that is not in the
    /// analysis of its fragment tree." when a fragment holds an atom record
    /// that is not of GetStructure().
    void OrderFragmentsByDepth();
    /// Every link once, stored in the fragment nearer the anchor: a link
    /// always comes before the links beyond its fragment.
    std::vector<FragmentLink> GetOrderedLinks();

    /// Turns the link's torsion by `delta` degrees / to `angle` degrees; only
    /// the link's torsion record counts, so either stored orientation of a
    /// link is accepted. RotateTo measures the torsion from its four atoms
    /// and leaves it at exactly `angle` (to rounding) whichever side its
    /// first atom is on. Throws CException "The torsion is not a link of the
    /// fragment tree." when the torsion is not a link of this tree, or "The
    /// link cannot be rotated: its fragments do not separate the central
    /// atoms of its torsion."
    ///@{
    void RotateBy(const FragmentLink& link, double delta);
    void RotateTo(const FragmentLink& link, double angle);
    ///@}

private:
    friend class ConformerFragment;  // marks the order stale on changes

    /// Per torsion record: the fragment that rotating it moves and the two
    /// central atoms (null moved: not a link).
    struct LinkAxis {
        ConformerFragment* moved = nullptr;
        CPoint3d* fixedCentre = nullptr;
        CPoint3d* movingCentre = nullptr;
    };

    void EnsureOrdered() {
        if (!ordered) OrderFragmentsByDepth();
    }
    /// The steps of OrderFragmentsByDepth, over its working state.
    struct Ordering;
    void RequireOwnAtoms() const;
    void FindLinkEdges(Ordering& ordering);
    void Walk(Ordering& ordering, std::size_t start) const;
    std::size_t CentralFragment(Ordering& ordering, std::size_t start) const;
    void LayOutTree(Ordering& ordering, std::size_t start);
    void SetLinkAxes(const Ordering& ordering);
    const LinkAxis& AxisOf(const FragmentLink& link);
    /// Rotates the moved side about the unit axis u through the fixed central
    /// atom, by the angle with this cosine and sine.
    void Turn(const LinkAxis& axis, const CPoint3d& u, double cosine, double sine);
    std::vector<std::size_t> RecordIndices() const;
    void AssignRecords(const std::vector<std::size_t>& indices);
    void Invalidate();

    ConformerAccess access;
    std::deque<ConformerFragment> fragments;
    ConformerFragment* anchor = nullptr;  ///< set by SetAnchor; null = default
    /// Filled by ordering; see ConformerFragment::movedBegin.
    std::vector<CPoint3d*> movedAtoms;
    std::vector<FragmentLink> orderedLinks;
    std::vector<LinkAxis> axes;         ///< indexed like access.Torsions()
    ConformerFragment* root = nullptr;  ///< the anchor in use, once ordered
    bool ordered = false;
};

}  // namespace Miravel
