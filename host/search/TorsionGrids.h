// The grids of the systematic search: the values each torsion takes, and
// their coarsening when the combinations become too many to count.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <GraphMol/ROMol.h>

#include <velkor/ConformerStructure.h>

namespace VelkorHost {

// Steps in degrees. A step of 0 means the default of the bond's kind.
struct GridSteps {
    double chain = 0.0;  // every torsion outside rings
    double ring = 0.0;   // torsions in rings
    // Torsions in the rings of a bridged system (a ring sharing two or more
    // bonds with another), 0: as `ring`. Once one ring of such a system has
    // closed, the other has few torsions of its own left, each of which
    // must come within a few degrees of its shape for the closure to pass.
    double bridged = 0.0;
};

// Whether the torsion's bond lies in a ring that shares two or more bonds
// with another ring (a bridged system such as norbornane or tropane).
bool InBridgedRing(const RDKit::ROMol& molecule, const Miravel::ConformerTorsion& torsion);

// Whether the torsion's bond lies in a ring that shares a bond with another
// ring (a fused or bridged system such as decalin or a steroid).
bool InFusedRing(const RDKit::ROMol& molecule, const Miravel::ConformerTorsion& torsion);

// Default steps: 120 between two sp3 atoms, 60 between an sp3 and an sp2
// atom, 90 between two sp2 atoms (or any other pair), 30 in rings.
double DefaultStep(const RDKit::ROMol& molecule, const Miravel::ConformerTorsion& torsion, bool inRing);

// Gives every torsion a whole-circle grid. Outside rings and in fused or
// bridged rings it starts at the torsion's current angle, so that the
// input's chain and ring system are one of the combinations (the current
// angles must be measured); in other rings it starts at 0 degrees. `ringTorsions` are the ids of torsions
// whose bond lies in a ring.
void AssignGrids(const RDKit::ROMol& molecule, Miravel::ConformerStructure& structure,
                 const std::vector<int>& ringTorsions, const GridSteps& steps);

// The number of values of a whole-circle grid with that step.
int GridSize(double step);

// The product of the grid sizes of the torsions the search varies (all but
// `dependent`).
double CombinationCount(const Miravel::ConformerStructure& structure, const std::vector<int>& dependent);

// The coarsest step at which a ring of `size` atoms can still close: the
// chair and boat torsions of a six-membered ring (about 60 degrees) lie on a
// 60-degree grid, the puckers of other rings need 30.
double ClosingRingStep(unsigned int size);

// For every torsion of `ringTorsions`, the coarsest step at which all the
// rings through its bond can still close.
std::map<int, double> RingStepLimits(const RDKit::ROMol& molecule, const Miravel::ConformerStructure& structure,
                                     const std::vector<int>& ringTorsions);

// Coarsens the varied grids one rung of 15, 20, 30, 45, 60, 90, 120, 180,
// 360 degrees at a time until CombinationCount is below `target`, in three
// rounds and the finest grid first within each: torsions outside rings up to
// 120 degrees, then ring torsions (those in `ringLimits`) up to their limit,
// then torsions outside rings up to 360 degrees. A ring torsion never passes
// its limit and only takes steps that divide it, so its ring keeps a grid on
// which it closes. Returns false when
// nothing can be coarsened any more and the count is still not below target.
bool CoarsenGrids(Miravel::ConformerStructure& structure, const std::vector<int>& dependent,
                  const std::map<int, double>& ringLimits, double target);

// The varied torsions of each ring, in the order in which HoldRings holds
// them: the ring that shares the most bonds with others first (the middle
// of a fused system, which its neighbours hold most), then the one with the
// most varied torsions.
std::vector<std::vector<int>> RingsToHold(const RDKit::ROMol& molecule, const Miravel::ConformerStructure& structure,
                                          const std::vector<int>& dependent, const std::map<int, double>& ringLimits);

// When CoarsenGrids cannot reach `target`: holds rings in the input's shape
// (their torsions at their current angles alone), one ring of `rings` at a
// time, until CombinationCount is below `target`. Returns how many rings it
// held, or -1 when holding them all is still not enough.
int HoldRings(Miravel::ConformerStructure& structure, const std::vector<int>& dependent,
              const std::vector<std::vector<int>>& rings, double target);

// "30", "60 to 120": the steps of the varied grids, for messages.
std::string DescribeSteps(const Miravel::ConformerStructure& structure, const std::vector<int>& dependent);

}  // namespace VelkorHost
