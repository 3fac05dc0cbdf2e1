// What a molecule needs before it is searched or aligned: a 3D geometry
// (embedded for SMILES and 2D records) and, unless kept as given, the
// hydrogens it lacks, with coordinates.
#pragma once

#include <string>
#include <vector>

#include <GraphMol/RWMol.h>

namespace VelkorHost {

struct ReadOptions;

// Embeds the molecule when it comes without coordinates (`withoutGeometry`:
// SMILES, or a host's molecule without a conformer) or has no 3D conformer
// (with a warning), otherwise keeps its first conformer alone; adds the
// missing hydrogens when the options ask for them (after the molecule's own
// atoms). Notices go to `warnings`. Throws std::runtime_error
// (EmbeddingStopped for a stop) when the molecule cannot be given a geometry.
void PrepareGeometry(RDKit::RWMol& molecule, const ReadOptions& options, bool withoutGeometry,
                     std::vector<std::string>& warnings);

}  // namespace VelkorHost
