// The MMFF94 force field of one molecule, built once and evaluated for every
// conformer the searches produce.
#pragma once

#include <memory>
#include <vector>

#include <GraphMol/RWMol.h>

#include <velkor/ConformerStructure.h>

namespace ForceFields {
class ForceField;
}

namespace VelkorHost {

// The structures handed in must be conformers of the molecule with the ids of
// AllAtoms (atom id k is the molecule's atom k - 1). Not thread-safe: one
// force field per thread.
class MmffForceField {
public:
    // Throws std::runtime_error when MMFF94 has no parameters for the molecule.
    explicit MmffForceField(const RDKit::ROMol& molecule);
    MmffForceField(const MmffForceField&) = delete;
    MmffForceField& operator=(const MmffForceField&) = delete;
    ~MmffForceField();

    // Energy in kcal/mol at the structure's positions.
    double Energy(const Miravel::ConformerStructure& structure);
    // Minimises from the structure's positions, moves its atoms to the
    // minimum and returns the energy there.
    double Minimize(Miravel::ConformerStructure& structure);

    // Upper limit of minimiser iterations for one call.
    static constexpr unsigned int maxIterations = 2000;

private:
    void LoadPositions(const Miravel::ConformerStructure& structure);

    // The force field points into this copy's conformer.
    RDKit::RWMol molecule;
    std::unique_ptr<ForceFields::ForceField> field;
    std::vector<double> positions;
};

}  // namespace VelkorHost
