// The screened search against a brute force: every grid combination of a
// small molecule set by the test itself, with every atom pair tested as the
// screening defines it, must give exactly the reported combinations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <set>
#include <vector>

#include "CScreenAtomPair.h"
#include "RecordingClient.h"
#include "SystematicFixtures.h"
#include "ZMatrix.h"

using Miravel::ConformerStructure;
using Velkor::CScreenAtomPair;
using Velkor::CSearchSystematic;
using VelkorTest::ClientCall;
using VelkorTest::SystematicProbe;

namespace {

using Combination = std::array<int, 4>;

// The search gets these three factors as properties and BruteForce::AddPair uses them for its
// thresholds. Both sides have to read the same constants, or the two sets of combinations would
// differ for reasons that have nothing to do with the screening.
constexpr double vdwScale = 0.6;
constexpr double vicinalScale = 0.85;
constexpr double hbondScale = 0.4;

// 4-Fluorobutan-1-ol: C1..C4 (ids 1-4), O 5, hydroxyl H 6, the hydrogens
// on C1, C2 and C3 (7-12), F 13 on C4 and its two hydrogens. Torsions
// H-O-C1-C2, O-C1-C2-C3, C1-C2-C3-C4 and C2-C3-C4-F. The hydroxyl hydrogen
// and the fluorine make an acceptor/polar-hydrogen pair.
struct Fluorobutanol {
    VelkorTest::ZMatrix m;
    std::array<std::array<int, 4>, 4> torsions{};

    Fluorobutanol() {
        // Atoms get their ids in the order they are added, starting from 1. The torsion table
        // below and the fragment labels in BruteForce rely on that order, so a new atom belongs at
        // the end.
        m.First(6);
        m.Add(6, 1, 1.53);
        m.Add(6, 2, 1.53, 1, 111.0);
        m.Add(6, 3, 1.53, 2, 111.0, 1, 180.0);
        m.Add(8, 1, 1.43, 2, 109.5, 3, 180.0);
        m.Add(1, 5, 0.96, 1, 109.5, 2, 180.0);
        for (double side : {120.0, -120.0}) m.Add(1, 1, 1.09, 2, 109.5, 5, side);
        for (double side : {120.0, -120.0}) m.Add(1, 2, 1.09, 3, 109.5, 1, side);
        for (double side : {120.0, -120.0}) m.Add(1, 3, 1.09, 4, 109.5, 2, side);
        m.Add(9, 4, 1.35, 3, 109.5, 2, 180.0);
        for (double side : {60.0, -60.0}) m.Add(1, 4, 1.09, 3, 109.5, 2, side);
        torsions = {{{6, 5, 1, 2}, {5, 1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 13}}};
        // A full turn in steps of 30 degrees gives 12 grid values per torsion, hence 12^4 = 20736
        // combinations over the four torsions.
        for (const auto& t : torsions) m.Torsion(t[0], t[1], t[2], t[3], 0.0, 360.0, 30.0);
    }
};

// The screening's pair tests, written out from the molecule's topology.
class BruteForce {
public:
    explicit BruteForce(const Fluorobutanol& molecule) : torsions(molecule.torsions) {
        reference = molecule.m.Structure();
        // The access object is bound to the address of the member, so the reference structure has
        // to be filled before this line. AddPair takes its atoms from here, so this also has to
        // come before the first pair.
        access.Initialize(&reference);
        const int n = static_cast<int>(reference.Atoms().size());
        // One extra slot lets atom ids index the vector directly; slot 0 stays unused because ids
        // start at 1.
        fragment.resize(static_cast<std::size_t>(n + 1));
        std::iota(fragment.begin(), fragment.end(), 0);
        // Fragments: atoms joined by bonds that carry no torsion.
        for (bool changed = true; changed;) {
            // Every atom starts with its own id as label, and each pass pulls both ends of a bond
            // down to the smaller label. Labels only ever fall, so the passes come to an end, and
            // a fragment finally carries its lowest atom id. Here the labels are 5 for O and its
            // hydrogen, and 1, 2, 3 and 4 for the carbons with their substituents.
            changed = false;
            for (const Miravel::ConformerBond& bond : reference.Bonds()) {
                if (IsLinkBond(bond.Atom1(), bond.Atom2())) continue;
                const int low = std::min(fragment[Index(bond.Atom1())], fragment[Index(bond.Atom2())]);
                for (int atom : {bond.Atom1(), bond.Atom2()}) {
                    if (fragment[Index(atom)] != low) {
                        fragment[Index(atom)] = low;
                        changed = true;
                    }
                }
            }
        }
        // Pairs between fragments that no single link joins.
        for (int x = 1; x <= n; ++x) {
            for (int y = x + 1; y <= n; ++y) {
                // Fragments joined by a link are left to the loop below, which has to tell vicinal
                // pairs from contact pairs. For example, hydroxyl H 6 (fragment 5) and F 13
                // (fragment 4) are paired here, while H 6 and C 2 are too far apart in the chain
                // of links to be vicinal only if no link joins their fragments, which holds as
                // well.
                if (fragment[Index(x)] != fragment[Index(y)] && !Adjacent(x, y)) AddPair(x, y, false);
            }
        }
        // Per link: vicinal pairs across the bond, contact pairs between its two fragments.
        for (const auto& t : torsions) {
            // Each list leaves out the other end of the bond. For torsion 6-5-1-2 the lists are
            // {6} and {2, 7, 8}, which makes three vicinal pairs.
            const std::vector<int> nb = Neighbours(t[1], t[2]);
            const std::vector<int> nc = Neighbours(t[2], t[1]);
            for (int x : nb) {
                for (int y : nc) AddPair(x, y, true);
            }
            for (int x = 1; x <= n; ++x) {
                for (int y = 1; y <= n; ++y) {
                    if (fragment[Index(x)] != fragment[Index(t[2])] || fragment[Index(y)] != fragment[Index(t[1])])
                        continue;
                    // Atoms on the axis keep their distance to both fragments whatever the angle,
                    // so testing them would tell nothing about the rotation.
                    if (x == t[1] || x == t[2] || y == t[1] || y == t[2]) continue;
                    const bool nearX = Contains(nb, x) || Contains(nc, x);
                    const bool nearY = Contains(nb, y) || Contains(nc, y);
                    // If both atoms are bonded to an end of the link, the pair is already in the
                    // list with the vicinal factor. Adding it again with the contact factor would
                    // apply a second, different threshold.
                    if (!(nearX && nearY)) AddPair(x, y, false);
                }
            }
        }
    }

    // Accepted combinations over the given grids; `uncertain` collects those
    // with a pair within rounding of its threshold.
    std::set<Combination> Accepted(const std::array<std::vector<double>, 4>& grids, std::set<Combination>& uncertain) {
        std::set<Combination> accepted;
        const VelkorTest::TorsionSetter setter(reference);
        Combination c{};
        for (c[0] = 0; c[0] < Size(grids[0]); ++c[0])
            for (c[1] = 0; c[1] < Size(grids[1]); ++c[1])
                for (c[2] = 0; c[2] < Size(grids[2]); ++c[2])
                    for (c[3] = 0; c[3] < Size(grids[3]); ++c[3]) {
                        // Each combination starts from a fresh copy of the reference, so rounding
                        // from earlier rotations cannot pile up and no combination depends on the
                        // one before.
                        ConformerStructure s(reference);
                        for (std::size_t k = 0; k < 4; ++k) {
                            const auto& t = torsions[k];
                            setter.Set(s, t[0], t[1], t[2], t[3], grids[k][static_cast<std::size_t>(c[k])]);
                        }
                        bool allowed = true;
                        for (const Test& test : tests) {
                            const double d2 = s.GetAtom(test.x)->Coord().Distance2(s.GetAtom(test.y)->Coord());
                            // The margin grows with the threshold: for a squared threshold of 4 it
                            // is 5e-9. The loop goes on after a collision, so that every pair gets
                            // the chance to mark its combination as uncertain.
                            if (std::fabs(d2 - test.threshold2) < 1e-9 * (1.0 + test.threshold2)) uncertain.insert(c);
                            // Only a distance strictly below the threshold collides; an exact hit
                            // is allowed.
                            if (d2 < test.threshold2) allowed = false;
                        }
                        if (allowed) accepted.insert(c);
                    }
        return accepted;
    }
    std::size_t PairCount() const { return tests.size(); }

private:
    struct Test {
        int x, y;
        double threshold2;
    };
    static std::size_t Index(int id) { return static_cast<std::size_t>(id); }
    static int Size(const std::vector<double>& v) { return static_cast<int>(v.size()); }
    static bool Contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }
    bool IsLinkBond(int a, int b) const {
        for (const auto& t : torsions) {
            if ((t[1] == a && t[2] == b) || (t[1] == b && t[2] == a)) return true;
        }
        return false;
    }
    bool Adjacent(int x, int y) const {
        for (const auto& t : torsions) {
            const int f1 = fragment[Index(t[1])], f2 = fragment[Index(t[2])];
            const int fx = fragment[Index(x)], fy = fragment[Index(y)];
            if ((fx == f1 && fy == f2) || (fx == f2 && fy == f1)) return true;
        }
        return false;
    }
    std::vector<int> Neighbours(int atom, int across) const {
        std::vector<int> out;
        for (const Miravel::ConformerBond& bond : reference.Bonds()) {
            // Zero stands for a bond that does not touch the atom, which works because no atom has
            // id 0.
            const int other = bond.Atom1() == atom ? bond.Atom2() : bond.Atom2() == atom ? bond.Atom1() : 0;
            if (other != 0 && other != across) out.push_back(other);
        }
        return out;
    }
    void AddPair(int x, int y, bool vicinal) {
        CScreenAtomPair pair(access.GetAtom(x), access.GetAtom(y));
        if (vicinal) {
            // Vicinal pairs take only their own factor. Contact pairs are given the hydrogen bond
            // factor too, since the threshold may depend on whether the two atoms can form such a
            // bond.
            pair.SetThreshold(vicinalScale);
        } else {
            pair.SetThreshold(vdwScale, hbondScale);
        }
        // Only ids and the squared threshold are kept, so the same test can be applied to any copy
        // of the molecule, and distances can be compared without taking roots.
        tests.push_back({x, y, pair.ThresholdSquared()});
    }

    std::array<std::array<int, 4>, 4> torsions;
    ConformerStructure reference;
    Miravel::ConformerAccess access;
    std::vector<int> fragment;
    std::vector<Test> tests;
};

TEST(SystematicCrossCheck, ScreenedSearchReportsWhatTheBruteForceAccepts) {
    const Fluorobutanol molecule;
    SystematicProbe search;
    VelkorTest::RecordingClient client;
    search.SetClient(&client);
    search.GetProperties()->SetDouble(CSearchSystematic::PropScaleVdw, vdwScale);
    search.GetProperties()->SetDouble(CSearchSystematic::PropScaleVicinal, vicinalScale);
    search.GetProperties()->SetDouble(CSearchSystematic::PropScaleHBond, hbondScale);
    search.SetReferenceStructure(molecule.m.Structure());
    std::array<std::vector<double>, 4> grids;
    // The grids are read before Search, while they still hold all values; the brute force has to
    // start from the unpruned grids to notice a value that was pruned wrongly. Index k has to mean
    // the same torsion here as in the molecule's table.
    for (std::size_t k = 0; k < 4; ++k) grids[k] = search.Grid(search.Access().Torsions()[k].torsion->Id());
    search.Search();

    std::vector<Combination> reported;
    for (const auto& p : client.ConformerPositions()) {
        Combination c{};
        auto at = [&](int id) { return p[static_cast<std::size_t>(id - 1)]; };
        for (std::size_t k = 0; k < 4; ++k) {
            const auto& t = molecule.torsions[k];
            const double angle = Miravel::Torsion(at(t[0]), at(t[1]), at(t[2]), at(t[3]));
            // A conformer arrives as bare positions, so its combination is recovered by measuring
            // the four angles and taking the nearest grid value. With steps of 30 degrees,
            // rounding cannot lead to the wrong neighbour.
            c[k] = VelkorTest::NearestIndex(grids[k], angle);
        }
        reported.push_back(c);
    }

    BruteForce brute(molecule);
    std::set<Combination> uncertain;
    const std::set<Combination> accepted = brute.Accepted(grids, uncertain);
    // A pair this close to its threshold could fall on either side through rounding alone, and a
    // mismatch would then prove nothing.
    ASSERT_TRUE(uncertain.empty());
    EXPECT_EQ(std::set<Combination>(reported.begin(), reported.end()), accepted);
    // The set comparison above hides repeats; equal sizes show that no combination was reported
    // twice.
    EXPECT_EQ(reported.size(), accepted.size());
    // Both parts of the screen must matter here: the pruning removes grid
    // values, and the level lists reject some of what remains.
    EXPECT_GT(accepted.size(), 100u);
    // The estimate is the product of the pruned grid sizes, so a value below the full 12^4 means
    // that some grid lost values.
    EXPECT_LT(static_cast<double>(search.estimatedConformers), 20736.0);
    EXPECT_LT(accepted.size(), static_cast<std::size_t>(search.estimatedConformers));
}

}  // namespace
