// The distinct low-energy conformers of one molecule found so far.
#pragma once

#include <cstddef>
#include <vector>

#include "ConformerRms.h"
#include <velkor/ConformerStructure.h>

namespace VelkorHost {

struct EnsembleLimits {
    // Kept conformers lie at most this far above the lowest energy found
    // (kcal/mol).
    double energyWindow = 10.0;
    // Two conformers closer than this RMS deviation are duplicates.
    double rmsThreshold = 0.5;
    // At most this many conformers, the lowest in energy; 0: no limit.
    std::size_t maxConformers = 0;
};

struct KeptConformer {
    Miravel::ConformerStructure structure;
    double energy = 0.0;
};

// Invariants after every Add: the conformers are sorted by energy, all lie
// within the window of the lowest energy offered, no two are closer than the
// threshold, and there are no more than the cap.
class ConformerEnsemble {
public:
    ConformerEnsemble(const EnsembleLimits& limits, ConformerRms& rms);

    // Offers a conformer. Of two duplicates the one with the lower energy
    // stays. Returns whether the conformer was kept (it may be dropped by a
    // later Add).
    bool Add(const Miravel::ConformerStructure& structure, double energy);

    const std::vector<KeptConformer>& Conformers() const { return kept; }
    // The lowest conformer found is always kept: it comes first.
    bool Empty() const { return kept.empty(); }
    double LowestEnergy() const { return kept.front().energy; }

private:
    EnsembleLimits limits;
    ConformerRms& rms;
    std::vector<KeptConformer> kept;
};

}  // namespace VelkorHost
