// The flexed rings of a molecule in systems that change shape independently
// of each other: rings sharing an atom (fused, bridged, spiro) are one
// system, rings joined by chains or by aromatic rings are not.
#pragma once

#include <vector>

#include <GraphMol/ROMol.h>

#include "SystematicStage.h"

namespace VelkorHost {

struct RingSystem {
    // Every ring torsion of the system, the dependent ones too.
    std::vector<int> torsions;
    // The product of the grids of the torsions the search varies.
    double combinations = 1.0;
    // Whether a ring of the system shares two or more bonds with another.
    bool bridged = false;
};

// The systems of the model's ring torsions, fewest combinations first (in
// the order of their first torsion when equal). Empty when no ring is flexed.
std::vector<RingSystem> FlexedRingSystems(const RDKit::ROMol& molecule, const SystematicModel& model);

// Holds every ring torsion of the model outside `system` at its current
// angle, so that the search changes the shape of that system alone.
void HoldOtherSystems(SystematicModel& model, const RingSystem& system);

}  // namespace VelkorHost
