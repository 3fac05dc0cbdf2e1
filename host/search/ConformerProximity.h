// Whether two conformers of one molecule lie closer than a threshold by the
// ensemble's measure (heavy atoms, after superposition, over the molecule's
// topological symmetry), with a cheap lower bound that settles most pairs
// without an alignment.
#pragma once

#include <vector>

#include "ConformerRms.h"
#include <velkor/ConformerStructure.h>

namespace VelkorHost {

// The compared atoms' distances from their centroid, sorted. For any
// superposition and any atom matching, an atom's distance from its partner
// is at least the difference of their distances from the (superposed)
// centroids, and sorted lists pair those distances best: the RMS of the
// differences of two profiles is a lower bound of the conformers' RMS.
using RadialProfile = std::vector<double>;

class ConformerProximity {
public:
    explicit ConformerProximity(const Miravel::ConformerStructure& molecule);

    // The structure must be a conformer of the molecule (every atom id).
    void Profile(const Miravel::ConformerStructure& structure, RadialProfile& profile) const;
    // Whether the conformers are closer than `threshold`.
    bool Closer(const Miravel::ConformerStructure& first, const RadialProfile& firstProfile,
                const Miravel::ConformerStructure& second, const RadialProfile& secondProfile, double threshold);

    static double ProfileBound(const RadialProfile& first, const RadialProfile& second);

private:
    ConformerRms rms;
    // Ids of the atoms the RMS compares.
    std::vector<int> compared;
};

}  // namespace VelkorHost
