// A ring-and-chain molecule for the stochastic search tests (the others come
// from Molecules.h), and the measurements the tests make.
#pragma once

#include <cmath>
#include <vector>

#include "Molecules.h"
#include <velkor/AngleUtilities.h>
#include <velkor/CFindTorsions.h>
#include <velkor/CPoint3d.h>
#include <velkor/ConformerStructure.h>

namespace VelkorTest {

using Miravel::ConformerStructure;
using Miravel::CPoint3d;

// A chair cyclohexane (ids 1..6, bonds 1-2, ..., 6-1; no hydrogens)
// carrying a carbon chain of `chain` atoms (ids 7...) on atom 1, its
// torsions alternating anti and gauche so that no two conformers coincide by
// symmetry.
inline ConformerStructure CyclohexylChain(int chain) {
    constexpr double kDegree = 3.14159265358979323846 / 180.0;
    ConformerStructure s;
    std::vector<CPoint3d> points;
    for (int k = 0; k < 6; ++k) {
        const double a = 60.0 * k * kDegree;
        points.push_back({1.456 * std::cos(a), 1.456 * std::sin(a), k % 2 == 0 ? 0.235 : -0.235});
        s.AddAtom(k + 1, 6, points.back());
    }
    for (int k = 0; k < 6; ++k) s.AddBond(k + 1, (k + 1) % 6 + 1);
    // Grow from ring atoms 2 and 1, equatorial on atom 1.
    std::vector<CPoint3d> chainPoints = {points[1], points[0], points[0] + CPoint3d(1.53, 0.0, 0.2)};
    const double dihedrals[] = {180.0, 65.0, -170.0, -60.0};
    for (int i = 0; i < chain; ++i) {
        if (i > 0) {
            const std::size_t k = chainPoints.size();
            chainPoints.push_back(
                PlaceAtom(chainPoints[k - 3], chainPoints[k - 2], chainPoints[k - 1], 1.53, 111.0, dihedrals[i % 4]));
        }
        s.AddAtom(7 + i, 6, chainPoints.back());
        s.AddBond(i == 0 ? 1 : 6 + i, 7 + i);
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

inline ConformerStructure WithoutTorsions(ConformerStructure s) {
    s.DeleteTorsions();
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
