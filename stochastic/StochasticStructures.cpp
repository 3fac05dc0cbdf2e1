#include "StochasticStructures.h"

namespace Velkor {

using Miravel::ConformerStructure;
using Miravel::ConformerTorsion;

namespace {

bool SameTorsions(const ConformerStructure& a, const ConformerStructure& b) {
    const std::vector<ConformerTorsion>& ta = a.Torsions();
    const std::vector<ConformerTorsion>& tb = b.Torsions();
    if (ta.size() != tb.size()) return false;
    for (std::size_t i = 0; i < ta.size(); ++i) {
        if (ta[i].Id() != tb[i].Id() || ta[i].Atom1() != tb[i].Atom1() || ta[i].Atom2() != tb[i].Atom2() ||
            ta[i].Atom3() != tb[i].Atom3() || ta[i].Atom4() != tb[i].Atom4()) {
            return false;
        }
    }
    return true;
}

}  // namespace

void TakeReferenceStructure(const ConformerStructure& s, const ConformerStructure& tested,
                            ConformerStructure& reference, ConformerStructure& working,
                            Miravel::ConformerFragmentTree& tree) {
    // The tree is cut at the torsions, so a conformer whose torsions differ
    // (the host ran the torsion finder again, say) needs a new tree too.
    const bool built = tree.GetStructure().Structure() != nullptr;
    if (built && tested.IsConformer(s) && SameTorsions(tested, s)) {
        reference.CopyAtomPositions(s);
        working.CopyAtomPositions(s);
        return;
    }
    reference.CopyStructure(s);
    working.CopyStructure(s);
    tree.Build(working);
}

void RebindCopiedTree(Miravel::ConformerFragmentTree& tree, ConformerStructure& working) {
    if (tree.GetStructure().Structure() != nullptr) tree.Rebind(working);
}

}  // namespace Velkor
