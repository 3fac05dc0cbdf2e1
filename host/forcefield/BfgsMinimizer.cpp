#include "BfgsMinimizer.h"

#include "VectorTargets.h"

namespace VelkorHost {

namespace {

// The dot product of two rows in four independent sums, which the
// compiler keeps in vector registers.
VELKOR_VECTOR_INLINE double Dot(const double* a, const double* b, std::size_t n) {
    double s0 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) {
        s0 += a[i] * b[i];
    }
    return (s0 + s1) + (s2 + s3);
}

// The update of the inverse Hessian from a step and the change of the
// gradient over it, then the next direction, -H g, over `step`.
VELKOR_VECTOR_TARGETS void UpdateInverseHessian(std::size_t n, double* inverseHessian, double* step, double* change,
                                                double* hdg, const double* gradient, double* scratch) {
    using namespace BfgsConstants;
    double fac = 0.0;
    double fae = 0.0;
    double changeSquares = 0.0;
    double stepSquares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        hdg[i] = Dot(&inverseHessian[i * n], change, n);
        fac += change[i] * step[i];
        fae += change[i] * hdg[i];
        changeSquares += change[i] * change[i];
        stepSquares += step[i] * step[i];
    }
    // Skipped when the curvature along the step is not clearly positive.
    if (fac > std::sqrt(epsilon * changeSquares * stepSquares)) {
        fac = 1.0 / fac;
        const double fad = 1.0 / fae;
        for (std::size_t i = 0; i < n; ++i) {
            change[i] = fac * step[i] - fad * hdg[i];
        }
        // The rank-two update by whole rows; element (i, j) and (j, i) are
        // formed from the same products, so the matrix stays symmetric.
        double* p = scratch;
        double* q = p + n;
        double* r = q + n;
        for (std::size_t i = 0; i < n; ++i) {
            p[i] = fac * step[i];
            q[i] = fad * hdg[i];
            r[i] = fae * change[i];
        }
        for (std::size_t i = 0; i < n; ++i) {
            double* __restrict row = &inverseHessian[i * n];
            const double stepI = step[i];
            const double hdgI = hdg[i];
            const double changeI = change[i];
            for (std::size_t j = 0; j < i; ++j) {
                row[j] += p[j] * stepI - q[j] * hdgI + r[j] * changeI;
            }
            const double pI = p[i];
            const double qI = q[i];
            const double rI = r[i];
            for (std::size_t j = i; j < n; ++j) {
                row[j] += pI * step[j] - qI * hdg[j] + rI * change[j];
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        step[i] = -Dot(&inverseHessian[i * n], gradient, n);
    }
}

}  // namespace

BfgsMinimizer::BfgsMinimizer(std::size_t dimension)
    : n(dimension),
      inverseHessian(dimension * dimension),
      gradient(dimension),
      gradientChange(dimension),
      hessianTimesChange(dimension),
      trial(dimension),
      direction(dimension),
      scratch(3 * dimension) {}

void BfgsMinimizer::ResetInverseHessian() {
    std::fill(inverseHessian.begin(), inverseHessian.end(), 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        inverseHessian[i * n + i] = 1.0;
    }
}

void BfgsMinimizer::UpdateAndTurn() {
    UpdateInverseHessian(n, inverseHessian.data(), direction.data(), gradientChange.data(), hessianTimesChange.data(),
                         gradient.data(), scratch.data());
}

}  // namespace VelkorHost
