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
// `product` holds H g of the previous gradient on entry and H g of the new
// one on return: H times the change of the gradient is then the difference
// of two products, and the new direction follows from the rank-two terms,
// so the matrix is read twice per step instead of three times.
VELKOR_VECTOR_TARGETS void UpdateInverseHessian(std::size_t n, double* inverseHessian, double* step, double* change,
                                                double* hdg, const double* gradient, double* product, double* scratch) {
    using namespace BfgsConstants;
    double* newProduct = scratch;
    double fac = 0.0;
    double fae = 0.0;
    double changeSquares = 0.0;
    double stepSquares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        newProduct[i] = Dot(&inverseHessian[i * n], gradient, n);
        hdg[i] = newProduct[i] - product[i];
        fac += change[i] * step[i];
        fae += change[i] * hdg[i];
        changeSquares += change[i] * change[i];
        stepSquares += step[i] * step[i];
    }
    // Skipped when the curvature along the step is not clearly positive.
    if (fac > std::sqrt(epsilon * changeSquares * stepSquares) && fae > 0.0) {
        fac = 1.0 / fac;
        const double fad = 1.0 / fae;
        for (std::size_t i = 0; i < n; ++i) {
            change[i] = fac * step[i] - fad * hdg[i];
        }
        // The rank-two update by whole rows; element (i, j) and (j, i) are
        // formed from the same products, so the matrix stays symmetric.
        double* p = scratch + n;
        double* q = p + n;
        double* r = q + n;
        double pg = 0.0;
        double qg = 0.0;
        double rg = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            p[i] = fac * step[i];
            q[i] = fad * hdg[i];
            r[i] = fae * change[i];
            pg += p[i] * gradient[i];
            qg += q[i] * gradient[i];
            rg += r[i] * gradient[i];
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
            newProduct[i] += stepI * pg - hdgI * qg + changeI * rg;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        product[i] = newProduct[i];
        step[i] = -newProduct[i];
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
      gradientProduct(dimension),
      scratch(4 * dimension) {}

void BfgsMinimizer::ResetInverseHessian() {
    std::fill(inverseHessian.begin(), inverseHessian.end(), 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        inverseHessian[i * n + i] = 1.0;
    }
    // H g with H the identity.
    std::copy(gradient.begin(), gradient.end(), gradientProduct.begin());
}

void BfgsMinimizer::UpdateAndTurn() {
    UpdateInverseHessian(n, inverseHessian.data(), direction.data(), gradientChange.data(), hessianTimesChange.data(),
                         gradient.data(), gradientProduct.data(), scratch.data());
}

}  // namespace VelkorHost
