#include "Molecules.h"

#include <cmath>
#include <vector>

using Miravel::ConformerStructure;
using Miravel::CPoint3d;

namespace VelkorTest {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCC = 1.53;
constexpr double kCCAromatic = 1.39;
constexpr double kCH = 1.09;
constexpr double kTetrahedral = 109.47;

double Radians(double degrees) { return degrees * kPi / 180.0; }

CPoint3d Unit(const CPoint3d& v) { return v / v.Length(); }

// Collects atoms and bonds, places hydrogens from the heavy neighbours
// already bonded, and hands the result out as a structure (ids = position
// + 1, bonds in the order made).
class Builder {
public:
    int Atom(int element, const CPoint3d& p) {
        atoms.push_back({element, p});
        return static_cast<int>(atoms.size());
    }
    const CPoint3d& Position(int id) const { return atoms[static_cast<std::size_t>(id - 1)].p; }
    void Bond(int a, int b, int order = 1, bool aromatic = false) { bonds.push_back({a, b, order, aromatic}); }

    // Adds `count` hydrogens to `heavy`, placed from its current neighbours:
    // one neighbour, a staggered methyl (anti to `reference`, or to an
    // arbitrary direction when 0); two neighbours, an sp3 pair or, for one
    // hydrogen, the sp2 bisector; three neighbours, the remaining tetrahedral
    // direction.
    void Hydrogens(int heavy, int count, int reference = 0) {
        const CPoint3d c = Position(heavy);
        std::vector<CPoint3d> directions;
        for (const BondSpec& b : bonds) {
            if (b.a == heavy) directions.push_back(Unit(Position(b.b) - c));
            if (b.b == heavy) directions.push_back(Unit(Position(b.a) - c));
        }
        std::vector<CPoint3d> hs;
        if (directions.size() == 1) {
            const CPoint3d n = c + directions[0];
            CPoint3d ref = reference != 0 ? Position(reference) : c + directions[0].Cross({0.3, 0.5, 0.8}, true);
            for (int k = 0; k < count; ++k) hs.push_back(PlaceAtom(ref, n, c, kCH, kTetrahedral, 180.0 + 120.0 * k));
        } else if (directions.size() == 2) {
            const CPoint3d away = Unit(-(directions[0] + directions[1]));
            if (count == 1) {
                hs.push_back(c + away * kCH);
            } else {
                const CPoint3d normal = directions[0].Cross(directions[1], true);
                const double half = Radians(kTetrahedral / 2.0);
                hs.push_back(c + (away * std::cos(half) + normal * std::sin(half)) * kCH);
                hs.push_back(c + (away * std::cos(half) - normal * std::sin(half)) * kCH);
            }
        } else if (directions.size() == 3) {
            hs.push_back(c + Unit(-(directions[0] + directions[1] + directions[2])) * kCH);
        }
        for (const CPoint3d& h : hs) Bond(heavy, Atom(1, h));
    }

    ConformerStructure Make() const {
        ConformerStructure s;
        for (std::size_t i = 0; i < atoms.size(); ++i) s.AddAtom(static_cast<int>(i + 1), atoms[i].element, atoms[i].p);
        // Heavy-heavy bonds first, then the bonds to hydrogen.
        for (int pass = 0; pass < 2; ++pass) {
            for (const BondSpec& b : bonds) {
                const bool toHydrogen = atoms[static_cast<std::size_t>(b.b - 1)].element == 1 ||
                                        atoms[static_cast<std::size_t>(b.a - 1)].element == 1;
                if (toHydrogen == (pass == 1)) s.AddBond(b.a, b.b, b.order, b.aromatic);
            }
        }
        return s;
    }

private:
    struct AtomSpec {
        int element;
        CPoint3d p;
    };
    struct BondSpec {
        int a, b, order;
        bool aromatic;
    };
    std::vector<AtomSpec> atoms;
    std::vector<BondSpec> bonds;
};

// Carbons 1-6 of a planar aromatic hexagon in the xy plane, C1 on the x
// axis, with their ring bonds.
void BenzeneRing(Builder& b) {
    for (int k = 0; k < 6; ++k) {
        const double phi = Radians(60.0 * k);
        b.Atom(6, {kCCAromatic * std::cos(phi), kCCAromatic * std::sin(phi), 0.0});
    }
    for (int k = 1; k <= 6; ++k) b.Bond(k, k % 6 + 1, 1, true);
}

// One hydrogen on each aromatic carbon from first to last.
void AromaticHydrogens(Builder& b, int first, int last) {
    for (int c = first; c <= last; ++c) b.Hydrogens(c, 1);
}

// Cyclohexane chair: ring atoms alternate +-h about the mean plane at
// radius r, which gives C-C 1.53 and C-C-C 111 degrees.
CPoint3d ChairAtom(int k) {
    const double r = 1.456, h = 0.235;
    const double phi = Radians(60.0 * k);
    return {r * std::cos(phi), r * std::sin(phi), (k % 2 == 0) ? h : -h};
}

}  // namespace

CPoint3d PlaceAtom(const CPoint3d& a, const CPoint3d& b, const CPoint3d& c, double bond, double angle, double torsion) {
    const CPoint3d bc = Unit(c - b);
    const CPoint3d n = (b - a).Cross(bc, true);
    const CPoint3d m = n.Cross(bc, true);
    const double theta = Radians(angle), phi = Radians(torsion);
    const double x = -bond * std::cos(theta);
    const double y = bond * std::sin(theta) * std::cos(phi);
    const double z = bond * std::sin(theta) * std::sin(phi);
    return c + bc * x + m * y + n * z;
}

ConformerStructure Ethane() {
    ConformerStructure s = Alkane(2);
    s.AddTorsion(3, 1, 2, 6);
    return s;
}

ConformerStructure Butane(double dihedral) {
    Builder b;
    const int c1 = b.Atom(6, {0.0, 0.0, 0.0});
    const int c2 = b.Atom(6, {kCC, 0.0, 0.0});
    const int c3 = b.Atom(6, PlaceAtom({0.0, 1.0, 0.0}, b.Position(c1), b.Position(c2), kCC, 111.0, 180.0));
    const int c4 = b.Atom(6, PlaceAtom(b.Position(c1), b.Position(c2), b.Position(c3), kCC, 111.0, dihedral));
    b.Bond(c1, c2);
    b.Bond(c2, c3);
    b.Bond(c3, c4);
    b.Hydrogens(c1, 3, c3);
    b.Hydrogens(c2, 2);
    b.Hydrogens(c3, 2);
    b.Hydrogens(c4, 3, c2);
    ConformerStructure s = b.Make();
    s.AddTorsion(c1, c2, c3, c4);
    return s;
}

ConformerStructure Alkane(int carbons) {
    Builder b;
    std::vector<int> c;
    for (int i = 0; i < carbons; ++i) {
        CPoint3d p;
        if (i == 1) {
            p = {kCC, 0.0, 0.0};
        } else if (i == 2) {
            p = PlaceAtom({0.0, 1.0, 0.0}, b.Position(c[0]), b.Position(c[1]), kCC, 111.0, 180.0);
        } else if (i > 2) {
            p = PlaceAtom(b.Position(c[i - 3]), b.Position(c[i - 2]), b.Position(c[i - 1]), kCC, 111.0, 180.0);
        }
        c.push_back(b.Atom(6, p));
        if (i > 0) b.Bond(c[i - 1], c[i]);
    }
    for (int i = 0; i < carbons; ++i) {
        if (carbons == 1) {
            // Methane: a tetrahedron.
            const double t = kCH / std::sqrt(3.0);
            for (const CPoint3d& d :
                 {CPoint3d{t, t, t}, CPoint3d{t, -t, -t}, CPoint3d{-t, t, -t}, CPoint3d{-t, -t, t}}) {
                b.Bond(c[0], b.Atom(1, d));
            }
        } else if (i == 0 || i == carbons - 1) {
            // Each methyl is anti to the carbon two bonds away; in ethane
            // the second one is staggered against the first methyl's H3.
            int reference = 0;
            if (carbons > 2)
                reference = i == 0 ? c[2] : c[static_cast<std::size_t>(carbons - 3)];
            else if (i == 1)
                reference = 3;
            b.Hydrogens(c[static_cast<std::size_t>(i)], 3, reference);
        } else {
            b.Hydrogens(c[i], 2);
        }
    }
    ConformerStructure s = b.Make();
    for (int i = 1; i + 2 < carbons; ++i) s.AddTorsion(c[i - 1], c[i], c[i + 1], c[i + 2]);
    return s;
}

ConformerStructure Cyclohexane() {
    Builder b;
    for (int k = 0; k < 6; ++k) b.Atom(6, ChairAtom(k));
    for (int k = 1; k <= 6; ++k) b.Bond(k, k % 6 + 1);
    for (int k = 1; k <= 6; ++k) b.Hydrogens(k, 2);
    return b.Make();
}

ConformerStructure Benzene() {
    Builder b;
    BenzeneRing(b);
    AromaticHydrogens(b, 1, 6);
    return b.Make();
}

ConformerStructure Toluene() {
    Builder b;
    BenzeneRing(b);
    const int methyl = b.Atom(6, {kCCAromatic + 1.51, 0.0, 0.0});
    b.Bond(1, methyl);
    AromaticHydrogens(b, 2, 6);
    b.Hydrogens(methyl, 3, 2);
    ConformerStructure s = b.Make();
    s.AddTorsion(2, 1, methyl, 13);
    return s;
}

ConformerStructure Naphthalene() {
    // Two regular hexagons sharing the vertical edge C9-C10 at x = 0.
    Builder b;
    const double r = kCCAromatic;
    const double centre = r * std::cos(Radians(30.0));
    const auto vertex = [&](double cx, double degrees) {
        return CPoint3d{cx + r * std::cos(Radians(degrees)), r * std::sin(Radians(degrees)), 0.0};
    };
    // Left ring C1-C4, right ring C5-C8, fusion C9 (top) and C10 (bottom).
    for (double a : {90.0, 150.0, 210.0, 270.0}) b.Atom(6, vertex(-centre, a));
    for (double a : {270.0, 330.0, 30.0, 90.0}) b.Atom(6, vertex(centre, a));
    b.Atom(6, vertex(-centre, 30.0));
    b.Atom(6, vertex(-centre, 330.0));
    const int ringBonds[11][2] = {{9, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 10}, {10, 5},
                                  {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}};
    for (const auto& bond : ringBonds) b.Bond(bond[0], bond[1], 1, true);
    AromaticHydrogens(b, 1, 8);
    return b.Make();
}

ConformerStructure Decalin() {
    // Ring two is ring one inverted through the midpoint of the shared bond,
    // which makes both fusion bonds equatorial (trans).
    Builder b;
    CPoint3d ring[6];
    for (int k = 0; k < 6; ++k) ring[k] = ChairAtom(k);
    const CPoint3d mid = (ring[0] + ring[1]) * 0.5;
    for (int k = 0; k < 6; ++k) b.Atom(6, ring[k]);              // C1..C6
    for (int k = 2; k < 6; ++k) b.Atom(6, mid * 2.0 - ring[k]);  // C7..C10, images of C3..C6
    for (int k = 1; k <= 6; ++k) b.Bond(k, k % 6 + 1);
    // Image of C3 is bonded to the image of C2 (C1), image of C6 to C2.
    b.Bond(1, 7);
    b.Bond(7, 8);
    b.Bond(8, 9);
    b.Bond(9, 10);
    b.Bond(10, 2);
    b.Hydrogens(1, 1);
    b.Hydrogens(2, 1);
    for (int k = 3; k <= 10; ++k) b.Hydrogens(k, 2);
    return b.Make();
}

ConformerStructure Norbornane() {
    Builder b;
    b.Atom(6, {-1.125, 0.0, 0.0});     // C1 bridgehead
    b.Atom(6, {-0.78, 1.23, -0.86});   // C2
    b.Atom(6, {0.78, 1.23, -0.86});    // C3
    b.Atom(6, {1.125, 0.0, 0.0});      // C4 bridgehead
    b.Atom(6, {0.78, -1.23, -0.86});   // C5
    b.Atom(6, {-0.78, -1.23, -0.86});  // C6
    b.Atom(6, {0.0, 0.0, 1.052});      // C7
    const int bonds[8][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}, {1, 7}, {7, 4}};
    for (const auto& bond : bonds) b.Bond(bond[0], bond[1]);
    b.Hydrogens(1, 1);
    for (int k : {2, 3}) b.Hydrogens(k, 2);
    b.Hydrogens(4, 1);
    for (int k : {5, 6, 7}) b.Hydrogens(k, 2);
    return b.Make();
}

ConformerStructure Spiroheptane() {
    // Two squares through the spiro atom at the origin, in perpendicular
    // planes; side 1.55.
    Builder b;
    const double d = 1.55 / std::sqrt(2.0);
    b.Atom(6, {0.0, 0.0, 0.0});       // C1
    b.Atom(6, {d, 0.0, d});           // C2
    b.Atom(6, {0.0, 0.0, 2.0 * d});   // C3
    b.Atom(6, {-d, 0.0, d});          // C4
    b.Atom(6, {0.0, d, -d});          // C5
    b.Atom(6, {0.0, 0.0, -2.0 * d});  // C6
    b.Atom(6, {0.0, -d, -d});         // C7
    const int bonds[8][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {1, 5}, {5, 6}, {6, 7}, {7, 1}};
    for (const auto& bond : bonds) b.Bond(bond[0], bond[1]);
    for (int k = 2; k <= 7; ++k) b.Hydrogens(k, 2);
    return b.Make();
}

}  // namespace VelkorTest
