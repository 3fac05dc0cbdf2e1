// Molecules and a probe into the systematic search for its tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "CSystematicRingClosure.h"
#include "CSystematicScreening.h"
#include "CSystematicTorsion.h"
#include "Molecules.h"
#include <velkor/AngleUtilities.h>
#include <velkor/CSearchSystematic.h>

namespace VelkorTest {

// Opens the steps of the search to its tests.
class SystematicProbe : public Velkor::CSearchSystematic {
public:
    using CSearchSystematic::atomFragments;
    using CSearchSystematic::BuildFragmentTree;
    using CSearchSystematic::CSearchSystematic;
    using CSearchSystematic::DeleteCustomTorsions;
    using CSearchSystematic::estimatedConformers;
    using CSearchSystematic::EstimateStericallyAllowedConformers;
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

    Miravel::ConformerAccess& Access() { return fragmentTree.GetStructure(); }
    // The grid hung on the torsion with that id (empty when it has none).
    std::vector<double> Grid(int torsionId) {
        const Velkor::CSystematicTorsion* grid = Velkor::GridOf(Access().GetTorsion(torsionId));
        return grid != nullptr ? grid->Values() : std::vector<double>();
    }
    // Ids of the heavy atoms of a fragment, in its order.
    std::vector<int> HeavyAtoms(const Miravel::ConformerFragment* fragment) const {
        std::vector<int> ids;
        for (const Miravel::AtomRef* atom : fragment->Atoms()) {
            if (atom->atom->AtomicNumber() > 1) ids.push_back(atom->atom->Id());
        }
        return ids;
    }
    int LevelTorsion(std::size_t level) const { return levels[level].link.torsion->torsion->Id(); }
};

// The all-anti alkane (Alkane in Molecules.h) with the given steps for its
// torsions, in order.
inline Miravel::ConformerStructure SteppedAlkane(int carbons, std::initializer_list<double> steps) {
    Miravel::ConformerStructure s = Alkane(carbons);
    std::size_t k = 0;
    for (double step : steps) s.Torsions()[k++].StepTorsion(step);
    return s;
}

inline double TorsionOf(const Miravel::ConformerStructure& s, int a, int b, int c, int d);

// Chair cyclohexane (Cyclohexane in Molecules.h) prepared for a ring
// closure at its bond C6-C1: the implicit torsions about C1-C2 and C5-C6,
// and one torsion about each other ring bond, whose grid starts at the
// reference angle so that the chair lies on it.
struct ClosableCyclohexane {
    Miravel::ConformerStructure s = Cyclohexane();
    int closureBond = 0;
    int implicit1 = 0;
    int implicit2 = 0;
    int links[3] = {0, 0, 0};  // about C2-C3, C3-C4, C4-C5

    explicit ClosableCyclohexane(double step = 10.0) {
        for (const Miravel::ConformerBond& bond : s.Bonds()) {
            if (bond.Atom1() == 6 && bond.Atom2() == 1) closureBond = bond.Id();
        }
        implicit1 = s.AddTorsion(6, 1, 2, 3);
        implicit2 = s.AddTorsion(4, 5, 6, 1);
        for (int i = 0; i < 3; ++i) {
            const int a = i + 1;
            const double reference = TorsionOf(s, a, a + 1, a + 2, a + 3);
            links[i] = s.AddTorsion(a, a + 1, a + 2, a + 3);
            Miravel::ConformerTorsion& t = *s.GetTorsion(links[i]);
            t.MinTorsion(reference);
            t.MaxTorsion(reference + 360.0);
            t.StepTorsion(step);
        }
    }
};

inline double TorsionOf(const Miravel::ConformerStructure& s, int a, int b, int c, int d) {
    return Miravel::Torsion(s.GetAtom(a)->Coord(), s.GetAtom(b)->Coord(), s.GetAtom(c)->Coord(), s.GetAtom(d)->Coord());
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
                if (bond.Atom1() == side[k])
                    other = bond.Atom2();
                else if (bond.Atom2() == side[k])
                    other = bond.Atom1();
                else
                    continue;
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

// Every torsion of the structure carries exactly the angle that measuring
// its current geometry gives.
inline void ExpectTorsionAnglesMeasured(const Miravel::ConformerStructure& s) {
    Miravel::ConformerStructure measured(s);
    measured.CalculateTorsionAngles();
    for (std::size_t i = 0; i < s.Torsions().size(); ++i) {
        EXPECT_EQ(s.Torsions()[i].CurrentTorsion(), measured.Torsions()[i].CurrentTorsion()) << "torsion " << i;
    }
}

// The grid index nearest to an angle.
inline int NearestIndex(const std::vector<double>& grid, double angle) {
    int best = 0;
    for (std::size_t i = 1; i < grid.size(); ++i) {
        if (std::fabs(AngleDifference(grid[i], angle)) <
            std::fabs(AngleDifference(grid[static_cast<std::size_t>(best)], angle))) {
            best = static_cast<int>(i);
        }
    }
    return best;
}

}  // namespace VelkorTest
