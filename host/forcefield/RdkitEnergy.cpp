#include "RdkitEnergy.h"

#include <algorithm>

#include <ForceField/ForceField.h>

namespace VelkorHost {

RdkitEnergy::RdkitEnergy(std::unique_ptr<ForceFields::ForceField> field_)
    : field(std::move(field_)), dimension(3 * field->numPoints()) {}

RdkitEnergy::~RdkitEnergy() = default;

// RDKit's calls take non-const positions but only read them.
double RdkitEnergy::Energy(const double* x) { return field->calcEnergy(const_cast<double*>(x)); }

double RdkitEnergy::EnergyAndGradient(const double* x, double* gradient) {
    std::fill(gradient, gradient + dimension, 0.0);
    double* at = const_cast<double*>(x);
    // calcGrad reads the pair distances that the last calcEnergy cached:
    // the energy at `x` must come first.
    const double energy = field->calcEnergy(at);
    field->calcGrad(at, gradient);
    return energy;
}

}  // namespace VelkorHost
