// The grids of the systematic search: the values each torsion takes, and
// their coarsening when the combinations become too many to count.
#pragma once

#include <string>
#include <vector>

#include <GraphMol/ROMol.h>

#include <velkor/ConformerStructure.h>

namespace VelkorHost {

// Steps in degrees. A step of 0 means the default of the bond's kind.
struct GridSteps {
    double chain = 0.0;  // every torsion outside rings
    double ring = 0.0;   // torsions in rings
};

// Default steps: 120 between two sp3 atoms, 60 between an sp3 and an sp2
// atom, 90 between two sp2 atoms (or any other pair), 30 in rings.
double DefaultStep(const RDKit::ROMol& molecule, const Miravel::ConformerTorsion& torsion, bool inRing);

// Gives every torsion a whole-circle grid. Outside rings it starts at the
// torsion's current angle, so that the input's chain is one of the
// combinations (the current angles must be measured); in rings it starts at
// 0 degrees. `ringTorsions` are the ids of torsions
// whose bond lies in a ring.
void AssignGrids(const RDKit::ROMol& molecule, Miravel::ConformerStructure& structure,
                 const std::vector<int>& ringTorsions, const GridSteps& steps);

// The number of values of a whole-circle grid with that step.
int GridSize(double step);

// The product of the grid sizes of the torsions the search varies (all but
// `dependent`).
double CombinationCount(const Miravel::ConformerStructure& structure, const std::vector<int>& dependent);

// Coarsens the finest of the varied grids, one rung of 15, 20, 30, 45, 60,
// 90, 120, 180, 360 degrees at a time, until CombinationCount is below
// `target`. Returns false when every grid is at a single value and the count
// is still not below it.
bool CoarsenGrids(Miravel::ConformerStructure& structure, const std::vector<int>& dependent, double target);

// "30", "60 to 120": the steps of the varied grids, for messages.
std::string DescribeSteps(const Miravel::ConformerStructure& structure, const std::vector<int>& dependent);

}  // namespace VelkorHost
