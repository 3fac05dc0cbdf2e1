// Ring shapes from distance-geometry embeddings (RDKit's ETKDGv3 with its
// macrocycle terms), for the rings that torsion grids and ring closures
// flex badly or not at all: rings of seven or more atoms and bridged
// systems. Each embedding is minimised; those that changed a stereo element
// or turned an amide over are left out, and shapes whose ring atoms lie
// closer than the ensemble's threshold are one shape.
#pragma once

#include <vector>

#include <GraphMol/ROMol.h>

#include "ConformerEnsemble.h"
#include "EnsembleClient.h"

namespace VelkorHost {

struct EmbeddedRings {
    // The atoms of those rings, ids as in AllAtoms; empty when the molecule
    // has none.
    std::vector<int> atoms;
    // Of those rings, the sizes of the ones of more than eight atoms.
    std::vector<unsigned int> macrocycleSizes;
    // The atoms of every ring that can change shape, those above and the
    // ones the grids flex: shapes are compared on these.
    std::vector<int> compared;

    bool Empty() const { return atoms.empty(); }
    // How many embeddings the shapes are drawn from: more for more ring
    // atoms, most for macrocycles.
    int Embeddings() const;
};

// The non-aromatic rings (of the smallest set) that can change shape and
// have seven or more atoms or share two or more bonds with another ring.
EmbeddedRings RingsToEmbed(const RDKit::ROMol& molecule);

struct EmbeddedShapes {
    // Minimised, distinct and within the window, lowest first; the
    // minimised input (searched.structure) among them.
    std::vector<KeptConformer> shapes;
    // Embeddings drawn, those minimised, and those left out as another
    // stereoisomer or amide.
    int embedded = 0;
    int minimized = 0;
    int rejected = 0;
    EnsembleClient::Stop stop = EnsembleClient::Stop::None;
};

// `molecule` carries the input's coordinates, whose stereo the embeddings
// keep; `seed` -1 draws from the clock. Draws `embeddings`, and again (up to
// three times in all) while fewer than half keep the input's
// configurations. `more` are shapes found otherwise
// (the grids' ring shapes), which join the ring-atom comparison.
EmbeddedShapes EmbedRingShapes(const RDKit::ROMol& molecule, const EmbeddedRings& rings,
                               const SearchedMolecule& searched, const std::vector<KeptConformer>& more,
                               const EnsembleLimits& limits, int embeddings, int seed, const ClientSettings& client);

}  // namespace VelkorHost
