// Steric screening of the systematic search: the three scale factors, the
// per-level pair lists and the one-time pruning of the torsion grids.
#pragma once

#include <set>
#include <vector>

#include "CScreenAtomPair.h"
#include <velkor/ConformerAccess.h>
#include <velkor/ConformerFragmentTree.h>
#include <velkor/FragmentLink.h>

namespace Velkor {

// A level is one fragment link of the search order. The list of level L
// holds the pairs whose distance becomes fixed when link L is set: every
// atom of the link's fragment against every atom of the anchor and of the
// fragments of earlier levels, except those of its own parent fragment
// (which only the pre-screen of that link's torsion values tests).
class CSystematicScreening {
public:
    CSystematicScreening();
    // Copies the factors and the pair lists as they are; a search that copies
    // its screening moves the lists onto its own structure with RebindPairs.
    CSystematicScreening(const CSystematicScreening&);
    CSystematicScreening& operator=(const CSystematicScreening&);
    virtual ~CSystematicScreening();

    // Throws Properties::CException on a negative factor; then none changes.
    void SetScaleFactors(double vdw, double vicinal, double hbond);
    void GetScaleFactors(double& vdw, double& vicinal, double& hbond) const;

    // The three preparation steps, in this order.
    void SetFragmentTree(Miravel::ConformerFragmentTree* tree);
    // The bonds at which the search opened its rings (set after
    // SetFragmentTree, which forgets them): their two atoms are bonded, so no
    // list ever tests them as a pair.
    void SetRingClosureBonds(const std::vector<const Miravel::BondRef*>& bonds);
    void ScreenTorsionValues(Miravel::ConformerFragment* anchor);
    void CreateLevelPairs(const std::vector<Miravel::FragmentLink>& links);

    // No pair of the level's list clashes in the current geometry. The level
    // must be below the number of links given to CreateLevelPairs.
    bool IsStericallyAllowed(unsigned level) const {
        for (const CScreenAtomPair& pair : levelPairs[level]) {
            if (!pair.IsAllowed()) return false;
        }
        return true;
    }

    void ClearLevelPairs();

    // Points every pair (and every ring-closure bond) at the records of
    // `tree`'s analysis that sit at the positions the old records have in
    // `source` (an analysis of a structure with the same atoms and bonds in
    // the same order), and keeps `tree` as the screened tree when a tree was
    // set before.
    void RebindPairs(Miravel::ConformerFragmentTree* tree, const Miravel::ConformerAccess& source);

    const std::vector<std::vector<CScreenAtomPair>>& LevelPairs() const { return levelPairs; }

protected:
    // The pre-screen of one link, and its pair lists.
    void ScreenLinkValues(const Miravel::FragmentLink& link);
    void CreateTorsionPairs(const Miravel::FragmentLink& link, std::vector<CScreenAtomPair>& vicinal,
                            std::vector<CScreenAtomPair>& contact) const;
    static std::vector<Miravel::AtomRef*> NeighbourAtoms(const Miravel::TorsionRef* torsion,
                                                         const Miravel::AtomRef* atom);
    void CreateVicinalPairs(const std::vector<Miravel::AtomRef*>& nb, const std::vector<Miravel::AtomRef*>& nc,
                            std::vector<CScreenAtomPair>& pairs) const;
    void CreateContactPairs(const Miravel::FragmentLink& link, const std::set<const Miravel::AtomRef*>& near,
                            std::vector<CScreenAtomPair>& pairs) const;

private:
    bool IsClosureBondPair(const Miravel::AtomRef* a, const Miravel::AtomRef* b) const;

    Miravel::ConformerFragmentTree* fragmentTree = nullptr;
    double vdwScale = 0.0;
    double vicinalScale = 0.0;
    double hbondScale = 0.0;
    std::vector<std::vector<CScreenAtomPair>> levelPairs;
    std::vector<const Miravel::BondRef*> closureBonds;
};

// The fragment that a link's fragment hangs from: the other side of that
// fragment's own record of the link's torsion, or null.
Miravel::ConformerFragment* ParentFragment(const Miravel::FragmentLink& link);

}  // namespace Velkor
