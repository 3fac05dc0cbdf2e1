// Small molecules with 3D coordinates for the stochastic search tests, and
// the measurements the tests make on them.
#pragma once

#include <cmath>
#include <vector>

#include "AngleUtilities.h"
#include "CFindTorsions.h"
#include "CPoint3d.h"
#include "ConformerStructure.h"

namespace VelkorTest {

using Miravel::ConformerStructure;
using Miravel::CPoint3d;

constexpr double kBondLength = 1.54;
constexpr double kBondAngle = 111.0;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The point d with |cd| = kBondLength, angle b-c-d = kBondAngle and torsion
// a-b-c-d = dihedral (degrees).
inline CPoint3d PlaceNext(const CPoint3d& a, const CPoint3d& b, const CPoint3d& c, double dihedral) {
    const CPoint3d bc = (c - b) / (c - b).Length();
    const CPoint3d n = (b - a).Cross(bc, true);
    const CPoint3d m = n.Cross(bc, false);
    const double theta = kBondAngle * kDegree;
    const double phi = dihedral * kDegree;
    const double x = -kBondLength * std::cos(theta);
    const double y = kBondLength * std::sin(theta) * std::cos(phi);
    const double z = kBondLength * std::sin(theta) * std::sin(phi);
    return c + bc * x + m * y + n * z;
}

// Continues a chain from the last three points with gauche/anti torsions
// (so that no two conformers coincide by symmetry), adding carbons with ids
// firstId, firstId + 1, ... each bonded to the one before (the first to
// `attachTo`).
inline void GrowChain(ConformerStructure& s, std::vector<CPoint3d> points, int attachTo, int firstId,
                      int count) {
    const double dihedrals[] = {180.0, 65.0, -170.0, -60.0};
    int previous = attachTo;
    for (int i = 0; i < count; ++i) {
        const std::size_t k = points.size();
        const CPoint3d p = PlaceNext(points[k - 3], points[k - 2], points[k - 1], dihedrals[i % 4]);
        s.AddAtom(firstId + i, 6, p);
        s.AddBond(previous, firstId + i);
        points.push_back(p);
        previous = firstId + i;
    }
}

// A carbon chain of `carbons` atoms (ids 1..n, no hydrogens), at least 3.
inline ConformerStructure Alkane(int carbons) {
    ConformerStructure s;
    const double half = (180.0 - kBondAngle) * kDegree;
    const std::vector<CPoint3d> start = {
        {0.0, 0.0, 0.0},
        {kBondLength, 0.0, 0.0},
        {kBondLength * (1.0 + std::cos(half)), kBondLength * std::sin(half), 0.0},
    };
    for (int i = 0; i < 3; ++i) s.AddAtom(i + 1, 6, start[static_cast<std::size_t>(i)]);
    s.AddBond(1, 2);
    s.AddBond(2, 3);
    GrowChain(s, start, 3, 4, carbons - 3);
    return s;
}

// A chair cyclohexane (ids 1..6, bonds 1-2, ..., 6-1) carrying a carbon
// chain of `chain` atoms on atom 1 (ids 7...).
inline ConformerStructure RingWithChain(int chain) {
    ConformerStructure s;
    const double radius = 1.45;
    std::vector<CPoint3d> ring;
    for (int k = 0; k < 6; ++k) {
        const double a = 60.0 * k * kDegree;
        ring.push_back({radius * std::cos(a), radius * std::sin(a), k % 2 == 0 ? 0.25 : -0.25});
        s.AddAtom(k + 1, 6, ring.back());
    }
    for (int k = 0; k < 6; ++k) s.AddBond(k + 1, (k + 1) % 6 + 1);
    if (chain > 0) {
        // Equatorial on atom 1, then the rest of the chain.
        const CPoint3d first = ring[0] + CPoint3d(kBondLength, 0.0, 0.2);
        s.AddAtom(7, 6, first);
        s.AddBond(1, 7);
        GrowChain(s, {ring[1], ring[0], first}, 7, 8, chain - 1);
    }
    return s;
}

// The structure with the torsions the finder gives it (`rings`: ring bonds too).
inline ConformerStructure WithTorsions(ConformerStructure s, bool rings = false) {
    Velkor::CFindTorsions finder;
    finder.GetProperties()->SetBoolean(Velkor::CFindTorsions::PropIncludeBondsInRings, rings);
    finder.FindTorsions(s);
    return s;
}

inline double Dihedral(const std::vector<CPoint3d>& positions, const ConformerStructure& s,
                       const Miravel::ConformerTorsion& t) {
    auto at = [&](int id) { return positions[static_cast<std::size_t>(s.AtomIndex(id))]; };
    return Miravel::Torsion(at(t.Atom1()), at(t.Atom2()), at(t.Atom3()), at(t.Atom4()));
}

// Every torsion of `s` measured on `positions` (atom order of `s`).
inline std::vector<double> Dihedrals(const std::vector<CPoint3d>& positions, const ConformerStructure& s) {
    std::vector<double> out;
    for (const Miravel::ConformerTorsion& t : s.Torsions()) out.push_back(Dihedral(positions, s, t));
    return out;
}

// The change from angle a to angle b, in (-180, 180].
inline double AngleChange(double a, double b) { return Miravel::NormalizeAngle(b - a); }

inline double MaxDistance(const std::vector<CPoint3d>& a, const std::vector<CPoint3d>& b) {
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::fmax(worst, a[i].Distance(b[i]));
    return worst;
}

}  // namespace VelkorTest
