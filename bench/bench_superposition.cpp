// Kabsch fit: pairs accumulated per second, one solve, and the alignment of a
// 50-atom structure; beside a plain SVD fit by Eigen when it is available.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <velkor/CKabschFit.h>
#include <velkor/ConformerStructure.h>

#ifdef VELKOR_BENCH_EIGEN
#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <Eigen/SVD>
#endif

using Miravel::CMatrix3x3;
using Miravel::CPoint3d;
using Velkor::CKabschFit;

namespace {

// A fixed pseudo-random sequence in [-1, 1).
class Sequence {
public:
    double Next() {
        // The unsigned product wraps modulo 2^64, and the recurrence relies on that wrap.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the upper 53 bits, which a double holds exactly, and scales them to [0, 2) before
        // the shift: 0 gives -1, 2^52 gives 0, and the largest value, 2^53 - 1, gives 1 - 2^-52,
        // so 1 itself is not reached.
        return static_cast<double>(state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    // The fixed start makes each new Sequence repeat the same numbers, so the 50 pairs of one
    // benchmark are also the first 50 of the 1024-pair case.
    std::uint64_t state = 42;
};

// Combines turns by the same angle about z and about x, so the result mixes all three coordinates.
CMatrix3x3 Rotation(double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const CMatrix3x3 z(c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0);
    const CMatrix3x3 x(1.0, 0.0, 0.0, 0.0, c, -s, 0.0, s, c);
    return z * x;
}

// Entries match by index; the loops below run over the size of one list and index both, so the
// lengths must be equal.
struct PointPairs {
    std::vector<CPoint3d> reference;
    std::vector<CPoint3d> moving;
};

// A molecule-sized cloud and a rotated, shifted, slightly perturbed copy.
PointPairs MakePairs(int n) {
    Sequence random;
    PointPairs pairs;
    const CMatrix3x3 turn = Rotation(0.7);
    for (int i = 0; i < n; ++i) {
        // The unequal half-widths 4, 3 and 2 give the cloud a different spread along each axis,
        // unlike the ring in BM_KabschCalculateDegenerate.
        const CPoint3d r(4.0 * random.Next(), 3.0 * random.Next(), 2.0 * random.Next());
        const CPoint3d noise(random.Next(), random.Next(), random.Next());
        pairs.reference.push_back(r);
        // The noise is added after the turn and is at most 0.1 per axis, so no rigid motion fits
        // the copy exactly and the rms stays above zero.
        pairs.moving.push_back(turn * r + CPoint3d(1.5, -2.0, 0.5) + noise * 0.1);
    }
    return pairs;
}

void BM_KabschAccumulate(benchmark::State& state) {
    const PointPairs pairs = MakePairs(static_cast<int>(state.range(0)));
    CKabschFit fit;
    for (auto _ : state) {
        // Without the reset, the sums of earlier iterations would carry over into this one.
        fit.ResetCalculation();
        for (std::size_t i = 0; i < pairs.reference.size(); ++i) {
            fit.SumAtomAlign(pairs.reference[i], pairs.moving[i]);
        }
        // Together with the clobber below, this forces the accumulated sums to be stored; nothing
        // else reads them, so the loop could otherwise be removed.
        benchmark::DoNotOptimize(fit);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetLabel("pairs");
}
BENCHMARK(BM_KabschAccumulate)->Arg(50)->Arg(1024);

void BM_KabschCalculate(benchmark::State& state) {
    const PointPairs pairs = MakePairs(50);
    CKabschFit fit;
    // The sums are built once, before timing, so the loop measures the solve alone.
    for (std::size_t i = 0; i < pairs.reference.size(); ++i) {
        fit.SumAtomAlign(pairs.reference[i], pairs.moving[i]);
    }
    double rms = 0.0;
    CMatrix3x3 rotation;
    CPoint3d translation;
    for (auto _ : state) {
        fit.Calculate(rms, rotation, translation);  // leaves the sums as they are
        benchmark::DoNotOptimize(rms);
        benchmark::DoNotOptimize(rotation);
    }
}
BENCHMARK(BM_KabschCalculate);

// A rigid copy of a symmetric top (benzene-like ring): degenerate eigenvalues,
// solved by the separated-end branch of the eigen solver.
void BM_KabschCalculateDegenerate(benchmark::State& state) {
    CKabschFit fit;
    const CMatrix3x3 turn = Rotation(0.4);
    for (int i = 0; i < 12; ++i) {
        // Points 0 to 5 form the inner ring and 6 to 11 the outer one at the same six angles; i =
        // 7 lies at radius 2.47 and 60 degrees. The squared coordinates sum to 3 * (1.39^2 +
        // 2.47^2), about 24.1, along both x and y, and to 0 along z, which makes two directions
        // equivalent.
        const double radius = i < 6 ? 1.39 : 2.47;
        const double angle = (i % 6) * 3.14159265358979323846 / 3.0;
        const CPoint3d r(radius * std::cos(angle), radius * std::sin(angle), 0.0);
        fit.SumAtomAlign(r, turn * r);
    }
    double rms = 0.0;
    CMatrix3x3 rotation;
    CPoint3d translation;
    for (auto _ : state) {
        fit.Calculate(rms, rotation, translation);
        benchmark::DoNotOptimize(rms);
        benchmark::DoNotOptimize(rotation);
    }
}
BENCHMARK(BM_KabschCalculateDegenerate);

void BM_KabschAlign(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const PointPairs pairs = MakePairs(n);
    Miravel::ConformerStructure reference, moved;
    for (int i = 0; i < n; ++i) {
        // Both structures get the ids 1 to n in the order of the pairs, with the same element
        // throughout.
        reference.AddAtom(i + 1, 6, pairs.reference[static_cast<std::size_t>(i)]);
        moved.AddAtom(i + 1, 6, pairs.moving[static_cast<std::size_t>(i)]);
    }
    CKabschFit fit;
    // The reference is set once outside the loop, so its cost is not part of the timed alignment.
    fit.SetReference(reference);
    double rms = 0.0;
    CMatrix3x3 rotation;
    CPoint3d translation;
    for (auto _ : state) {
        fit.Align(moved, rms, rotation, translation);
        benchmark::DoNotOptimize(rms);
        benchmark::DoNotOptimize(rotation);
    }
}
BENCHMARK(BM_KabschAlign)->Arg(50);

#ifdef VELKOR_BENCH_EIGEN

// The reference: centroids, the 3x3 correlation by a matrix product, its SVD
// and the proper rotation, as a plain Eigen implementation would do it.
struct EigenFit {
    Eigen::Matrix3d rotation;
    // Added to a moving point before the rotation, not after it.
    Eigen::Vector3d translation;
    double rms;
};

// Points are columns, paired by index. At least one column is needed, since the centroids and the
// rms divide by the column count.
EigenFit FitWithSvd(const Eigen::Matrix3Xd& reference, const Eigen::Matrix3Xd& moving) {
    const Eigen::Vector3d cr = reference.rowwise().mean();
    const Eigen::Vector3d cm = moving.rowwise().mean();
    const Eigen::Matrix3Xd r = reference.colwise() - cr;
    const Eigen::Matrix3Xd m = moving.colwise() - cm;
    const Eigen::Matrix3d h = m * r.transpose();
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
    // A determinant of -1 means the plain product is a reflection. Eigen sorts singular values in
    // decreasing order, so flipping the third direction gives a proper rotation at the least cost
    // in fit.
    d(2, 2) = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0.0 ? -1.0 : 1.0;
    EigenFit fit;
    fit.rotation = svd.matrixV() * d * svd.matrixU().transpose();
    // Follows from rotation * (m + translation) = rotation * (m - cm) + cr, which carries the
    // moving centroid onto the reference centroid.
    fit.translation = fit.rotation.transpose() * cr - cm;
    // The squared norm sums over all coordinates, so dividing by the columns gives the mean
    // squared distance per point.
    fit.rms = std::sqrt((fit.rotation * m - r).squaredNorm() / static_cast<double>(reference.cols()));
    return fit;
}

Eigen::Matrix3Xd ToEigen(const std::vector<CPoint3d>& points) {
    Eigen::Matrix3Xd out(3, static_cast<Eigen::Index>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        out.col(static_cast<Eigen::Index>(i)) << points[i].x, points[i].y, points[i].z;
    }
    return out;
}

void BM_EigenCorrelation(benchmark::State& state) {
    const PointPairs pairs = MakePairs(static_cast<int>(state.range(0)));
    const Eigen::Matrix3Xd reference = ToEigen(pairs.reference);
    const Eigen::Matrix3Xd moving = ToEigen(pairs.moving);
    for (auto _ : state) {
        // Only the matrix product is timed: the points are not centred and no centroids are
        // formed.
        const Eigen::Matrix3d h = moving * reference.transpose();
        benchmark::DoNotOptimize(h.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetLabel("pairs");
}
BENCHMARK(BM_EigenCorrelation)->Arg(50)->Arg(1024);

void BM_EigenSvdSolve(benchmark::State& state) {
    const PointPairs pairs = MakePairs(50);
    // The correlation is formed once, from uncentred points; the loop covers the decomposition and
    // the reflection check, without translation or rms.
    const Eigen::Matrix3d h = ToEigen(pairs.moving) * ToEigen(pairs.reference).transpose();
    for (auto _ : state) {
        const Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
        Eigen::Matrix3d rotation = svd.matrixV() * svd.matrixU().transpose();
        if (rotation.determinant() < 0.0) {
            Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
            d(2, 2) = -1.0;
            rotation = svd.matrixV() * d * svd.matrixU().transpose();
        }
        benchmark::DoNotOptimize(rotation.data());
    }
}
BENCHMARK(BM_EigenSvdSolve);

void BM_EigenSvdAlign(benchmark::State& state) {
    const PointPairs pairs = MakePairs(static_cast<int>(state.range(0)));
    const Eigen::Matrix3Xd reference = ToEigen(pairs.reference);
    const Eigen::Matrix3Xd moving = ToEigen(pairs.moving);
    for (auto _ : state) {
        // Times the whole fit, centring and rms included; the conversion to Eigen matrices stays
        // outside the loop.
        EigenFit fit = FitWithSvd(reference, moving);
        benchmark::DoNotOptimize(fit);
    }
}
BENCHMARK(BM_EigenSvdAlign)->Arg(50);

void BM_EigenUmeyama(benchmark::State& state) {
    const PointPairs pairs = MakePairs(static_cast<int>(state.range(0)));
    const Eigen::Matrix3Xd reference = ToEigen(pairs.reference);
    const Eigen::Matrix3Xd moving = ToEigen(pairs.moving);
    for (auto _ : state) {
        // The source comes first and the target second; false turns scaling off, so the 4x4 result
        // is a rigid motion. No rms is computed here, unlike in FitWithSvd.
        Eigen::Matrix4d transform = Eigen::umeyama(moving, reference, false);
        benchmark::DoNotOptimize(transform.data());
    }
}
BENCHMARK(BM_EigenUmeyama)->Arg(50);

#endif

}  // namespace
