/*
 * Wraps another energy function and clears the gradient of the held atoms after each evaluation;
 * the energy still includes their interactions. Once the inner function is released, the wrapper
 * must not be evaluated.
 */
#include "HeldAtomsEnergy.h"

#include <stdexcept>
#include <string>

namespace VelkorHost {

HeldAtomsEnergy::HeldAtomsEnergy(std::unique_ptr<EnergyFunction> energy_, const std::vector<unsigned int>& atoms_)
    : energy(std::move(energy_)), atoms(atoms_) {
    for (const unsigned int atom : atoms) {
        // Tests the atom's z index: with 9 coordinates, atom 2 gives 8 and passes, atom 3 gives 11
        // and throws.
        if (3 * static_cast<std::size_t>(atom) + 2 >= energy->Dimension()) {
            throw std::runtime_error("held atom " + std::to_string(atom + 1) + " is not an atom of the molecule");
        }
    }
}

double HeldAtomsEnergy::EnergyAndGradient(const double* x, double* gradient) {
    const double value = energy->EnergyAndGradient(x, gradient);
    for (const unsigned int atom : atoms) {
        gradient[3 * atom] = 0.0;
        gradient[3 * atom + 1] = 0.0;
        gradient[3 * atom + 2] = 0.0;
    }
    return value;
}

}  // namespace VelkorHost
