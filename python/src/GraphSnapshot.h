// What the alignment reads of a molecule's graph, recorded to tell later
// whether the molecule was changed in place since.
#pragma once

#include <vector>

#include <GraphMol/ROMol.h>

namespace VelkorPython {

class GraphSnapshot {
public:
    GraphSnapshot() = default;
    // Each atom's element, formal charge and the hydrogens recorded on it
    // (explicit count, whether implicit ones are allowed), each bond's atoms,
    // type and aromaticity.
    explicit GraphSnapshot(const RDKit::ROMol& molecule);
    // Records the molecule in place of what was recorded, in the same
    // storage.
    void Record(const RDKit::ROMol& molecule);
    // True while the molecule has exactly what was recorded. Allocates
    // nothing.
    bool Matches(const RDKit::ROMol& molecule) const;

private:
    std::vector<int> values;
};

}  // namespace VelkorPython
