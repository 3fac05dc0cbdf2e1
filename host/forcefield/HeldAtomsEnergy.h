// An energy function whose chosen atoms do not move under a minimiser: their
// gradient components are zero, so a quasi-Newton minimiser started from the
// identity never steps them (its updates keep their rows and columns zero).
#pragma once

#include <memory>
#include <vector>

#include "EnergyFunction.h"

namespace VelkorHost {

class HeldAtomsEnergy : public EnergyFunction {
public:
    // `atoms` are 0-based atom indices into the coordinates of `energy`.
    HeldAtomsEnergy(std::unique_ptr<EnergyFunction> energy, const std::vector<unsigned int>& atoms);

    std::size_t Dimension() const override { return energy->Dimension(); }
    double Energy(const double* x) override { return energy->Energy(x); }
    double EnergyAndGradient(const double* x, double* gradient) override;

    // The function it holds atoms of, for a caller that lets them go again.
    std::unique_ptr<EnergyFunction> Release() { return std::move(energy); }

private:
    std::unique_ptr<EnergyFunction> energy;
    std::vector<unsigned int> atoms;
};

}  // namespace VelkorHost
