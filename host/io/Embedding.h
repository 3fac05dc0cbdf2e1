// A 3D geometry by RDKit's distance geometry (ETKDG) for a molecule given
// without one (SMILES, 2D records), in single attempts so that a time limit
// and a stop request are seen between them.
#pragma once

#include <stdexcept>

#include <GraphMol/RWMol.h>

namespace VelkorHost {

struct EmbeddingBudget {
    // Attempts use seed, seed + 1, ... (below 0: RDKit's unseeded numbers).
    int seed = 42;
    // Seconds the attempts may take in all; 0: no limit.
    double maxSeconds = 0.0;
    // Asked before each attempt; true stops the embedding.
    bool (*stopRequested)() = nullptr;
};

// The embedding ended by the time limit or the stop request; what() says
// which.
class EmbeddingStopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces the molecule's conformers by one embedded 3D geometry, its
// fragments apart (see PlaceFragmentsApart). The first attempt is RDKit's
// embedding with the seed; later ones take the next seeds, then random
// starting coordinates (which help large rings and cages). The
// stop request and the time limit are seen between attempts, and for large
// molecules during one too (see EmbedSeparately).
// Throws EmbeddingStopped, or std::runtime_error when no attempt succeeds.
void EmbedGeometry(RDKit::RWMol& molecule, const EmbeddingBudget& budget);

}  // namespace VelkorHost
