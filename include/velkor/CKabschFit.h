// Least-squares superposition by the method of Kabsch, with an accumulator
// interface for callers that add point pairs themselves.
#pragma once

#include <velkor/CMatrix3x3.h>
#include <velkor/CPoint3d.h>
#include <velkor/IAlign.h>
#include <velkor/VelkorExport.h>

namespace Velkor {

namespace KabschDetail {

// Two doubles combined lane by lane. With GCC and Clang they live in one SIMD
// register, which halves the work of accumulating a point pair.
#if defined(__GNUC__)
typedef double Lanes __attribute__((vector_size(16)));
inline Lanes Pair(double lo, double hi) { return Lanes{lo, hi}; }
inline double Lo(const Lanes& v) { return v[0]; }
inline double Hi(const Lanes& v) { return v[1]; }
#else
struct Lanes {
    double lo = 0.0, hi = 0.0;
};
inline Lanes Pair(double lo, double hi) { return Lanes{lo, hi}; }
inline double Lo(const Lanes& v) { return v.lo; }
inline double Hi(const Lanes& v) { return v.hi; }
inline Lanes operator+(const Lanes& a, const Lanes& b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline Lanes operator-(const Lanes& a, const Lanes& b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline Lanes operator*(const Lanes& a, const Lanes& b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline Lanes& operator+=(Lanes& a, const Lanes& b) { return a = a + b; }
#endif
inline Lanes Both(double x) { return Pair(x, x); }

/// Sums over point pairs (r, m), taken relative to the first aligned pair (the
/// origins), so that centring them does not cancel digits far from the origin
/// of the coordinates. With d = r - referenceOrigin and e = m - movingOrigin,
/// the lanes hold
///   sumA = (dx, dy)     sumB = (dz, ex)     sumC = (ey, ez)
///   crossX = (dx, dy) ex   crossY = (dx, dy) ey   crossZ = (dx, dy) ez
///   crossR = dz (ey, ez)   crossRX = (dz ex, dz ex)
///   squares = two lanes of |d|^2 + |e|^2 (plus |r - m|^2 of fixed pairs)
/// summed over the aligned pairs; the origins are kept in the same lanes.
struct PairSums {
    Lanes sumA{}, sumB{}, sumC{};
    Lanes crossX{}, crossY{}, crossZ{}, crossR{}, crossRX{};
    Lanes squares{};
    Lanes originA{}, originB{}, originC{};
    int count = 0;    ///< aligned and fixed pairs
    int aligned = 0;  ///< aligned pairs

    void AddAligned(const Miravel::CPoint3d& r, const Miravel::CPoint3d& m) {
        const Lanes rawA = Pair(r.x, r.y), rawB = Pair(r.z, m.x), rawC = Pair(m.y, m.z);
        if (aligned == 0) {
            originA = rawA;
            originB = rawB;
            originC = rawC;
        }
        const Lanes a = rawA - originA, b = rawB - originB, c = rawC - originC;
        ++count;
        ++aligned;
        sumA += a;
        sumB += b;
        sumC += c;
        crossX += a * Both(Hi(b));
        crossY += a * Both(Lo(c));
        crossZ += a * Both(Hi(c));
        crossR += Both(Lo(b)) * c;
        crossRX += Both(Lo(b)) * Both(Hi(b));
        squares += (a * a + b * b) + c * c;
    }
    void AddFixed(const Miravel::CPoint3d& r, const Miravel::CPoint3d& m) {
        ++count;
        squares += Pair(r.Distance2(m), 0.0);
    }
};

}  // namespace KabschDetail

/// The accumulator and solver of a least-squares fit on its own, without a
/// reference structure: cheap to construct, copy and keep in arrays. In
/// every pair, r is the point of the fixed (reference) side and m the point
/// of the side to be moved. The transform returned maps a moving point x to
/// rotation * (x + translation).
class VELKOR_API CKabschAccumulator {
public:
    /// Forgets every pair added so far.
    void ResetCalculation();
    /// Adds a pair that the fit superposes (reference point r, moving point m).
    void SumAtomAlign(const Miravel::CPoint3d& r, const Miravel::CPoint3d& m) { sums.AddAligned(r, m); }
    /// Adds a pair that counts in the RMS but takes no part in the fit.
    void SumAtomFixed(const Miravel::CPoint3d& r, const Miravel::CPoint3d& m) { sums.AddFixed(r, m); }
    /// Adds the other fit's sums and count; keeps this fit's NonLinear flag.
    CKabschAccumulator& operator+=(const CKabschAccumulator& other);

    /// Solve; the accumulation is left as it is. The first form gives the RMS
    /// after the best superposition; the second also the proper rotation and
    /// the translation, and the RMS that this transform achieves. With fewer
    /// than two pairs rms keeps the caller's value (the rotation is the
    /// identity and the translation maps the one pair, or is zero).
    ///@{
    void Calculate(double& rms);
    void Calculate(double& rms, Miravel::CMatrix3x3& rotation, Miravel::CPoint3d& translation);
    ///@}
    /// False after a solve of fewer than two pairs; true before any solve.
    bool NonLinear() const { return nonLinear; }

    /// The sums, for a caller that accumulates into a local copy first.
    ///@{
    KabschDetail::PairSums& Sums() { return sums; }
    const KabschDetail::PairSums& Sums() const { return sums; }
    ///@}

private:
    KabschDetail::PairSums sums;
    bool nonLinear = true;
};

/// The least-squares fit of a structure onto the kept reference, and the
/// accumulator interface of CKabschAccumulator.
class VELKOR_API CKabschFit : public Miravel::IAlign {
public:
    /// A fit with no reference and no pairs.
    CKabschFit();
    /// Copies the reference, the compared atoms and the accumulated pairs.
    ///@{
    CKabschFit(const CKabschFit&);
    CKabschFit& operator=(const CKabschFit&);
    ///@}
    ~CKabschFit() override;

    /// Accumulation, as CKabschAccumulator does it.
    ///@{
    void ResetCalculation() { accumulator.ResetCalculation(); }
    void SumAtomAlign(const Miravel::CPoint3d& r, const Miravel::CPoint3d& m) { accumulator.SumAtomAlign(r, m); }
    void SumAtomFixed(const Miravel::CPoint3d& r, const Miravel::CPoint3d& m) { accumulator.SumAtomFixed(r, m); }
    ///@}
    /// Adds the other fit's sums and count; keeps this fit's NonLinear flag.
    CKabschFit& operator+=(const CKabschFit& other) {
        accumulator += other.accumulator;
        return *this;
    }

    /// Solve, as CKabschAccumulator does.
    ///@{
    void Calculate(double& rms) { accumulator.Calculate(rms); }
    void Calculate(double& rms, Miravel::CMatrix3x3& rotation, Miravel::CPoint3d& translation) {
        accumulator.Calculate(rms, rotation, translation);
    }
    bool NonLinear() const { return accumulator.NonLinear(); }
    ///@}

    /// IAlign: fit of the structure onto the reference (the structure is not
    /// moved), and the RMS deviation without superposition, in the unit of
    /// the coordinates. Both throw Properties::CException "No atoms are
    /// compared: the fit needs at least one atom of the reference." or
    /// "Atom <id> of the reference is not in the structure."
    ///@{
    void Align(const Miravel::ConformerStructure& structure, double& rms, Miravel::CMatrix3x3& rotation,
               Miravel::CPoint3d& translation) override;
    double CalculateDifference(const Miravel::ConformerStructure& structure) override;
    ///@}

private:
    CKabschAccumulator accumulator;
};

}  // namespace Velkor
