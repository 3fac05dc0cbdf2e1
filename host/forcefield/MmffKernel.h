// The host's own MMFF94/MMFF94s energy and gradient: each family of terms
// in one pass over its flat array, the non-bonded pairs in one loop with van
// der Waals and electrostatics together. Nothing is allocated or cached
// between evaluations beyond fixed scratch space, so one kernel serves one
// thread at a time.
#pragma once

#include <vector>

#include "EnergyFunction.h"
#include "EnergyModel.h"
#include "MmffTerms.h"

namespace RDKit {
class ROMol;
}

namespace VelkorHost {

class MmffKernel : public EnergyFunction {
public:
    explicit MmffKernel(MmffTerms terms);
    // Types a private copy of `molecule` (with hydrogens); `groups` picks
    // the families of terms evaluated. Throws std::runtime_error
    // "<variant> has no parameters for this molecule".
    MmffKernel(const RDKit::ROMol& molecule, const EnergyModel& model, unsigned groups = MmffAllGroups);

    std::size_t Dimension() const override { return 3 * terms.atomCount; }
    double Energy(const double* x) override;
    double EnergyAndGradient(const double* x, double* gradient) override;

    const MmffTerms& Terms() const { return terms; }

private:
    template <bool withGradient>
    double Evaluate(const double* x, double* gradient);

    MmffTerms terms;
    // Coordinates, then gradient, by axis (x of every atom, then y, then z):
    // the non-bonded loop reads and writes them contiguously.
    std::vector<double> byAxis;
};

}  // namespace VelkorHost
