// A differentiable energy of a molecule's 3N coordinates (x, y, z by atom),
// as a minimiser sees it: one call per evaluation, never per term.
#pragma once

#include <cstddef>

namespace VelkorHost {

class EnergyFunction {
public:
    virtual ~EnergyFunction() = default;
    // Number of coordinates: three per atom.
    virtual std::size_t Dimension() const = 0;
    // kcal/mol at `x`.
    virtual double Energy(const double* x) = 0;
    // The energy at `x`, with its gradient (kcal/mol/Å) written over
    // `gradient`.
    virtual double EnergyAndGradient(const double* x, double* gradient) = 0;
};

}  // namespace VelkorHost
