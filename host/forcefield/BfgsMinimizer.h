// A quasi-Newton minimiser with the whole inverse Hessian (BFGS) and a
// backtracking line search, as in Numerical Recipes' dfpmin and lnsrch: the
// minimiser RDKit's force fields run, with its tolerances, so that the
// minimisations follow the paths the search's early looks were tuned to.
// Its buffers are sized once per dimension; it keeps the symmetric matrix as
// its upper triangle and passes over it once per step, in loops the
// compiler vectorises: at ligand size the matrix work took half of a
// search's time in RDKit's form.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace VelkorHost {

class BfgsMinimizer {
public:
    explicit BfgsMinimizer(std::size_t dimension);

    // Minimises from `position` (moved to where the run ends) for at most
    // `iterations` steps. `energy(x)` returns the energy at x; `gradient(x,
    // g)` writes the gradient at x, always evaluated just after the energy
    // at the same x, and returns the factor by which it has scaled it down.
    // Returns 0 when converged (a step or the gradient below its
    // tolerance), 1 when out of iterations; `reached` holds the energy at
    // the end.
    template <typename Energy, typename Gradient>
    int Minimize(double* position, Energy&& energy, Gradient&& gradient, unsigned int iterations,
                 double gradientTolerance, double& reached);

private:
    // The line search along `direction` from `position` (energy `value`):
    // writes the point reached to `trial` and its energy to `trialValue`.
    // Returns false when the direction does not lead down.
    template <typename Energy>
    bool LineSearch(const double* position, double value, Energy& energy, double maxStep, double& trialValue);
    // After a step: updates the inverse Hessian from the step (`direction`)
    // and the change of the gradient (`gradientChange`), then sets the next
    // direction, -H g. The matrix itself takes the update in the next call.
    void UpdateAndTurn();
    // H back to the identity, for the current gradient.
    void ResetInverseHessian();

    std::size_t n;
    // The upper triangle, packed by rows.
    std::vector<double> inverseHessian;
    std::vector<double> gradient;
    std::vector<double> gradientChange;
    std::vector<double> hessianTimesChange;
    std::vector<double> trial;
    std::vector<double> direction;
    // H g for the current gradient, kept between steps.
    std::vector<double> gradientProduct;
    std::vector<double> newProduct;
    // The rank-two update of the last step, not yet applied to the matrix:
    // row i gains p_i step + q_i hdg + r_i change (q with a minus).
    bool pending = false;
    std::vector<double> pendingStep;
    std::vector<double> pendingHdg;
    std::vector<double> pendingChange;
    std::vector<double> pendingP;
    std::vector<double> pendingQ;
    std::vector<double> pendingR;
};

namespace BfgsConstants {
// Sufficient decrease of the line search, relative to the slope.
constexpr double sufficientDecrease = 1e-4;
// Smallest relative move of a line search.
constexpr double moveTolerance = 1e-7;
constexpr double epsilon = 3e-8;
// A step this small (relative to the coordinates) ends the minimisation.
constexpr double stepTolerance = 4.0 * epsilon;
// Longest step, times the larger of |x| and the dimension.
constexpr double maxStepFactor = 100.0;
constexpr unsigned int lineSearchIterations = 1000;
}  // namespace BfgsConstants

template <typename Energy>
bool BfgsMinimizer::LineSearch(const double* position, double value, Energy& energy, double maxStep,
                               double& trialValue) {
    using namespace BfgsConstants;
    double length = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        length += direction[i] * direction[i];
    }
    length = std::sqrt(length);
    if (length > maxStep) {
        const double shrink = maxStep / length;
        for (std::size_t i = 0; i < n; ++i) {
            direction[i] *= shrink;
        }
    }
    double slope = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        slope += direction[i] * gradient[i];
    }
    if (!(slope < 0.0)) {
        return false;
    }
    double relative = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        relative = std::max(relative, std::fabs(direction[i]) / std::max(std::fabs(position[i]), 1.0));
    }
    const double smallest = moveTolerance / relative;
    double lambda = 1.0;
    double previousLambda = 0.0;
    double previousValue = 0.0;
    for (unsigned int it = 0; it < lineSearchIterations; ++it) {
        if (lambda < smallest) {
            // Too small a move to matter: as good as converged.
            return true;
        }
        for (std::size_t i = 0; i < n; ++i) {
            trial[i] = position[i] + lambda * direction[i];
        }
        trialValue = energy(trial.data());
        if (trialValue - value <= sufficientDecrease * lambda * slope) {
            return true;
        }
        double next = 0.0;
        if (it == 0) {
            next = -slope / (2.0 * (trialValue - value - slope));
        } else {
            // The minimum of the cubic through the last two trials.
            const double rhs1 = trialValue - value - lambda * slope;
            const double rhs2 = previousValue - value - previousLambda * slope;
            const double a =
                (rhs1 / (lambda * lambda) - rhs2 / (previousLambda * previousLambda)) / (lambda - previousLambda);
            const double b =
                (-previousLambda * rhs1 / (lambda * lambda) + lambda * rhs2 / (previousLambda * previousLambda)) /
                (lambda - previousLambda);
            if (a == 0.0) {
                next = -slope / (2.0 * b);
            } else {
                const double discriminant = b * b - 3.0 * a * slope;
                if (discriminant < 0.0) {
                    next = 0.5 * lambda;
                } else if (b <= 0.0) {
                    next = (-b + std::sqrt(discriminant)) / (3.0 * a);
                } else {
                    next = -slope / (b + std::sqrt(discriminant));
                }
            }
            next = std::min(next, 0.5 * lambda);
        }
        previousLambda = lambda;
        previousValue = trialValue;
        lambda = std::max(next, 0.1 * lambda);
    }
    // No acceptable point: stay.
    std::copy_n(position, n, trial.begin());
    trialValue = value;
    return true;
}

template <typename Energy, typename Gradient>
int BfgsMinimizer::Minimize(double* position, Energy&& energy, Gradient&& gradientAt, unsigned int iterations,
                            double gradientTolerance, double& reached) {
    using namespace BfgsConstants;
    double value = energy(position);
    reached = value;
    gradientAt(position, gradient.data());
    ResetInverseHessian();
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        direction[i] = -gradient[i];
        squares += position[i] * position[i];
    }
    const double maxStep = maxStepFactor * std::max(std::sqrt(squares), static_cast<double>(n));
    for (unsigned int iteration = 1; iteration <= iterations; ++iteration) {
        double trialValue = value;
        if (!LineSearch(position, value, energy, maxStep, trialValue)) {
            // The curvature the updates have built points uphill (rounding
            // in a flat valley): start again from the gradient.
            ResetInverseHessian();
            for (std::size_t i = 0; i < n; ++i) {
                direction[i] = -gradient[i];
            }
            if (!LineSearch(position, value, energy, maxStep, trialValue)) {
                return 0;  // no way down at all
            }
        }
        value = trialValue;
        reached = value;
        double step = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            direction[i] = trial[i] - position[i];
            position[i] = trial[i];
            step = std::max(step, std::fabs(direction[i]) / std::max(std::fabs(position[i]), 1.0));
            gradientChange[i] = gradient[i];
        }
        if (step < stepTolerance) {
            return 0;
        }
        const double scale = gradientAt(position, gradient.data());
        double largest = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            largest = std::max(largest, std::fabs(gradient[i]) * std::max(std::fabs(position[i]), 1.0));
            gradientChange[i] = gradient[i] - gradientChange[i];
        }
        if (largest / std::max(value * scale, 1.0) < gradientTolerance) {
            return 0;
        }
        UpdateAndTurn();
    }
    return 1;
}

}  // namespace VelkorHost
