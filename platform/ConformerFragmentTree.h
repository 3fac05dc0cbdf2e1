// The rigid-fragment tree of a structure: fragments joined by rotatable
// torsions, one of them the anchor that never moves.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "ConformerAccess.h"
#include "ConformerFragment.h"
#include "VelkorExport.h"

namespace Miravel {

// Default anchor: unless SetAnchor names one, the anchor is the most central
// fragment, the one that minimises the largest number of atoms that any
// single rotation moves (the atom-weighted centroid of the tree; ties go to
// the fragment created first). Fragments not connected to the anchor form
// trees of their own, each rooted at its own most central fragment.
//
// RotateBy and RotateTo move the side of a link away from the anchor and
// everything beyond it, never the anchor side, in time proportional to the
// atoms moved and without allocating.
class VELKOR_API ConformerFragmentTree {
public:
    ConformerFragmentTree();
    // A copy views the same structure, with an analysis, fragments, links
    // and anchor of its own that mirror the source's.
    ConformerFragmentTree(const ConformerFragmentTree&);
    ConformerFragmentTree& operator=(const ConformerFragmentTree&);
    virtual ~ConformerFragmentTree();

    // Initialises and analyses the view of `structure` and cuts it into
    // fragments at every torsion whose bond is not in a ring; the anchor is
    // the default one.
    void Build(ConformerStructure& structure);
    // Moves the tree onto `structure`, a conformer of the structure it views
    // (same atoms, bonds and torsions in the same order): the fragments,
    // links and anchor stay the same, the records are those of `structure`.
    // Throws CException when `structure` is not such a conformer.
    void Rebind(ConformerStructure& structure);
    // Removes every fragment; the analysis stays.
    void ClearFragments();

    // The analysis of the viewed structure.
    ConformerAccess& GetStructure() { return access; }
    const ConformerAccess& GetStructure() const { return access; }

    // Building by hand (the systematic search cuts its own tree).
    ConformerFragment* AddFragment();
    const std::deque<ConformerFragment>& Fragments() const { return fragments; }

    // Null restores the default anchor. Throws CException for a fragment of
    // another tree.
    void SetAnchor(ConformerFragment* fragment);
    ConformerFragment* GetAnchor();
    // Orients every link away from the anchor and orders the links by depth
    // (breadth first from the anchor, links of one fragment in the order
    // they were added). Done on demand after any change; callable directly.
    void OrderFragmentsByDepth();
    // Every link once, stored in the fragment nearer the anchor: a link
    // always comes before the links beyond its fragment.
    std::vector<FragmentLink> GetOrderedLinks();

    // Turns the link's torsion by `delta` degrees / to `angle` degrees.
    // Either stored orientation of a link is accepted. Throws CException
    // when the torsion is not a link of this tree.
    void RotateBy(const FragmentLink& link, double delta);
    void RotateTo(const FragmentLink& link, double angle);

private:
    ConformerAccess access;
    std::deque<ConformerFragment> fragments;
    ConformerFragment* anchor = nullptr;  // set by SetAnchor; null = default
    // Filled by ordering; see ConformerFragment::movedBegin.
    std::vector<CPoint3d*> movedAtoms;
    std::vector<FragmentLink> orderedLinks;
    bool ordered = false;
};

}  // namespace Miravel
