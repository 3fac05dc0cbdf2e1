// Hydrogens on the atoms of ring-closure bonds. The systematic search turns
// a ring as an open chain, so the atoms at a cut keep the directions their
// bonds had in the input; after another ring shape closes, their hydrogens
// point into the new bond. The search therefore runs without them (so that
// its steric screen does not reject every new ring shape for them) and the
// host puts them back where the ring now asks for them.
#pragma once

#include <vector>

#include "RingClosurePlan.h"
#include <velkor/ConformerStructure.h>

namespace VelkorHost {

class ClosureHydrogens {
public:
    // The hydrogens bonded to an atom of a closure bond, placed relative to
    // that atom's two ring bonds as `structure` has them.
    ClosureHydrogens(const Miravel::ConformerStructure& structure, const std::vector<RingClosure>& closures);

    bool Empty() const { return hydrogens.empty(); }

    // `structure` without these hydrogens; torsions that end in one of them
    // end in another neighbour of their atom instead.
    Miravel::ConformerStructure Without(const Miravel::ConformerStructure& structure) const;

    // Moves the hydrogens of `structure` (which has them) to their places
    // around their atoms as the atoms' ring neighbours now stand.
    void Place(Miravel::ConformerStructure& structure) const;

private:
    struct Hydrogen {
        int id = 0;
        int atom = 0;                       // the ring atom it is bonded to
        int neighbour1 = 0;                 // that atom's ring neighbours: across the cut
        int neighbour2 = 0;                 // and beside it
        double along[3] = {0.0, 0.0, 0.0};  // offset in the atom's ring frame
    };
    static void Frame(const Miravel::ConformerStructure& structure, const Hydrogen& h, Miravel::CPoint3d axes[3]);

    std::vector<Hydrogen> hydrogens;
};

}  // namespace VelkorHost
