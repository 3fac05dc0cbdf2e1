// The host's BFGS minimiser against RDKit's, which runs the same algorithm:
// from the same start on the same energy both reach the same minimum; and
// against the known minimum of an analytic function.
#include <cmath>
#include <vector>

#include <Numerics/Optimizer/BFGSOpt.h>
#include <gtest/gtest.h>

#include "BfgsMinimizer.h"
#include "EmbeddedMolecule.h"
#include "MmffKernel.h"

namespace {

// Flattens the positions to x, y, z per atom, so atom i starts at index 3 * i. The kernel and both
// minimisers work on this layout.
std::vector<double> Coordinates(const RDKit::ROMol& molecule) {
    std::vector<double> x;
    for (const RDGeom::Point3D& point : molecule.getConformer().getPositions()) {
        x.insert(x.end(), {point.x, point.y, point.z});
    }
    return x;
}

// Root mean square of the coordinate differences per atom.
double Rms(const std::vector<double>& a, const std::vector<double>& b) {
    // Both vectors must have the same length. Nothing is superposed: one atom displaced by (3, 4,
    // 0) sums to 25 and gives 5.
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    }
    // Three coordinates make one atom, so the mean is taken over atoms and not over coordinates.
    return std::sqrt(sum / (a.size() / 3));
}

// The start lies across the curved valley from the minimum at (1, 1), where the energy is 0. At
// (-1.2, 1.0) it is 100 * 0.44^2 + 2.2^2 = 24.2.
TEST(BfgsMinimizer, ReachesTheMinimumOfRosenbrocksValley) {
    VelkorHost::BfgsMinimizer minimizer(2);
    std::vector<double> x{-1.2, 1.0};
    const auto energy = [](const double* p) {
        return 100.0 * std::pow(p[1] - p[0] * p[0], 2) + std::pow(1.0 - p[0], 2);
    };
    const auto gradient = [](const double* p, double* g) {
        // The analytic partial derivatives of the energy above. At the start they are -215.6 and
        // -88, so the first descent direction raises both coordinates.
        g[0] = -400.0 * p[0] * (p[1] - p[0] * p[0]) - 2.0 * (1.0 - p[0]);
        g[1] = 200.0 * (p[1] - p[0] * p[0]);
        return 1.0;
    };
    double reached = 0.0;
    EXPECT_EQ(minimizer.Minimize(x.data(), energy, gradient, 500, 1e-8, reached), 0);
    EXPECT_NEAR(x[0], 1.0, 1e-4);
    EXPECT_NEAR(x[1], 1.0, 1e-4);
    EXPECT_LT(reached, 1e-8);
}

TEST(BfgsMinimizer, ReachesRdkitsMinimumFromTheSameStart) {
    for (const char* smiles :
         {"CC(=O)Nc1ccc(O)cc1", "C[NH+]1CCC(CC1)C(=O)[O-]", "OC[C@H]1OC(O)[C@H](O)[C@@H](O)[C@@H]1O",
          "CCCCCCCCCCCC(=O)OC", "c1ccc2c(c1)C(=O)N[C@@H](C)C(=O)N2"}) {
        SCOPED_TRACE(smiles);
        const auto molecule = Embedded(smiles);
        VelkorHost::MmffKernel kernel(*molecule, VelkorHost::EnergyModel());
        const auto energy = [&kernel](const double* x) { return kernel.Energy(x); };
        const auto gradient = [&kernel](const double* x, double* g) {
            kernel.EnergyAndGradient(x, g);
            // RDKit's minimiser reads this return value as the scale of the gradient; 1.0 says
            // that g is unscaled.
            return 1.0;
        };
        std::vector<double> ours = Coordinates(*molecule);
        // Copied before either run, because both minimisers overwrite their coordinates in place.
        std::vector<double> theirs = ours;
        VelkorHost::BfgsMinimizer minimizer(ours.size());
        double ourEnergy = 0.0;
        EXPECT_EQ(minimizer.Minimize(ours.data(), energy, gradient, 2000, 1e-4, ourEnergy), 0);
        unsigned int iterations = 0;
        double theirEnergy = 0.0;
        // Gradient tolerance and iteration limit match the call above, and the 0 and nullptr
        // switch RDKit's snapshots off. A result of 0 means that it converged within the limit.
        EXPECT_EQ(BFGSOpt::minimize(
                      static_cast<unsigned int>(theirs.size()), theirs.data(), 1e-4, iterations, theirEnergy,
                      [&](double* x) { return energy(x); }, [&](double* x, double* g) { return gradient(x, g); }, 0,
                      nullptr, 1e-6, 2000),
                  0);
        // The reported energy must belong to the coordinates left in the array, not to an earlier
        // step.
        EXPECT_NEAR(ourEnergy, kernel.Energy(ours.data()), 1e-9);
        EXPECT_NEAR(ourEnergy, theirEnergy, 1e-3);
        // Comparing without superposition works because both runs leave from the same coordinates,
        // and the energy's internal forces neither shift nor turn the molecule as a whole.
        EXPECT_LT(Rms(ours, theirs), 0.01);
    }
}

TEST(BfgsMinimizer, StopsWhereTheGradientVanishes) {
    // A zero gradient at the start is a minimum already: no step is taken.
    VelkorHost::BfgsMinimizer minimizer(3);
    std::vector<double> x{1.0, 2.0, 3.0};
    int energies = 0;
    const auto energy = [&energies](const double*) {
        ++energies;
        return 5.0;
    };
    const auto gradient = [](const double*, double* g) {
        std::fill(g, g + 3, 0.0);
        return 1.0;
    };
    double reached = 0.0;
    EXPECT_EQ(minimizer.Minimize(x.data(), energy, gradient, 100, 1e-4, reached), 0);
    // Exact comparison is meant: even a tiny step would change a coordinate.
    EXPECT_EQ(x, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(reached, 5.0);
}

}  // namespace
