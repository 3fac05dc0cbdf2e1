// The shared test molecules are what every other test builds on: check that
// their geometry is chemically sound and that PlaceAtom means what it says.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>

#include "Molecules.h"
#include <velkor/AngleUtilities.h>

using Miravel::ConformerStructure;
using Miravel::CPoint3d;

namespace {

// One test molecule with its expected counts. The builder is a std::function so that plain
// functions and lambdas fit the same field.
struct MoleculeCase {
    const char* name;
    std::function<ConformerStructure()> build;
    std::size_t atoms;
    std::size_t bonds;
    std::size_t torsions;
};

// Butane and Alkane take an argument and are wrapped in lambdas. The counts can be checked by
// hand: hexadecane has 16 + 34 = 50 atoms, 49 bonds as it has no ring, and 16 - 3 = 13 torsions.
// Each independent ring adds one bond, so naphthalene has 18 atoms and 18 - 1 + 2 = 19 bonds.
const MoleculeCase kMolecules[] = {
    {"ethane", VelkorTest::Ethane, 8, 7, 1},
    {"butane", [] { return VelkorTest::Butane(); }, 14, 13, 1},
    {"gauche butane", [] { return VelkorTest::Butane(60.0); }, 14, 13, 1},
    {"methane", [] { return VelkorTest::Alkane(1); }, 5, 4, 0},
    {"hexadecane", [] { return VelkorTest::Alkane(16); }, 50, 49, 13},
    {"cyclohexane", VelkorTest::Cyclohexane, 18, 18, 0},
    {"benzene", VelkorTest::Benzene, 12, 12, 0},
    {"toluene", VelkorTest::Toluene, 15, 15, 1},
    {"naphthalene", VelkorTest::Naphthalene, 18, 19, 0},
    {"decalin", VelkorTest::Decalin, 28, 29, 0},
    {"norbornane", VelkorTest::Norbornane, 19, 20, 0},
    {"spiroheptane", VelkorTest::Spiroheptane, 19, 20, 0},
};

TEST(Molecules, CountsBondLengthsAndContactsAreRealistic) {
    for (const MoleculeCase& m : kMolecules) {
        SCOPED_TRACE(m.name);
        const ConformerStructure s = m.build();
        EXPECT_EQ(s.Atoms().size(), m.atoms);
        EXPECT_EQ(s.Bonds().size(), m.bonds);
        EXPECT_EQ(s.Torsions().size(), m.torsions);

        std::set<std::pair<int, int>> bonded;
        for (const auto& b : s.Bonds()) {
            const CPoint3d& p = s.GetAtom(b.Atom1())->Coord();
            const CPoint3d& q = s.GetAtom(b.Atom2())->Coord();
            const bool toH = s.GetAtom(b.Atom1())->AtomicNumber() == 1 || s.GetAtom(b.Atom2())->AtomicNumber() == 1;
            const double d = p.Distance(q);
            if (toH) {
                EXPECT_NEAR(d, 1.09, 0.01) << b.Atom1() << "-" << b.Atom2();
            } else {
                // The range is wide enough for aromatic bonds near 1.40 as well as single bonds
                // near 1.54.
                EXPECT_GT(d, 1.37) << b.Atom1() << "-" << b.Atom2();
                EXPECT_LT(d, 1.58) << b.Atom1() << "-" << b.Atom2();
            }
            // Both directions are stored because the pair loop below looks atoms up in list order,
            // which need not be the order in which the bond names them.
            bonded.insert({b.Atom1(), b.Atom2()});
            bonded.insert({b.Atom2(), b.Atom1()});
        }
        // Atoms that are not bonded keep at least the distance of two atoms
        // bonded to a common neighbour.
        for (std::size_t i = 0; i < s.Atoms().size(); ++i) {
            for (std::size_t j = i + 1; j < s.Atoms().size(); ++j) {
                const auto& a = s.Atoms()[i];
                const auto& b = s.Atoms()[j];
                if (bonded.count({a.Id(), b.Id()})) continue;
                // The closest such pair is two hydrogens on one carbon: at 1.09 and a tetrahedral
                // angle they are about 1.78 apart, just above the limit.
                EXPECT_GT(a.Coord().Distance(b.Coord()), 1.7) << a.Id() << " " << b.Id();
            }
        }
    }
}

TEST(Molecules, PlaceAtomGivesTheAskedInternalCoordinates) {
    // The three reference points must not lie on one line, or the torsion about b-c would be
    // undefined.
    const CPoint3d a{0.3, 1.2, -0.4}, b{0.0, 0.0, 0.0}, c{1.5, 0.1, 0.2};
    for (double torsion : {-179.0, -60.0, 0.0, 45.0, 180.0}) {
        const CPoint3d d = VelkorTest::PlaceAtom(a, b, c, 1.2, 110.0, torsion);
        EXPECT_NEAR(d.Distance(c), 1.2, 1e-12);
        // Both vectors start at c, so the arc cosine gives the angle b-c-d itself and not its
        // supplement.
        const CPoint3d u = b - c, v = d - c;
        EXPECT_NEAR(std::acos(u.Dot(v) / (u.Length() * v.Length())) * 180.0 / 3.14159265358979323846, 110.0, 1e-9);
        // The difference is normalised before it is compared, since 180 and -180 are the same
        // torsion but differ by 360 as plain numbers.
        EXPECT_NEAR(Miravel::NormalizeAngle(Miravel::Torsion(a, b, c, d) - torsion), 0.0, 1e-9);
    }
}

TEST(Molecules, ButaneCarriesTheAskedDihedral) {
    for (double dihedral : {180.0, 60.0, -60.0}) {
        ConformerStructure s = VelkorTest::Butane(dihedral);
        // The angles have to be calculated from the coordinates before CurrentTorsion is read
        // below.
        s.CalculateTorsionAngles();
        EXPECT_NEAR(Miravel::NormalizeAngle(s.Torsions()[0].CurrentTorsion() - dihedral), 0.0, 1e-9);
    }
}

}  // namespace
