#include "MmffKernel.h"

#include <algorithm>
#include <cmath>

#include "MmffPairLoop.h"
#include "MmffParameters.h"

namespace VelkorHost {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double degreesPerRadian = 180.0 / pi;
// The cubic coefficient of the angle bend, per degree.
constexpr double angleCubic = -0.006981317;
// Floors on sines and cross-product lengths that keep the chain rule finite
// at straight angles; the same as RDKit's.
constexpr double minimumSine = 1.0e-8;
constexpr double minimumCrossLength = 1.0e-5;

struct Vec3 {
    double x, y, z;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline double Clip(double c) { return std::clamp(c, -1.0, 1.0); }

inline Vec3 At(const double* x, std::uint32_t atom) { return {x[3 * atom], x[3 * atom + 1], x[3 * atom + 2]}; }
inline void Add(double* gradient, std::uint32_t atom, Vec3 v) {
    gradient[3 * atom] += v.x;
    gradient[3 * atom + 1] += v.y;
    gradient[3 * atom + 2] += v.z;
}

template <bool withGradient>
double Bonds(const std::vector<MmffBondTerm>& terms, const double* x, double* gradient) {
    double energy = 0.0;
    for (const MmffBondTerm& t : terms) {
        const Vec3 d = At(x, t.i) - At(x, t.j);
        const double r = Length(d);
        const double dr = r - t.r0;
        energy += t.kb * dr * dr * (1.0 - 2.0 * dr + (7.0 / 3.0) * dr * dr);
        if (withGradient) {
            const double slope = 2.0 * t.kb * dr * (1.0 - 3.0 * dr + (14.0 / 3.0) * dr * dr);
            const Vec3 g = (slope / r) * d;
            Add(gradient, t.i, g);
            Add(gradient, t.j, -g);
        }
    }
    return energy;
}

// The two arms of an angle i-j-k and the derivatives of its cosine.
struct AngleGeometry {
    Vec3 ui, uk;  // unit vectors j->i, j->k
    double ri, rk;
    double cosine;

    // `lengths`, when not null, holds ri and rk already.
    AngleGeometry(const double* x, std::uint32_t i, std::uint32_t j, std::uint32_t k, const double* lengths = nullptr) {
        const Vec3 centre = At(x, j);
        const Vec3 a = At(x, i) - centre;
        const Vec3 b = At(x, k) - centre;
        ri = lengths ? lengths[0] : Length(a);
        rk = lengths ? lengths[1] : Length(b);
        ui = (1.0 / ri) * a;
        uk = (1.0 / rk) * b;
        cosine = Clip(Dot(ui, uk));
    }
    double Degrees() const { return degreesPerRadian * std::acos(cosine); }
    // d(cos)/d(position of i), and of k; j takes minus their sum.
    Vec3 CosineByI() const { return (1.0 / ri) * (uk - cosine * ui); }
    Vec3 CosineByK() const { return (1.0 / rk) * (ui - cosine * uk); }
    // -1/sin theta, the chain from the cosine to the angle.
    double AngleByCosine() const {
        const double sineSquared = 1.0 - cosine * cosine;
        return -1.0 / std::max(sineSquared > 0.0 ? std::sqrt(sineSquared) : 0.0, minimumSine);
    }
};

inline void AddAngleGradient(double* gradient, std::uint32_t i, std::uint32_t j, std::uint32_t k, Vec3 gi, Vec3 gk) {
    Add(gradient, i, gi);
    Add(gradient, k, gk);
    Add(gradient, j, -(gi + gk));
}

// An energy pass writes each angle (degrees) and its two arm lengths to
// `kept`; a gradient pass reads them from there when `known` (the energy
// was last evaluated at the same point).
template <bool withGradient>
double Angles(const std::vector<MmffAngleTerm>& terms, const double* x, double* gradient, double* kept, bool known) {
    double energy = 0.0;
    for (const MmffAngleTerm& t : terms) {
        const AngleGeometry angle(x, t.i, t.j, t.k, known ? kept + 1 : nullptr);
        const double theta = known ? kept[0] : angle.Degrees();
        kept[0] = theta;
        kept[1] = angle.ri;
        kept[2] = angle.rk;
        kept += 3;
        const double delta = theta - t.theta0;
        const double coupledDelta = theta - t.stretchBendTheta0;
        const double stretch = t.kij * (angle.ri - t.r0ij) + t.kkj * (angle.rk - t.r0kj);
        energy += t.ka * delta * delta * (1.0 + angleCubic * delta) + stretch * coupledDelta;
        if (withGradient) {
            const double byDegree = t.ka * delta * (2.0 + 3.0 * angleCubic * delta) + stretch;
            const double byCosine = degreesPerRadian * byDegree * angle.AngleByCosine();
            const Vec3 gi = byCosine * angle.CosineByI() + (t.kij * coupledDelta) * angle.ui;
            const Vec3 gk = byCosine * angle.CosineByK() + (t.kkj * coupledDelta) * angle.uk;
            AddAngleGradient(gradient, t.i, t.j, t.k, gi, gk);
        }
    }
    return energy;
}

template <bool withGradient>
double LinearAngles(const std::vector<MmffLinearAngleTerm>& terms, const double* x, double* gradient) {
    double energy = 0.0;
    for (const MmffLinearAngleTerm& t : terms) {
        const AngleGeometry angle(x, t.i, t.j, t.k);
        energy += t.ka * (1.0 + angle.cosine);
        if (withGradient) {
            AddAngleGradient(gradient, t.i, t.j, t.k, t.ka * angle.CosineByI(), t.ka * angle.CosineByK());
        }
    }
    return energy;
}

// d(e . v)/d(r) for the unit vector e = r / |r|.
inline Vec3 ThroughUnit(Vec3 e, double inverseLength, Vec3 v) { return inverseLength * (v - Dot(e, v) * e); }

// One arm of a trivalent centre: its unit vector and length.
struct Arm {
    Vec3 unit;
    double inverseLength;
};

inline Arm ArmTo(const double* x, std::uint32_t atom, Vec3 centre) {
    const Vec3 d = At(x, atom) - centre;
    const double inverseLength = 1.0 / Length(d);
    return {inverseLength * d, inverseLength};
}

// Wilson angle chi of arm `out` from the plane of arms p and q: sin chi =
// e_out . n, n the unit normal of e_p and e_q. Returns koop chi^2; with
// `withGradient`, adds its derivatives by the three end atoms to gp, gq and
// gOut.
// `chi` holds the angle in degrees when `known`, and is set otherwise.
template <bool withGradient>
double Wilson(double koop, const Arm& p, const Arm& q, const Arm& out, Vec3& gp, Vec3& gq, Vec3& gOut, double& chi,
              bool known) {
    const Vec3 normal = Cross(p.unit, q.unit);
    const double normalLength = std::max(Length(normal), minimumSine);
    const Vec3 n = (1.0 / normalLength) * normal;
    const double sine = Clip(Dot(out.unit, n));
    if (!known) chi = degreesPerRadian * std::asin(sine);
    if (withGradient) {
        const double cosineSquared = 1.0 - sine * sine;
        const double cosine = std::max(cosineSquared > 0.0 ? std::sqrt(cosineSquared) : 0.0, minimumSine);
        const double bySine = degreesPerRadian * 2.0 * koop * chi / cosine;
        const Vec3 w = (1.0 / normalLength) * (out.unit - sine * n);
        gp = gp + bySine * ThroughUnit(p.unit, p.inverseLength, Cross(q.unit, w));
        gq = gq + bySine * ThroughUnit(q.unit, q.inverseLength, Cross(w, p.unit));
        gOut = gOut + bySine * ThroughUnit(out.unit, out.inverseLength, n);
    }
    return koop * chi * chi;
}

// The three out-of-plane bends of a centre share its arms.
template <bool withGradient>
double Oops(const std::vector<MmffOopTerm>& terms, const double* x, double* gradient, double* chi, bool known) {
    double energy = 0.0;
    for (const MmffOopTerm& t : terms) {
        const Vec3 centre = At(x, t.j);
        const Arm a = ArmTo(x, t.i, centre);
        const Arm b = ArmTo(x, t.k, centre);
        const Arm c = ArmTo(x, t.l, centre);
        Vec3 ga{0.0, 0.0, 0.0};
        Vec3 gb = ga;
        Vec3 gc = ga;
        energy += Wilson<withGradient>(t.koop, a, b, c, ga, gb, gc, chi[0], known);
        energy += Wilson<withGradient>(t.koop, a, c, b, ga, gc, gb, chi[1], known);
        energy += Wilson<withGradient>(t.koop, b, c, a, gb, gc, ga, chi[2], known);
        chi += 3;
        if (withGradient) {
            Add(gradient, t.i, ga);
            Add(gradient, t.k, gb);
            Add(gradient, t.l, gc);
            Add(gradient, t.j, -(ga + gb + gc));
        }
    }
    return energy;
}

// The torsion's energy is a cubic in cos phi, so its gradient needs only the
// derivative of the cosine, smooth through phi = 0 and 180 degrees.
// Each torsion's two cross-product lengths go to `lengths` as the angles go
// to `kept` in Angles.
template <bool withGradient>
double Torsions(const std::vector<MmffTorsionTerm>& terms, const double* x, double* gradient, double* lengths,
                bool known) {
    double energy = 0.0;
    for (const MmffTorsionTerm& t : terms) {
        const Vec3 pj = At(x, t.j);
        const Vec3 pk = At(x, t.k);
        const Vec3 r1 = At(x, t.i) - pj;
        const Vec3 r2 = pk - pj;
        const Vec3 r4 = At(x, t.l) - pk;
        const Vec3 t1 = Cross(r1, r2);
        const Vec3 t2 = Cross(r4, r2);  // = (-r2) x r4
        const double d1 = known ? lengths[0] : std::max(Length(t1), minimumCrossLength);
        const double d2 = known ? lengths[1] : std::max(Length(t2), minimumCrossLength);
        lengths[0] = d1;
        lengths[1] = d2;
        lengths += 2;
        const double inverse = 1.0 / (d1 * d2);
        const double c = Clip(Dot(t1, t2) * inverse);
        energy += t.v1 * (1.0 + c) + t.v2 * 2.0 * (1.0 - c * c) + t.v3 * (1.0 + c * (4.0 * c * c - 3.0));
        if (withGradient) {
            const double byCosine = t.v1 - 4.0 * t.v2 * c + t.v3 * (12.0 * c * c - 3.0);
            const double inverse1 = d2 * inverse;
            const double inverse2 = d1 * inverse;
            const Vec3 n1 = inverse1 * t1;
            const Vec3 n2 = inverse2 * t2;
            const Vec3 u1 = (byCosine * inverse1) * (n2 - c * n1);
            const Vec3 u2 = (byCosine * inverse2) * (n1 - c * n2);
            const Vec3 byR1 = Cross(r2, u1);
            const Vec3 byR2 = Cross(u1, r1);
            // t2 = (-r2) x r4: through r3 = -r2 and r4.
            const Vec3 byR3 = Cross(r4, u2);
            const Vec3 byR4 = Cross(u2, -r2);
            Add(gradient, t.i, byR1);
            Add(gradient, t.j, byR3 - byR1 - byR2);
            Add(gradient, t.k, byR2 - byR3 - byR4);
            Add(gradient, t.l, byR4);
        }
    }
    return energy;
}

}  // namespace

MmffKernel::MmffKernel(MmffTerms terms_)
    : terms(std::move(terms_)),
      byAxis(6 * terms.atomCount),
      angleGeometry(3 * terms.angles.size()),
      wilsonDegrees(3 * terms.oops.size()),
      torsionLengths(2 * terms.torsions.size()),
      pairDistances(terms.pairs.Size()),
      energyAt(Dimension()) {}

MmffKernel::MmffKernel(const RDKit::ROMol& molecule, const EnergyModel& model, unsigned groups)
    : MmffKernel(MmffTermsFor(molecule, model, groups)) {}

double MmffKernel::Energy(const double* x) {
    std::copy_n(x, Dimension(), energyAt.begin());
    energyKnown = true;
    return Evaluate<false>(x, nullptr, false);
}

double MmffKernel::EnergyAndGradient(const double* x, double* gradient) {
    std::fill(gradient, gradient + Dimension(), 0.0);
    const bool known = energyKnown && std::equal(energyAt.begin(), energyAt.end(), x);
    // The values written now belong to no point that Energy saw.
    energyKnown = false;
    return Evaluate<true>(x, gradient, known);
}

template <bool withGradient>
double MmffKernel::Evaluate(const double* x, double* gradient, bool known) {
    double energy = Bonds<withGradient>(terms.bonds, x, gradient);
    energy += Angles<withGradient>(terms.angles, x, gradient, angleGeometry.data(), known);
    energy += LinearAngles<withGradient>(terms.linearAngles, x, gradient);
    energy += Oops<withGradient>(terms.oops, x, gradient, wilsonDegrees.data(), known);
    energy += Torsions<withGradient>(terms.torsions, x, gradient, torsionLengths.data(), known);
    if (terms.pairs.runs.empty()) return energy;

    const std::size_t n = terms.atomCount;
    double* axis = byAxis.data();
    for (std::size_t atom = 0; atom < n; ++atom) {
        axis[atom] = x[3 * atom];
        axis[n + atom] = x[3 * atom + 1];
        axis[2 * n + atom] = x[3 * atom + 2];
    }
    const AxisArrays axes{axis, axis + n, axis + 2 * n, axis + 3 * n, axis + 4 * n, axis + 5 * n};
    if (!withGradient) return energy + PairEnergy(terms.pairs, terms.distanceDielectric, axes, pairDistances.data());

    std::fill(axis + 3 * n, axis + 6 * n, 0.0);
    energy += PairEnergyAndGradient(terms.pairs, terms.distanceDielectric, axes, pairDistances.data(), known);
    for (std::size_t atom = 0; atom < n; ++atom) {
        gradient[3 * atom] += axes.gx[atom];
        gradient[3 * atom + 1] += axes.gy[atom];
        gradient[3 * atom + 2] += axes.gz[atom];
    }
    return energy;
}

}  // namespace VelkorHost
