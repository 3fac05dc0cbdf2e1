/*
 * Keeps the atoms, bonds and torsions of a structure in vectors and finds them by id or, for
 * bonds, by atom pair. The indexes map an id to a position in its vector, while firstBond and
 * nextBond chain the bonds of each atom; both have to change together with the vectors. The Add
 * methods check a record against these tables before they store it, so atoms come before their
 * bonds, and bonds before the torsions about them. IndexRecords builds the same tables in bulk for
 * records already in the vectors. maxId runs over all three kinds and supplies new ids.
 */
#include <velkor/ConformerStructure.h>

#include <algorithm>
#include <string>
#include <utility>

#include <velkor/AngleUtilities.h>
#include <velkor/CException.h>

#include "ConformerIndexes.h"

namespace Miravel {

namespace {

Properties::CException BuildError(const std::string& text) { return {text, 0}; }

// Links each bond into the lists of its two atoms (see firstBond), as AddBond
// does one bond after another; false at a bond AddBond would refuse for its
// atoms.
template <typename FindPosition>
bool LinkBonds(const ConformerBond* given, std::size_t count, int* first, int* next, const FindPosition& positionOf) {
    // Entry 2b of next continues the list of bond b's Atom1, entry 2b+1 that of its Atom2, and -1
    // ends a list. With atoms 1, 2, 3 at positions 0, 1, 2 and bonds 1-2 and 2-3, first becomes 0,
    // 1, 1 and next becomes -1, -1, 0, -1: atom 2 leads to bond 1, then to bond 0.
    for (std::size_t b = 0; b < count; ++b) {
        const int atom1 = given[b].Atom1();
        const int atom2 = given[b].Atom2();
        const int position1 = positionOf(atom1);
        const int position2 = positionOf(atom2);
        if (position1 < 0 || position2 < 0 || position1 == position2) return false;
        // The pair bonded already (BondBetween, over the bonds so far).
        for (int e = first[position1]; e >= 0;) {
            // The atom being followed may be either end of bond e, and that end selects both the
            // partner to compare and the slot that continues the list.
            const bool fromFirst = given[e].Atom1() == atom1;
            if ((fromFirst ? given[e].Atom2() : given[e].Atom1()) == atom2) return false;
            e = next[2 * static_cast<std::size_t>(e) + (fromFirst ? 0 : 1)];
        }
        // The new bond goes to the head of both lists, so the old heads must be saved in next
        // before first is overwritten.
        next[2 * b] = first[position1];
        next[2 * b + 1] = first[position2];
        first[position1] = static_cast<int>(b);
        first[position2] = static_cast<int>(b);
    }
    return true;
}

}  // namespace

ConformerStructure::ConformerStructure() : indexes(std::make_unique<Indexes>()) {}

ConformerStructure::ConformerStructure(const ConformerStructure& other)
    : atoms(other.atoms),
      bonds(other.bonds),
      torsions(other.torsions),
      indexes(std::make_unique<Indexes>(other.Index())),
      firstBond(other.firstBond),
      nextBond(other.nextBond),
      maxId(other.maxId) {}

ConformerStructure& ConformerStructure::operator=(const ConformerStructure& other) {
    if (this == &other) return *this;
    atoms = other.atoms;
    bonds = other.bonds;
    torsions = other.torsions;
    // The index holds positions, not pointers, so a copy of it fits the copied vectors as it
    // stands.
    Index() = other.Index();
    firstBond = other.firstBond;
    nextBond = other.nextBond;
    maxId = other.maxId;
    return *this;
}

// A move takes the index away and leaves the source with a null pointer, which is why the lookups
// test for it and Index() can create a new one.
ConformerStructure::ConformerStructure(ConformerStructure&&) noexcept = default;
ConformerStructure& ConformerStructure::operator=(ConformerStructure&&) noexcept = default;
ConformerStructure::~ConformerStructure() = default;

ConformerStructure::Indexes& ConformerStructure::Index() {
    if (!indexes) indexes = std::make_unique<Indexes>();
    return *indexes;
}

// A const structure cannot create its index, so one without an index shares this empty one, in
// which no id is found.
const ConformerStructure::Indexes& ConformerStructure::Index() const {
    static const Indexes none;
    return indexes ? *indexes : none;
}

// The pointer leads into the atoms vector, so adding an atom can invalidate it; the same holds for
// GetBond and GetTorsion and their vectors.
ConformerAtom* ConformerStructure::GetAtom(int id) {
    return const_cast<ConformerAtom*>(ConformerIndexAccess::FindAtom(*this, id));
}

const ConformerAtom* ConformerStructure::GetAtom(int id) const { return ConformerIndexAccess::FindAtom(*this, id); }

int ConformerStructure::AtomIndex(int id) const { return indexes ? indexes->atoms.Find(id) : -1; }

// Resets every bond list as well, so bonds and torsions must already be empty when this is called.
// Ids are not checked for duplicates here.
void ConformerStructure::IndexAtomsOnly() {
    Index().atoms.Clear();
    Index().bonds.Clear();
    Index().torsions.Clear();
    for (std::size_t i = 0; i < atoms.size(); ++i) Index().atoms.Insert(atoms[i].Id(), i, atoms.size());
    firstBond.assign(atoms.size(), -1);
    nextBond.clear();
}

// Follows only the list of position1, so the cost depends on the number of bonds of that atom.
// Both positions must be valid; the order of the two atoms does not matter.
int ConformerStructure::BondBetween(int position1, int position2) const {
    const int atom1 = atoms[static_cast<std::size_t>(position1)].Id();
    const int atom2 = atoms[static_cast<std::size_t>(position2)].Id();
    for (int b = firstBond[static_cast<std::size_t>(position1)]; b >= 0;) {
        const ConformerBond& bond = bonds[static_cast<std::size_t>(b)];
        if ((bond.Atom1() == atom1 && bond.Atom2() == atom2) || (bond.Atom1() == atom2 && bond.Atom2() == atom1)) {
            return b;
        }
        b = nextBond[2 * static_cast<std::size_t>(b) + (bond.Atom1() == atom1 ? 0 : 1)];
    }
    return -1;
}

void ConformerStructure::AddAtom(int id, int atomicNumber, const CPoint3d& position) {
    AddAtom(ConformerAtom(id, atomicNumber, position));
}

void ConformerStructure::AddAtom(const ConformerAtom& atom) {
    if (AtomIndex(atom.Id()) >= 0) {
        throw BuildError("Atom id " + std::to_string(atom.Id()) + " is already in use.");
    }
    atoms.push_back(atom);
    // firstBond needs one entry for each atom, since BondBetween and AddBond index it by atom
    // position.
    firstBond.push_back(-1);
    Index().atoms.Insert(atom.Id(), atoms.size() - 1, atoms.size());
    maxId = std::max(maxId, atom.Id());
}

int ConformerStructure::AddBond(int atom1, int atom2, int bondOrder, bool aromatic) {
    const int id = GetNextId();
    AddBond(ConformerBond(id, atom1, atom2, bondOrder, aromatic));
    return id;
}

// All checks come before the first change, so a refused bond leaves the records, lists and maxId
// as they were.
void ConformerStructure::AddBond(const ConformerBond& bond) {
    const int position1 = AtomIndex(bond.Atom1());
    const int position2 = AtomIndex(bond.Atom2());
    if (position1 < 0 || position2 < 0) {
        throw BuildError("Bond " + std::to_string(bond.Id()) + " names an atom that is not in the structure.");
    }
    if (bond.Atom1() == bond.Atom2()) {
        throw BuildError("Bond " + std::to_string(bond.Id()) + " joins an atom to itself.");
    }
    // Of a reused id and a bonded pair, the one on the earlier bond is told.
    const int sameId = Index().bonds.Find(bond.Id());
    const int samePair = BondBetween(position1, position2);
    // With bond 10 joining 1-2 and bond 11 joining 2-3, a new bond 11 between 1 and 2 gives sameId
    // 1 and samePair 0, so the bonded pair is reported. When both are the same bond, the id is
    // reported.
    if (sameId >= 0 && (samePair < 0 || sameId <= samePair)) {
        throw BuildError("Bond id " + std::to_string(bond.Id()) + " is already in use.");
    }
    if (samePair >= 0) {
        throw BuildError("Atoms " + std::to_string(bond.Atom1()) + " and " + std::to_string(bond.Atom2()) +
                         " are already bonded.");
    }
    const int position = static_cast<int>(bonds.size());
    bonds.push_back(bond);
    Index().bonds.Insert(bond.Id(), bonds.size() - 1, bonds.size());
    // Two entries per bond, Atom1's first, keep nextBond in step with bonds; both read the old
    // list heads and so precede the updates of firstBond.
    nextBond.push_back(firstBond[static_cast<std::size_t>(position1)]);
    nextBond.push_back(firstBond[static_cast<std::size_t>(position2)]);
    firstBond[static_cast<std::size_t>(position1)] = position;
    firstBond[static_cast<std::size_t>(position2)] = position;
    maxId = std::max(maxId, bond.Id());
}

void ConformerStructure::AddTorsion(const ConformerTorsion& torsion) {
    const int ids[4] = {torsion.Atom1(), torsion.Atom2(), torsion.Atom3(), torsion.Atom4()};
    int positions[4] = {-1, -1, -1, -1};
    for (int k = 0; k < 4; ++k) {
        positions[k] = AtomIndex(ids[k]);
        if (positions[k] < 0) {
            throw BuildError("Torsion " + std::to_string(torsion.Id()) + " names atom " + std::to_string(ids[k]) +
                             ", which is not in the structure.");
        }
    }
    // Only the central pair, the second and third atoms, must be bonded; the outer pairs are not
    // tested.
    if (BondBetween(positions[1], positions[2]) < 0) {
        throw BuildError("Torsion " + std::to_string(torsion.Id()) + ": atoms " + std::to_string(ids[1]) + " and " +
                         std::to_string(ids[2]) + " are not bonded.");
    }
    if (Index().torsions.Find(torsion.Id()) >= 0) {
        throw BuildError("Torsion id " + std::to_string(torsion.Id()) + " is already in use.");
    }
    torsions.push_back(torsion);
    Index().torsions.Insert(torsion.Id(), torsions.size() - 1, torsions.size());
    maxId = std::max(maxId, torsion.Id());
}

int ConformerStructure::AddTorsion(int a1, int a2, int a3, int a4) {
    const int id = GetNextId();
    AddTorsion(ConformerTorsion(id, a1, a2, a3, a4));
    return id;
}

void ConformerStructure::DeleteTorsions() {
    torsions.clear();
    Index().torsions.Clear();
    // Torsion ids become free again: with atoms and bonds up to id 9 and torsions 10 to 12, maxId
    // drops from 12 to 9 and the next id is 10.
    maxId = 0;
    for (const ConformerAtom& a : atoms) maxId = std::max(maxId, a.Id());
    for (const ConformerBond& b : bonds) maxId = std::max(maxId, b.Id());
}

void ConformerStructure::Clear() {
    atoms.clear();
    bonds.clear();
    torsions.clear();
    Index().atoms.Clear();
    Index().bonds.Clear();
    Index().torsions.Clear();
    firstBond.clear();
    nextBond.clear();
    maxId = 0;
}

void ConformerStructure::Reserve(std::size_t atomCount, std::size_t bondCount) {
    atoms.reserve(atomCount);
    firstBond.reserve(atomCount);
    Index().atoms.Reserve(atomCount);
    bonds.reserve(bondCount);
    nextBond.reserve(2 * bondCount);
    // Bond ids usually follow the atoms'.
    Index().bonds.Reserve(atomCount + bondCount);
}

// Tries the bulk pass first and falls back to the Add methods if it reports a fault. If one of
// those throws, the structure keeps the records added before the faulty one, and the rest are
// gone.
void ConformerStructure::IndexRecords() {
    if (IndexSoundRecords()) {
        return;
    }
    // Added again one by one, so that the error is AddAtom's, AddBond's or
    // AddTorsion's own, raised at the same record.
    std::vector<ConformerAtom> givenAtoms;
    std::vector<ConformerBond> givenBonds;
    std::vector<ConformerTorsion> givenTorsions;
    // The Add methods append to the member vectors, so the records are moved out first; Clear then
    // drops whatever the bulk pass left in the tables.
    givenAtoms.swap(atoms);
    givenBonds.swap(bonds);
    givenTorsions.swap(torsions);
    Clear();
    for (const ConformerAtom& atom : givenAtoms) AddAtom(atom);
    for (const ConformerBond& bond : givenBonds) AddBond(bond);
    for (const ConformerTorsion& torsion : givenTorsions) AddTorsion(torsion);
}

// On false the tables may be half filled, so the caller has to rebuild them before any lookup.
bool ConformerStructure::IndexSoundRecords() {
    Index().atoms.Clear();
    Index().bonds.Clear();
    Index().torsions.Clear();
    // The ids first, each kind in one pass; the bonded pairs after them. The
    // order of the checks does not matter: any fault sends IndexRecords to
    // adding the records one by one, which finds the first.
    // Bond ids usually follow the atoms' (GetNextId).
    int largestId = 0;
    if (!Index().atoms.IndexAll(atoms.data(), atoms.size(), largestId)) return false;
    // One past the last id when bonds are numbered straight after the atoms: largest atom id 20
    // and 21 bonds give 42, for ids 21 to 41.
    const std::size_t bondIdsEnd = static_cast<std::size_t>(largestId) + bonds.size() + 1;
    if (!Index().bonds.IndexAllBelow(bonds.data(), bonds.size(), bondIdsEnd, largestId)) return false;
    const std::size_t bondCount = bonds.size();
    firstBond.assign(atoms.size(), -1);
    // Old values may remain after the resize; LinkBonds writes both entries of a bond before any
    // list can lead to them.
    nextBond.resize(2 * bondCount);
    // The lists through local pointers: the loop writes ints, which the
    // compiler would otherwise let the members stand for.
    const RecordIndex::Lookup atomPosition(Index().atoms);
    const bool linked = atomPosition.WithFind(
        [&](const auto& find) { return LinkBonds(bonds.data(), bondCount, firstBond.data(), nextBond.data(), find); });
    if (!linked) return false;
    if (!Index().torsions.IndexAll(torsions.data(), torsions.size(), largestId)) return false;
    // The same conditions as in AddTorsion. BondBetween walks the lists just linked, so this must
    // follow LinkBonds, and the ids are looked up first because it needs valid positions.
    for (const ConformerTorsion& torsion : torsions) {
        const int ids[4] = {torsion.Atom1(), torsion.Atom2(), torsion.Atom3(), torsion.Atom4()};
        for (const int id : ids) {
            if (atomPosition.Find(id) < 0) return false;
        }
        if (BondBetween(atomPosition.Find(ids[1]), atomPosition.Find(ids[2])) < 0) return false;
    }
    maxId = largestId;
    return true;
}

void ConformerStructure::CopyStructure(const ConformerStructure& s) {
    if (this != &s) *this = s;
}

void ConformerStructure::CopyAtomPositions(const ConformerStructure& s) {
    const std::vector<ConformerAtom>& from = s.atoms;
    const std::size_t n = std::min(atoms.size(), from.size());
    std::size_t i = 0;
    // Conformers list their atoms in the same order: copy straight through
    // while the ids agree, and look the rest up by id.
    for (; i < n && atoms[i].Id() == from[i].Id(); ++i) atoms[i].Coord() = from[i].Coord();
    // With ids 1, 2, 3, 4 here and 1, 2, 4 in s, the first two are copied straight and 4 is found
    // by id, while atom 3 keeps its place. Atoms known only to s are skipped. Stored torsion
    // angles are not updated.
    for (std::size_t k = i; k < from.size(); ++k) {
        const int index = AtomIndex(from[k].Id());
        if (index >= 0) atoms[static_cast<std::size_t>(index)].Coord() = from[k].Coord();
    }
}

void ConformerStructure::CopyAtoms(const ConformerStructure& s) {
    // Given itself, the structure keeps its atoms and just loses its bonds and torsions.
    if (this != &s) atoms = s.atoms;
    bonds.clear();
    torsions.clear();
    IndexAtomsOnly();
    maxId = 0;
    for (const ConformerAtom& a : atoms) maxId = std::max(maxId, a.Id());
}

// Compares record by record, so the same atoms in another order do not match, nor does a bond 1-2
// against 2-1. Coordinates, bond ids and torsions are not compared.
bool ConformerStructure::IsConformer(const ConformerStructure& s) const {
    if (atoms.size() != s.atoms.size() || bonds.size() != s.bonds.size()) return false;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        if (atoms[i].Id() != s.atoms[i].Id() || atoms[i].AtomicNumber() != s.atoms[i].AtomicNumber()) {
            return false;
        }
    }
    for (std::size_t i = 0; i < bonds.size(); ++i) {
        const ConformerBond& a = bonds[i];
        const ConformerBond& b = s.bonds[i];
        if (a.Atom1() != b.Atom1() || a.Atom2() != b.Atom2() || a.BondOrder() != b.BondOrder() ||
            a.IsAromatic() != b.IsAromatic()) {
            return false;
        }
    }
    return true;
}

ConformerBond* ConformerStructure::GetBond(int id) {
    const int position = Index().bonds.Find(id);
    return position < 0 ? nullptr : &bonds[static_cast<std::size_t>(position)];
}

const ConformerBond* ConformerStructure::GetBond(int id) const {
    const int position = Index().bonds.Find(id);
    return position < 0 ? nullptr : &bonds[static_cast<std::size_t>(position)];
}

ConformerTorsion* ConformerStructure::GetTorsion(int id) {
    const int position = Index().torsions.Find(id);
    return position < 0 ? nullptr : &torsions[static_cast<std::size_t>(position)];
}

const ConformerTorsion* ConformerStructure::GetTorsion(int id) const {
    const int position = Index().torsions.Find(id);
    return position < 0 ? nullptr : &torsions[static_cast<std::size_t>(position)];
}

// Does not reserve the id: repeated calls return the same number until a record raises maxId.
int ConformerStructure::GetNextId() const { return maxId + 1; }

void ConformerStructure::CalculateTorsionAngles() {
    for (ConformerTorsion& t : torsions) {
        const ConformerAtom* a1 = GetAtom(t.Atom1());
        const ConformerAtom* a2 = GetAtom(t.Atom2());
        const ConformerAtom* a3 = GetAtom(t.Atom3());
        const ConformerAtom* a4 = GetAtom(t.Atom4());
        // A torsion with an atom that cannot be found keeps its previous angle.
        if (a1 && a2 && a3 && a4) t.CurrentTorsion(Torsion(a1->Coord(), a2->Coord(), a3->Coord(), a4->Coord()));
    }
}

void ConformerStructure::Transform(const CMatrix3x3& rotation, const CPoint3d& translation) {
    // The translation is applied before the rotation: with translation (1, 0, 0) and a quarter
    // turn that takes x to y, the origin ends at (0, 1, 0), not at (1, 0, 0).
    for (ConformerAtom& a : atoms) a.Coord() = rotation * (a.Coord() + translation);
}

}  // namespace Miravel
