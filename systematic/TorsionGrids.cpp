// One grid per torsion, hung on the torsion's record and owned by the search.
#include <algorithm>
#include <set>

#include "CSystematicTorsion.h"
#include <velkor/CException.h>
#include <velkor/CSearchSystematic.h>

namespace Velkor {

void CSearchSystematic::CreateCustomTorsions(Miravel::ConformerAccess& access) {
    grids.reserve(grids.size() + access.Torsions().size());
    for (Miravel::TorsionRef& torsion : access.Torsions()) {
        // A step that is refused leaves this torsion and those after it without grid.
        grids.push_back(std::make_unique<CSystematicTorsion>(torsion.torsion));
        torsion.customTorsion = grids.back().get();
    }
}

void CSearchSystematic::DeleteCustomTorsions(Miravel::ConformerAccess& access) {
    std::set<const void*> hung;
    for (Miravel::TorsionRef& torsion : access.Torsions()) {
        if (torsion.customTorsion != nullptr) hung.insert(torsion.customTorsion);
        torsion.customTorsion = nullptr;
    }
    grids.erase(
        std::remove_if(grids.begin(), grids.end(),
                       [&](const std::unique_ptr<CSystematicTorsion>& grid) { return hung.count(grid.get()) != 0; }),
        grids.end());
}

void CSearchSystematic::RequireGrids() const {
    for (const Miravel::TorsionRef& torsion : fragmentTree.GetStructure().Torsions()) {
        if (torsion.customTorsion == nullptr) {
            throw Properties::CException("Torsion grids are incomplete because the reference structure was rejected.",
                                         0);
        }
    }
}

}  // namespace Velkor
