// RDKit's own force field as an energy function: the check on the host's
// kernel, and the engine a user picks with "rdkit".
#pragma once

#include <memory>

#include "EnergyFunction.h"

namespace ForceFields {
class ForceField;
}

namespace VelkorHost {

class RdkitEnergy : public EnergyFunction {
public:
    // Takes the initialised force field; its own positions are not used.
    explicit RdkitEnergy(std::unique_ptr<ForceFields::ForceField> field);
    ~RdkitEnergy() override;

    std::size_t Dimension() const override { return dimension; }
    double Energy(const double* x) override;
    double EnergyAndGradient(const double* x, double* gradient) override;

private:
    std::unique_ptr<ForceFields::ForceField> field;
    std::size_t dimension = 0;
};

}  // namespace VelkorHost
