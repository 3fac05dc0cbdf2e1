// Molecules and a probe into the systematic search for its tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "AngleUtilities.h"
#include "CSearchSystematic.h"
#include "CSystematicRingClosure.h"
#include "CSystematicScreening.h"
#include "CSystematicTorsion.h"
#include "ZMatrix.h"

namespace VelkorTest {

// Opens the steps of the search to its tests.
class SystematicProbe : public Velkor::CSearchSystematic {
public:
    using CSearchSystematic::CSearchSystematic;
    using CSearchSystematic::atomFragments;
    using CSearchSystematic::BuildFragmentTree;
    using CSearchSystematic::EstimateStericallyAllowedConformers;
    using CSearchSystematic::estimatedConformers;
    using CSearchSystematic::fragmentTree;
    using CSearchSystematic::levels;
    using CSearchSystematic::needsPreparation;
    using CSearchSystematic::OrderFragments;
    using CSearchSystematic::perturbMode;
    using CSearchSystematic::Prepare;
    using CSearchSystematic::reportedConformers;
    using CSearchSystematic::ringClosures;
    using CSearchSystematic::screening;
    using CSearchSystematic::structure;
    using CSearchSystematic::UpdateFromProperties;
    using CSearchSystematic::ValidateStructure;
    using CSearchSystematic::DeleteCustomTorsions;

    Miravel::ConformerAccess& Access() { return fragmentTree.GetStructure(); }
    // The grid hung on the torsion with that id (empty when it has none).
    std::vector<double> Grid(int torsionId) {
        const Velkor::CSystematicTorsion* grid = Velkor::GridOf(Access().GetTorsion(torsionId));
        return grid != nullptr ? grid->Values() : std::vector<double>();
    }
    // Ids of the atoms of the fragment a level rotates.
    std::vector<int> FragmentAtoms(const Miravel::ConformerFragment* fragment) const {
        std::vector<int> ids;
        for (const Miravel::AtomRef* atom : fragment->Atoms()) ids.push_back(atom->atom->Id());
        return ids;
    }
    int LevelTorsion(std::size_t level) const { return levels[level].link.torsion->torsion->Id(); }
};

// A zigzag chain of n carbons, all anti, with a torsion about every inner
// bond (i, i+1, i+2, i+3), each with the given grid.
inline ZMatrix CarbonChain(int n, double min = 0.0, double max = 360.0, double step = 30.0) {
    ZMatrix m;
    m.First(6);
    for (int i = 2; i <= n; ++i) {
        if (i == 2) {
            m.Add(6, 1, 1.53);
        } else if (i == 3) {
            m.Add(6, 2, 1.53, 1, 111.0);
        } else {
            m.Add(6, i - 1, 1.53, i - 2, 111.0, i - 3, 180.0);
        }
    }
    for (int i = 1; i + 3 <= n; ++i) m.Torsion(i, i + 1, i + 2, i + 3, min, max, step);
    return m;
}

// Chair cyclohexane C1..C6 (ids 1 to 6) with the ring bond C6-C1 made last.
struct Cyclohexane {
    ZMatrix m;
    int closureBond = 0;
    int implicit1 = 0;  // about C1-C2
    int implicit2 = 0;  // about C5-C6
    int links[3] = {0, 0, 0};  // about C2-C3, C3-C4, C4-C5

    explicit Cyclohexane(double step = 10.0) {
        const double angle = 111.0;
        const double c = std::cos(angle * M_PI / 180.0);
        const double chair = std::acos(-c / (1.0 + c)) * 180.0 / M_PI;  // closes the ring exactly
        m.First(6);
        m.Add(6, 1, 1.53);
        m.Add(6, 2, 1.53, 1, angle);
        m.Add(6, 3, 1.53, 2, angle, 1, chair);
        m.Add(6, 4, 1.53, 3, angle, 2, -chair);
        m.Add(6, 5, 1.53, 4, angle, 3, chair);
        closureBond = m.Bond(6, 1);
        implicit1 = m.Torsion(6, 1, 2, 3);
        implicit2 = m.Torsion(4, 5, 6, 1);
        // Grids start at the reference angle so that the chair is on them.
        for (int i = 0; i < 3; ++i) {
            const int a = i + 1;
            const Miravel::CPoint3d p[4] = {m.Position(a), m.Position(a + 1), m.Position(a + 2), m.Position(a + 3)};
            const double reference = Miravel::Torsion(p[0], p[1], p[2], p[3]);
            links[i] = m.Torsion(a, a + 1, a + 2, a + 3, reference, reference + 360.0, step);
        }
    }
};

inline double TorsionOf(const Miravel::ConformerStructure& s, int a, int b, int c, int d) {
    return Miravel::Torsion(s.GetAtom(a)->Coord(), s.GetAtom(b)->Coord(), s.GetAtom(c)->Coord(),
                            s.GetAtom(d)->Coord());
}

// Difference of two angles in degrees, in (-180, 180].
inline double AngleDifference(double a, double b) { return Miravel::NormalizeAngle(a - b); }

// An independent way to set torsions, for cross-checks: rotates the atoms on
// the side of atom c (found by a walk that crosses neither the bond b-c nor
// the bonds in `cut`) about the axis b-c until a-b-c-d has the angle.
class TorsionSetter {
public:
    TorsionSetter(const Miravel::ConformerStructure& s, std::vector<std::pair<int, int>> cut = {})
        : structure(s), cutBonds(std::move(cut)) {}

    void Set(Miravel::ConformerStructure& s, int a, int b, int c, int d, double angle) const {
        const std::vector<int> side = Side(b, c);
        const double delta = AngleDifference(angle, TorsionOf(s, a, b, c, d));
        Rotate(s, side, b, c, delta);
        if (std::fabs(AngleDifference(TorsionOf(s, a, b, c, d), angle)) > 1e-6) Rotate(s, side, b, c, -2.0 * delta);
    }

private:
    bool Crosses(int x, int y, int b, int c) const {
        if ((x == b && y == c) || (x == c && y == b)) return true;
        for (const auto& bond : cutBonds) {
            if ((bond.first == x && bond.second == y) || (bond.first == y && bond.second == x)) return true;
        }
        return false;
    }
    std::vector<int> Side(int b, int c) const {
        std::vector<int> side{c};
        for (std::size_t k = 0; k < side.size(); ++k) {
            for (const Miravel::ConformerBond& bond : structure.Bonds()) {
                int other = 0;
                if (bond.Atom1() == side[k]) other = bond.Atom2();
                else if (bond.Atom2() == side[k]) other = bond.Atom1();
                else continue;
                if (Crosses(side[k], other, b, c)) continue;
                if (std::find(side.begin(), side.end(), other) == side.end()) side.push_back(other);
            }
        }
        return side;
    }
    static void Rotate(Miravel::ConformerStructure& s, const std::vector<int>& atoms, int b, int c, double degrees) {
        const Miravel::CPoint3d origin = s.GetAtom(c)->Coord();
        Miravel::CPoint3d k = origin - s.GetAtom(b)->Coord();
        k.Normalize();
        const double t = degrees * M_PI / 180.0;
        for (int id : atoms) {
            Miravel::CPoint3d& p = s.GetAtom(id)->Coord();
            const Miravel::CPoint3d v = p - origin;
            // Rodrigues' rotation formula.
            p = origin + v * std::cos(t) + k.Cross(v, false) * std::sin(t) + k * (k.Dot(v) * (1.0 - std::cos(t)));
        }
    }

    const Miravel::ConformerStructure& structure;
    std::vector<std::pair<int, int>> cutBonds;
};

// The grid index nearest to an angle.
inline int NearestIndex(const std::vector<double>& grid, double angle) {
    int best = 0;
    for (std::size_t i = 1; i < grid.size(); ++i) {
        if (std::fabs(AngleDifference(grid[i], angle)) < std::fabs(AngleDifference(grid[static_cast<std::size_t>(best)], angle))) {
            best = static_cast<int>(i);
        }
    }
    return best;
}

}  // namespace VelkorTest
