// One attempt of RDKit's embedding in a child process, which a stop ends at
// once: RDKit's embedding cannot be interrupted, and one attempt for a
// molecule of hundreds of atoms takes many seconds.
#pragma once

#include <functional>
#include <string>

#include <GraphMol/DistGeomHelpers/Embedder.h>
#include <GraphMol/RWMol.h>

namespace VelkorHost {

// What ends an attempt under way: asked every 50 ms, a non-empty answer
// kills the child and is thrown as EmbeddingStopped.
using StopReason = std::function<std::string()>;

// EmbedMolecule(molecule, parameters) in a child process: its conformer
// (id 0) on success, -1 when the attempt failed (or the child could not run
// or died). RDKit's notices in the child are dropped.
int EmbedSeparately(RDKit::RWMol& molecule, const RDKit::DGeomHelpers::EmbedParameters& parameters,
                    const StopReason& stopReason);

}  // namespace VelkorHost
