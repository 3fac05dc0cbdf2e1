// The host's own MMFF94/MMFF94s energy and gradient: each family of terms
// in one pass over its flat array, the non-bonded pairs in one loop with van
// der Waals and electrostatics together. Nothing is allocated between
// evaluations; the scratch space and the geometry kept from the last energy
// make one kernel serve one thread at a time.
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
    // `known`: the angles and lengths kept are those at x.
    template <bool withGradient>
    double Evaluate(const double* x, double* gradient, bool known);

    MmffTerms terms;
    // Coordinates, then gradient, by axis (x of every atom, then y, then z):
    // the non-bonded loop reads and writes them contiguously.
    std::vector<double> byAxis;
    // The bend and Wilson angles (degrees), the bends' arm lengths, the
    // torsions' cross-product lengths and the pair distances of the last
    // energy, and where it was evaluated: a minimiser asks for the gradient
    // where it has just asked for the energy, and then the inverse sines and
    // cosines and most square roots are not taken again.
    std::vector<double> angleGeometry;
    std::vector<double> wilsonDegrees;
    std::vector<double> torsionLengths;
    std::vector<double> pairDistances;
    std::vector<double> energyAt;
    bool energyKnown = false;
};

}  // namespace VelkorHost
