#include "BfgsMinimizer.h"

#include <algorithm>

#include "VectorTargets.h"

namespace VelkorHost {

namespace {

// One pass over the upper triangle of the inverse Hessian (packed by rows):
// first applies the rank-two update left pending by the previous step, if
// any, then accumulates H g with the updated values. Each stored element
// stands for (i, j) and (j, i), so the pass touches half the matrix and
// does the update's arithmetic once per pair.
VELKOR_VECTOR_TARGETS void UpdateAndMultiply(std::size_t n, double* __restrict packed, bool pending,
                                             const double* __restrict p, const double* __restrict q,
                                             const double* __restrict r, const double* __restrict step,
                                             const double* __restrict hdg, const double* __restrict change,
                                             const double* __restrict gradient, double* __restrict product) {
    std::fill(product, product + n, 0.0);
    double* row = packed;
    for (std::size_t i = 0; i < n; ++i) {
        const double gI = gradient[i];
        double sum = 0.0;
        if (pending) {
            const double pI = p[i];
            const double qI = q[i];
            const double rI = r[i];
            // The diagonal element first, then the rest of the row.
            row[0] += pI * step[i] - qI * hdg[i] + rI * change[i];
            sum = row[0] * gI;
#pragma omp simd reduction(+ : sum)
            for (std::size_t j = i + 1; j < n; ++j) {
                const double h = row[j - i] + pI * step[j] - qI * hdg[j] + rI * change[j];
                row[j - i] = h;
                sum += h * gradient[j];
                product[j] += h * gI;
            }
        } else {
            sum = row[0] * gI;
#pragma omp simd reduction(+ : sum)
            for (std::size_t j = i + 1; j < n; ++j) {
                const double h = row[j - i];
                sum += h * gradient[j];
                product[j] += h * gI;
            }
        }
        product[i] += sum;
        row += n - i;
    }
}

}  // namespace

BfgsMinimizer::BfgsMinimizer(std::size_t dimension)
    : n(dimension),
      inverseHessian(dimension * (dimension + 1) / 2),
      gradient(dimension),
      gradientChange(dimension),
      hessianTimesChange(dimension),
      trial(dimension),
      direction(dimension),
      gradientProduct(dimension),
      newProduct(dimension),
      pendingStep(dimension),
      pendingHdg(dimension),
      pendingChange(dimension),
      pendingP(dimension),
      pendingQ(dimension),
      pendingR(dimension) {}

void BfgsMinimizer::ResetInverseHessian() {
    std::fill(inverseHessian.begin(), inverseHessian.end(), 0.0);
    double* row = inverseHessian.data();
    for (std::size_t i = 0; i < n; ++i) {
        row[0] = 1.0;
        row += n - i;
    }
    pending = false;
    // H g with H the identity.
    std::copy(gradient.begin(), gradient.end(), gradientProduct.begin());
}

// The inverse Hessian's update from the step (`direction`) and the change of
// the gradient over it is only noted here and applied in the next call's
// pass over the matrix, which also forms the next H g: one pass per step.
// gradientProduct holds H g of the previous gradient on entry: H times the
// change of the gradient is the difference of two products, and the next
// direction, -H' g, follows from H g and the rank-two terms.
void BfgsMinimizer::UpdateAndTurn() {
    using namespace BfgsConstants;
    UpdateAndMultiply(n, inverseHessian.data(), pending, pendingP.data(), pendingQ.data(), pendingR.data(),
                      pendingStep.data(), pendingHdg.data(), pendingChange.data(), gradient.data(), newProduct.data());
    const double* step = direction.data();
    const double* change = gradientChange.data();
    double* hdg = hessianTimesChange.data();
    double fac = 0.0;
    double fae = 0.0;
    double changeSquares = 0.0;
    double stepSquares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        hdg[i] = newProduct[i] - gradientProduct[i];
        fac += change[i] * step[i];
        fae += change[i] * hdg[i];
        changeSquares += change[i] * change[i];
        stepSquares += step[i] * step[i];
    }
    // Skipped when the curvature along the step is not clearly positive.
    pending = fac > std::sqrt(epsilon * changeSquares * stepSquares) && fae > 0.0;
    if (pending) {
        fac = 1.0 / fac;
        const double fad = 1.0 / fae;
        double pg = 0.0;
        double qg = 0.0;
        double rg = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            pendingStep[i] = step[i];
            pendingHdg[i] = hdg[i];
            pendingChange[i] = fac * step[i] - fad * hdg[i];
            pendingP[i] = fac * step[i];
            pendingQ[i] = fad * hdg[i];
            pendingR[i] = fae * pendingChange[i];
            pg += pendingP[i] * gradient[i];
            qg += pendingQ[i] * gradient[i];
            rg += pendingR[i] * gradient[i];
        }
        for (std::size_t i = 0; i < n; ++i) {
            newProduct[i] += pendingStep[i] * pg - pendingHdg[i] * qg + pendingChange[i] * rg;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        gradientProduct[i] = newProduct[i];
        direction[i] = -newProduct[i];
    }
}

}  // namespace VelkorHost
