// Building a structure record by record, against a plain model that scans
// every record: the same records, the same lookups and the same error, word
// for word, for every addition (ids dense, sparse and negative).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CException.h"
#include "CRandom.h"
#include "ConformerStructure.h"

using Miravel::ConformerAtom;
using Miravel::ConformerBond;
using Miravel::ConformerStructure;
using Miravel::ConformerTorsion;

namespace {

// The checks of each addition, written as scans over the records.
struct PlainModel {
    std::vector<int> atoms;
    std::vector<ConformerBond> bonds;
    std::vector<ConformerTorsion> torsions;

    bool HasAtom(int id) const {
        for (int a : atoms)
            if (a == id) return true;
        return false;
    }
    bool Bonded(int a, int b) const {
        for (const ConformerBond& bond : bonds)
            if ((bond.Atom1() == a && bond.Atom2() == b) || (bond.Atom1() == b && bond.Atom2() == a)) return true;
        return false;
    }
    std::optional<std::string> AtomError(int id) const {
        if (HasAtom(id)) return "Atom id " + std::to_string(id) + " is already in use.";
        return std::nullopt;
    }
    std::optional<std::string> BondError(const ConformerBond& bond) const {
        const std::string id = std::to_string(bond.Id());
        if (!HasAtom(bond.Atom1()) || !HasAtom(bond.Atom2()))
            return "Bond " + id + " names an atom that is not in the structure.";
        if (bond.Atom1() == bond.Atom2()) return "Bond " + id + " joins an atom to itself.";
        for (const ConformerBond& b : bonds) {
            if (b.Id() == bond.Id()) return "Bond id " + id + " is already in use.";
            if ((b.Atom1() == bond.Atom1() && b.Atom2() == bond.Atom2()) ||
                (b.Atom1() == bond.Atom2() && b.Atom2() == bond.Atom1()))
                return "Atoms " + std::to_string(bond.Atom1()) + " and " + std::to_string(bond.Atom2()) +
                       " are already bonded.";
        }
        return std::nullopt;
    }
    std::optional<std::string> TorsionError(const ConformerTorsion& t) const {
        const std::string id = std::to_string(t.Id());
        for (int a : {t.Atom1(), t.Atom2(), t.Atom3(), t.Atom4()})
            if (!HasAtom(a))
                return "Torsion " + id + " names atom " + std::to_string(a) + ", which is not in the structure.";
        if (!Bonded(t.Atom2(), t.Atom3()))
            return "Torsion " + id + ": atoms " + std::to_string(t.Atom2()) + " and " + std::to_string(t.Atom3()) +
                   " are not bonded.";
        for (const ConformerTorsion& other : torsions)
            if (other.Id() == t.Id()) return "Torsion id " + id + " is already in use.";
        return std::nullopt;
    }
};

template <class Add>
void ExpectOutcome(const std::optional<std::string>& expected, Add add, const std::string& what) {
    try {
        add();
        EXPECT_FALSE(expected) << what << ": no error, expected \"" << *expected << "\"";
    } catch (const Properties::CException& error) {
        ASSERT_TRUE(expected) << what << ": unexpected \"" << error.Message() << "\"";
        EXPECT_EQ(error.Message(), *expected) << what;
    }
}

void ExpectSameLookups(const ConformerStructure& s, const PlainModel& model, int largestId) {
    ASSERT_EQ(s.Atoms().size(), model.atoms.size());
    ASSERT_EQ(s.Bonds().size(), model.bonds.size());
    ASSERT_EQ(s.Torsions().size(), model.torsions.size());
    for (int id = -3; id <= largestId + 2; ++id) {
        int atom = -1;
        for (std::size_t i = 0; i < model.atoms.size(); ++i)
            if (model.atoms[i] == id) atom = static_cast<int>(i);
        EXPECT_EQ(s.AtomIndex(id), atom) << "atom " << id;
        const ConformerBond* bond = nullptr;
        for (const ConformerBond& b : s.Bonds())
            if (b.Id() == id) bond = &b;
        EXPECT_EQ(s.GetBond(id), bond) << "bond " << id;
        const ConformerTorsion* torsion = nullptr;
        for (const ConformerTorsion& t : s.Torsions())
            if (t.Id() == id) torsion = &t;
        EXPECT_EQ(s.GetTorsion(id), torsion) << "torsion " << id;
    }
}

TEST(StructureBuilding, EveryAdditionAgreesWithAPlainScan) {
    Velkor::CRandom random;
    random.SetSeed(11);
    // Small id ranges make clashes frequent; the large range puts ids beyond
    // the dense table, the negative ones below it.
    const struct { int low, high; } ranges[] = {{1, 12}, {-4, 20}, {1, 400}, {1000, 1040}};
    for (const auto& range : ranges) {
        SCOPED_TRACE(range.high);
        const auto pick = [&] { return range.low + static_cast<int>(random.Next() * (range.high - range.low + 1)); };
        ConformerStructure s;
        PlainModel model;
        for (int step = 0; step < 600; ++step) {
            const double kind = random.Next();
            const std::string what = "step " + std::to_string(step);
            if (kind < 0.3) {
                const int id = pick();
                const auto expected = model.AtomError(id);
                ExpectOutcome(
                    expected, [&] { s.AddAtom(id, 6, {}); }, what);
                if (!expected) model.atoms.push_back(id);
            } else if (kind < 0.8) {
                const ConformerBond bond(kind < 0.6 ? s.GetNextId() : pick(), pick(), pick());
                const auto expected = model.BondError(bond);
                ExpectOutcome(
                    expected, [&] { s.AddBond(bond); }, what);
                if (!expected) model.bonds.push_back(bond);
            } else {
                const ConformerTorsion torsion(kind < 0.9 ? s.GetNextId() : pick(), pick(), pick(), pick(), pick());
                const auto expected = model.TorsionError(torsion);
                ExpectOutcome(
                    expected, [&] { s.AddTorsion(torsion); }, what);
                if (!expected) model.torsions.push_back(torsion);
            }
        }
        ExpectSameLookups(s, model, range.high + 2000);
        // Copies and the rebuilt index of CopyAtoms look up the same.
        ExpectSameLookups(ConformerStructure(s), model, range.high + 2000);
        ConformerStructure atomsOnly;
        atomsOnly.CopyAtoms(s);
        PlainModel atomModel;
        atomModel.atoms = model.atoms;
        ExpectSameLookups(atomsOnly, atomModel, range.high + 2000);
        if (model.atoms.size() >= 2) {
            const ConformerBond bond(atomsOnly.GetNextId(), model.atoms[0], model.atoms[1]);
            EXPECT_NO_THROW(atomsOnly.AddBond(bond));
        }
    }
}

TEST(StructureBuilding, AnEarlierBondDecidesBetweenAReusedIdAndABondedPair) {
    ConformerStructure s;
    for (int id = 1; id <= 4; ++id) s.AddAtom(id, 6, {});
    s.AddBond(ConformerBond(10, 1, 2));
    s.AddBond(ConformerBond(11, 3, 4));
    const struct {
        ConformerBond bond;
        const char* message;
    } cases[] = {
        {ConformerBond(11, 2, 1), "Atoms 2 and 1 are already bonded."},
        {ConformerBond(10, 4, 3), "Bond id 10 is already in use."},
        {ConformerBond(10, 1, 2), "Bond id 10 is already in use."},
    };
    for (const auto& c : cases) {
        try {
            s.AddBond(c.bond);
            ADD_FAILURE() << c.message;
        } catch (const Properties::CException& error) {
            EXPECT_EQ(error.Message(), c.message);
        }
    }
    // A torsion about a bond whose atoms were given the other way round.
    EXPECT_NO_THROW(s.AddTorsion(ConformerTorsion(20, 3, 2, 1, 4)));
    s.DeleteTorsions();
    EXPECT_EQ(s.GetTorsion(20), nullptr);
    EXPECT_NO_THROW(s.AddTorsion(ConformerTorsion(20, 3, 2, 1, 4)));
    s.Clear();
    EXPECT_EQ(s.GetBond(10), nullptr);
    EXPECT_EQ(s.AtomIndex(1), -1);
}

}  // namespace
