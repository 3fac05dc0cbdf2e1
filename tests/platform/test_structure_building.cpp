// Building a structure record by record, against a plain model that scans
// every record: the same records, the same lookups and the same error, word
// for word, for every addition (ids dense, sparse and negative).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <velkor/CException.h>
#include <velkor/CRandom.h>
#include <velkor/ConformerStructure.h>

using Miravel::ConformerAtom;
using Miravel::ConformerBond;
using Miravel::ConformerStructure;
using Miravel::ConformerTorsion;

namespace {

// The checks of each addition, written as scans over the records.
struct PlainModel {
    // Holds ids only. An id's position here is the index AtomIndex must return, so entries stay in
    // the order they were added.
    std::vector<int> atoms;
    std::vector<ConformerBond> bonds;
    std::vector<ConformerTorsion> torsions;

    bool HasAtom(int id) const {
        for (int a : atoms)
            if (a == id) return true;
        return false;
    }
    // Matches the pair in either order, since a bond given as 2-1 is the same bond as 1-2.
    bool Bonded(int a, int b) const {
        for (const ConformerBond& bond : bonds)
            if ((bond.Atom1() == a && bond.Atom2() == b) || (bond.Atom1() == b && bond.Atom2() == a)) return true;
        return false;
    }
    std::optional<std::string> AtomError(int id) const {
        if (HasAtom(id)) return "Atom id " + std::to_string(id) + " is already in use.";
        return std::nullopt;
    }
    // The order of the checks decides which message wins. Missing atoms come first, so a bond from
    // an absent atom to itself is reported as naming an atom that is not in the structure, not as
    // a self-bond.
    std::optional<std::string> BondError(const ConformerBond& bond) const {
        const std::string id = std::to_string(bond.Id());
        if (!HasAtom(bond.Atom1()) || !HasAtom(bond.Atom2()))
            return "Bond " + id + " names an atom that is not in the structure.";
        if (bond.Atom1() == bond.Atom2()) return "Bond " + id + " joins an atom to itself.";
        // Both clashes are tested on each record before moving to the next, so the earliest
        // clashing bond picks the message. Two separate loops would let a reused id win over a
        // bonded pair found earlier.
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
        // Checked in the order the torsion gives them, because the message names the first atom
        // that is missing.
        for (int a : {t.Atom1(), t.Atom2(), t.Atom3(), t.Atom4()})
            if (!HasAtom(a))
                return "Torsion " + id + " names atom " + std::to_string(a) + ", which is not in the structure.";
        // Only the two middle atoms have to be bonded. The outer ones need only exist, and a
        // reused torsion id is looked for last.
        if (!Bonded(t.Atom2(), t.Atom3()))
            return "Torsion " + id + ": atoms " + std::to_string(t.Atom2()) + " and " + std::to_string(t.Atom3()) +
                   " are not bonded.";
        for (const ConformerTorsion& other : torsions)
            if (other.Id() == t.Id()) return "Torsion id " + id + " is already in use.";
        return std::nullopt;
    }
};

// Runs one addition and compares its result with the model's prediction, where an empty `expected`
// means the addition must succeed. Only CException is caught; anything else leaves the helper and
// fails the test.
template <class Add>
void ExpectOutcome(const std::optional<std::string>& expected, Add add, const std::string& what) {
    try {
        add();
        // Reached only when nothing was thrown. The text after << is evaluated only on failure,
        // that is when `expected` holds a value, so dereferencing it there is valid.
        EXPECT_FALSE(expected) << what << ": no error, expected \"" << *expected << "\"";
    } catch (const Properties::CException& error) {
        // ASSERT returns from this helper at once, which keeps the next line from dereferencing an
        // empty `expected`. The calling test goes on.
        ASSERT_TRUE(expected) << what << ": unexpected \"" << error.Message() << "\"";
        EXPECT_EQ(error.Message(), *expected) << what;
    }
}

// Looks up ids from -3 to two past `largestId`, so absent ids are probed as well as used ones. The
// size checks come first because a lookup by id would not reveal surplus records.
void ExpectSameLookups(const ConformerStructure& s, const PlainModel& model, int largestId) {
    ASSERT_EQ(s.Atoms().size(), model.atoms.size());
    ASSERT_EQ(s.Bonds().size(), model.bonds.size());
    ASSERT_EQ(s.Torsions().size(), model.torsions.size());
    for (int id = -3; id <= largestId + 2; ++id) {
        // -1 is the answer expected for an id that no atom has.
        int atom = -1;
        for (std::size_t i = 0; i < model.atoms.size(); ++i)
            if (model.atoms[i] == id) atom = static_cast<int>(i);
        EXPECT_EQ(s.AtomIndex(id), atom) << "atom " << id;
        // Compares addresses, not contents: GetBond must point into the vector of `s` itself. For
        // a copied structure this also shows that its index does not lead back to the source.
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
    // A fixed seed repeats the same draws on each run, so a failing step number can be reproduced.
    random.SetSeed(11);
    // Small id ranges make clashes frequent; the large range puts ids beyond
    // the dense table, the negative ones below it.
    const struct { int low, high; } ranges[] = {{1, 12}, {-4, 20}, {1, 400}, {1000, 1040}};
    for (const auto& range : ranges) {
        SCOPED_TRACE(range.high);
        // Draws from low to high inclusive, given Next() in [0, 1). For {-4, 20} there are 25
        // values, and a draw of 0.5 gives -4 + 12 = 8.
        const auto pick = [&] { return range.low + static_cast<int>(random.Next() * (range.high - range.low + 1)); };
        ConformerStructure s;
        PlainModel model;
        for (int step = 0; step < 600; ++step) {
            // Splits the steps into about 30% atoms, 50% bonds and 20% torsions. Bonds below 0.6
            // and torsions below 0.9 take an unused id from GetNextId so that enough of them
            // succeed; the others draw an id that may clash.
            const double kind = random.Next();
            const std::string what = "step " + std::to_string(step);
            if (kind < 0.3) {
                const int id = pick();
                // The prediction has to be made before the addition, and the model takes the
                // record only if none was refused. Otherwise the two sides would drift apart and
                // later steps would compare different structures.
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
        // The extra 2000 ids leave room for records numbered by GetNextId, which can lie past
        // range.high; 600 steps add at most 600 records.
        ExpectSameLookups(s, model, range.high + 2000);
        // Copies and the rebuilt index of CopyAtoms look up the same.
        ExpectSameLookups(ConformerStructure(s), model, range.high + 2000);
        ConformerStructure atomsOnly;
        atomsOnly.CopyAtoms(s);
        // Bonds and torsions stay empty in this model, so the comparison also demands that
        // CopyAtoms brought none along.
        PlainModel atomModel;
        atomModel.atoms = model.atoms;
        ExpectSameLookups(atomsOnly, atomModel, range.high + 2000);
        if (model.atoms.size() >= 2) {
            // These two atoms may well be bonded in `s`. The addition must still succeed, which
            // shows that no trace of the old bonds is left.
            const ConformerBond bond(atomsOnly.GetNextId(), model.atoms[0], model.atoms[1]);
            EXPECT_NO_THROW(atomsOnly.AddBond(bond));
        }
    }
}

// The error that adding the records one by one gives, or none; `s` ends up
// as that leaves it.
std::optional<std::string> AddEach(ConformerStructure& s, const std::vector<ConformerAtom>& atoms,
                                   const std::vector<ConformerBond>& bonds,
                                   const std::vector<ConformerTorsion>& torsions) {
    // Atoms go first, then bonds, then torsions, since each kind is checked against the one
    // before. The first error ends the work and keeps what was already added.
    try {
        for (const ConformerAtom& atom : atoms) s.AddAtom(atom);
        for (const ConformerBond& bond : bonds) s.AddBond(bond);
        for (const ConformerTorsion& torsion : torsions) s.AddTorsion(torsion);
    } catch (const Properties::CException& error) {
        return error.Message();
    }
    return std::nullopt;
}

// Lists the ids in stored order, so comparing two results checks the order and number of records
// as well as the ids.
std::vector<int> Ids(const ConformerStructure& s) {
    std::vector<int> ids;
    for (const ConformerAtom& atom : s.Atoms()) ids.push_back(atom.Id());
    for (const ConformerBond& bond : s.Bonds()) ids.push_back(bond.Id());
    for (const ConformerTorsion& torsion : s.Torsions()) ids.push_back(torsion.Id());
    return ids;
}

TEST(StructureBuilding, RecordsIndexedAtOnceAgreeWithAddingThemOneByOne) {
    Velkor::CRandom random;
    random.SetSeed(5);
    // Sound lists (ids 1..n, bonds along a chain) and lists with a fault of
    // each kind somewhere: a reused atom or bond id, a bond to a missing atom
    // or to itself, a pair bonded twice, a torsion about no bond. Some trials
    // number the atoms far apart, with gaps, or from below zero.
    ConformerStructure bulk;  // reused, as a host would reuse it
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        const int atomCount = 2 + static_cast<int>(random.Next() * 30);
        // Numberings repeat every 7 trials and faults every 2, so each numbering meets both sound
        // and faulty lists.
        const int numbering = trial % 7;
        // Maps the chain position k, counted from 1, to an id: 500, 1500, 2500 in case 3; 3, 6, 9
        // in case 5; -9, -8, -7 in case 6.
        const auto atomId = [&](int k) {
            switch (numbering) {
                case 3:
                    return 1000 * k - 500;
                case 5:
                    return 3 * k;
                case 6:
                    return k - 10;
                default:
                    return k;
            }
        };
        std::vector<ConformerAtom> atoms;
        for (int k = 1; k <= atomCount; ++k) atoms.emplace_back(atomId(k), 6, Miravel::CPoint3d(k, 0, 0));
        std::vector<ConformerBond> bonds;
        // Bonds and torsions share one counter that starts above the last atom id, so an id is
        // reused only where a fault below does it on purpose.
        int nextId = atomId(atomCount) + 1;
        for (int k = 1; k < atomCount; ++k) bonds.emplace_back(nextId++, atomId(k), atomId(k + 1), 1 + k % 3);
        std::vector<ConformerTorsion> torsions;
        if (atomCount >= 4) torsions.emplace_back(nextId++, atomId(1), atomId(2), atomId(3), atomId(4));
        const auto any = [&](int count) { return static_cast<std::size_t>(random.Next() * count); };
        const int faults = trial % 2 == 0 ? 0 : 1 + static_cast<int>(random.Next() * 2);
        for (int f = 0; f < faults; ++f) {
            // Taken afresh in each round because case 4 may reallocate `bonds`, which would leave
            // an older reference dangling.
            ConformerBond& bond = bonds[any(static_cast<int>(bonds.size()))];
            switch (static_cast<int>(random.Next() * 6)) {
                case 0:
                    atoms.insert(atoms.begin() + static_cast<long>(any(atomCount)), atoms[any(atomCount)]);
                    break;
                case 1:
                    // May pick the bond itself and so cause no clash. The expected outcome is
                    // therefore taken from AddEach, not from the fault chosen.
                    bond = ConformerBond(bonds[any(static_cast<int>(bonds.size()))].Id(), bond.Atom1(), bond.Atom2());
                    break;
                case 2:
                    bond = ConformerBond(bond.Id(), bond.Atom1(), atomId(atomCount + 5));
                    break;
                case 3:
                    bond = ConformerBond(bond.Id(), bond.Atom2(), bond.Atom2());
                    break;
                case 4:
                    // Has a fresh id and swapped ends, so only the check for an already bonded
                    // pair can refuse it.
                    bonds.emplace_back(nextId++, bond.Atom2(), bond.Atom1());
                    break;
                default:
                    // The middle atoms are the two ends of the chain, which the chain bonds join
                    // only when it has two atoms.
                    torsions.emplace_back(nextId++, atomId(1), atomId(1), atomId(atomCount), atomId(2));
                    break;
            }
        }
        ConformerStructure oneByOne;
        const auto expected = AddEach(oneByOne, atoms, bonds, torsions);
        bulk.Clear();
        // Assigning the vectors directly bypasses the checks of the Add methods, so IndexRecords
        // has to find the faults itself.
        bulk.Atoms() = atoms;
        bulk.Bonds() = bonds;
        bulk.Torsions() = torsions;
        ExpectOutcome(
            expected, [&] { bulk.IndexRecords(); }, "bulk");
        // After a fault, `bulk` must hold just the records accepted before it, although the whole
        // lists were assigned. The next id must likewise ignore the dropped records.
        EXPECT_EQ(Ids(bulk), Ids(oneByOne));
        EXPECT_EQ(bulk.GetNextId(), oneByOne.GetNextId());
        PlainModel model;
        for (const ConformerAtom& atom : oneByOne.Atoms()) model.atoms.push_back(atom.Id());
        model.bonds = oneByOne.Bonds();
        model.torsions = oneByOne.Torsions();
        ExpectSameLookups(bulk, model, nextId + 10);
        // Bonds found through each atom's list: a pair bonded again is
        // refused, a fresh pair taken.
        for (const ConformerBond& bond : oneByOne.Bonds()) {
            // A fresh copy for each bond keeps `bulk` as it was. The ends are passed swapped, and
            // the message names them in the order given.
            ConformerStructure copy(bulk);
            ExpectOutcome(
                "Atoms " + std::to_string(bond.Atom2()) + " and " + std::to_string(bond.Atom1()) +
                    " are already bonded.",
                [&] { copy.AddBond(ConformerBond(copy.GetNextId(), bond.Atom2(), bond.Atom1())); }, "again");
        }
    }
}

TEST(StructureBuilding, AnEarlierBondDecidesBetweenAReusedIdAndABondedPair) {
    ConformerStructure s;
    for (int id = 1; id <= 4; ++id) s.AddAtom(id, 6, {});
    s.AddBond(ConformerBond(10, 1, 2));
    s.AddBond(ConformerBond(11, 3, 4));
    // Bond 10 joins 1-2 and was added before bond 11. The first case meets its pair at bond 10
    // before its id at 11; the second meets its id at 10 first. In the third both clash on one
    // bond, and the id wins.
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
    // Must also free the ids: were 20 still indexed, adding the same torsion again would be
    // refused.
    s.DeleteTorsions();
    EXPECT_EQ(s.GetTorsion(20), nullptr);
    EXPECT_NO_THROW(s.AddTorsion(ConformerTorsion(20, 3, 2, 1, 4)));
    s.Clear();
    EXPECT_EQ(s.GetBond(10), nullptr);
    EXPECT_EQ(s.AtomIndex(1), -1);
}

// Copies own their indexes; a moved-from structure finds nothing and can be
// built again.
TEST(StructureBuilding, CopiesAndMovedFromStructuresKeepWorkingIndexes) {
    ConformerStructure source;
    for (int id = 1; id <= 3; ++id) source.AddAtom(id, 6, {});
    source.AddBond(1, 2);
    ConformerStructure copy(source);
    // Added after the copy was made, so finding atom 7 in `copy` would mean the two share an
    // index.
    source.AddAtom(7, 8, {});
    EXPECT_EQ(copy.GetAtom(7), nullptr);
    ConformerStructure assigned;
    assigned = source;
    ASSERT_NE(assigned.GetAtom(7), nullptr);
    EXPECT_EQ(assigned.GetAtom(7)->AtomicNumber(), 8);

    ConformerStructure moved(std::move(source));
    // Atoms 1, 2, 3 and 7 were added in that order, which puts 7 at index 3.
    EXPECT_EQ(moved.AtomIndex(7), 3);
    const ConformerStructure& movedFrom = source;
    EXPECT_EQ(movedFrom.GetAtom(1), nullptr);
    EXPECT_EQ(movedFrom.GetBond(4), nullptr);
    source.AddAtom(5, 7, {});
    // Index 0 shows that the moved-from structure starts again from no atoms.
    EXPECT_EQ(source.AtomIndex(5), 0);
    // The duplicate is refused only if the addition above was entered in the new index.
    EXPECT_THROW(source.AddAtom(5, 7, {}), Properties::CException);
}

}  // namespace
