#include "ConformerStructure.h"

#include <algorithm>
#include <string>
#include <utility>

#include "AngleUtilities.h"
#include "CException.h"

namespace Miravel {

namespace {

// Ids up to this multiple of the atom count (plus a margin) are looked up in
// a dense table; larger ids fall back to a hash map.
constexpr std::size_t kDenseFactor = 4;
constexpr std::size_t kDenseMargin = 64;

Properties::CException BuildError(const std::string& text) { return {text, 0}; }

}  // namespace

ConformerStructure::ConformerStructure() = default;
ConformerStructure::ConformerStructure(const ConformerStructure&) = default;
ConformerStructure& ConformerStructure::operator=(const ConformerStructure&) = default;
ConformerStructure::ConformerStructure(ConformerStructure&&) noexcept = default;
ConformerStructure& ConformerStructure::operator=(ConformerStructure&&) noexcept = default;
ConformerStructure::~ConformerStructure() = default;

void ConformerStructure::IndexAtom(int id, std::size_t index) {
    const bool dense = id >= 0 && static_cast<std::size_t>(id) < kDenseFactor * (atoms.size() + 1) + kDenseMargin;
    if (dense) {
        if (denseAtomIndex.size() <= static_cast<std::size_t>(id)) {
            denseAtomIndex.resize(static_cast<std::size_t>(id) + 1, -1);
        }
        denseAtomIndex[static_cast<std::size_t>(id)] = static_cast<int>(index);
    } else {
        sparseAtomIndex[id] = static_cast<int>(index);
    }
}

void ConformerStructure::RebuildIndex() {
    denseAtomIndex.clear();
    sparseAtomIndex.clear();
    for (std::size_t i = 0; i < atoms.size(); ++i) IndexAtom(atoms[i].Id(), i);
}

int ConformerStructure::AtomIndex(int id) const {
    if (id >= 0 && static_cast<std::size_t>(id) < denseAtomIndex.size()) {
        const int index = denseAtomIndex[static_cast<std::size_t>(id)];
        if (index >= 0) return index;
    }
    if (sparseAtomIndex.empty()) return -1;
    auto found = sparseAtomIndex.find(id);
    return found == sparseAtomIndex.end() ? -1 : found->second;
}

void ConformerStructure::AddAtom(int id, int atomicNumber, const CPoint3d& position) {
    AddAtom(ConformerAtom(id, atomicNumber, position));
}

void ConformerStructure::AddAtom(const ConformerAtom& atom) {
    if (AtomIndex(atom.Id()) >= 0) {
        throw BuildError("Atom id " + std::to_string(atom.Id()) + " is already in use.");
    }
    atoms.push_back(atom);
    IndexAtom(atom.Id(), atoms.size() - 1);
    maxId = std::max(maxId, atom.Id());
}

int ConformerStructure::AddBond(int atom1, int atom2, int bondOrder, bool aromatic) {
    const int id = GetNextId();
    AddBond(ConformerBond(id, atom1, atom2, bondOrder, aromatic));
    return id;
}

void ConformerStructure::AddBond(const ConformerBond& bond) {
    if (AtomIndex(bond.Atom1()) < 0 || AtomIndex(bond.Atom2()) < 0) {
        throw BuildError("Bond " + std::to_string(bond.Id()) + " names an atom that is not in the structure.");
    }
    if (bond.Atom1() == bond.Atom2()) {
        throw BuildError("Bond " + std::to_string(bond.Id()) + " joins an atom to itself.");
    }
    for (const ConformerBond& b : bonds) {
        if (b.Id() == bond.Id()) {
            throw BuildError("Bond id " + std::to_string(bond.Id()) + " is already in use.");
        }
        if ((b.Atom1() == bond.Atom1() && b.Atom2() == bond.Atom2()) ||
            (b.Atom1() == bond.Atom2() && b.Atom2() == bond.Atom1())) {
            throw BuildError("Atoms " + std::to_string(bond.Atom1()) + " and " + std::to_string(bond.Atom2()) +
                             " are already bonded.");
        }
    }
    bonds.push_back(bond);
    maxId = std::max(maxId, bond.Id());
}

void ConformerStructure::AddTorsion(const ConformerTorsion& torsion) {
    const int ids[4] = {torsion.Atom1(), torsion.Atom2(), torsion.Atom3(), torsion.Atom4()};
    for (int id : ids) {
        if (AtomIndex(id) < 0) {
            throw BuildError("Torsion " + std::to_string(torsion.Id()) + " names atom " + std::to_string(id) +
                             ", which is not in the structure.");
        }
    }
    bool bonded = false;
    for (const ConformerBond& b : bonds) {
        if ((b.Atom1() == ids[1] && b.Atom2() == ids[2]) || (b.Atom1() == ids[2] && b.Atom2() == ids[1])) {
            bonded = true;
            break;
        }
    }
    if (!bonded) {
        throw BuildError("Torsion " + std::to_string(torsion.Id()) + ": atoms " + std::to_string(ids[1]) + " and " +
                         std::to_string(ids[2]) + " are not bonded.");
    }
    for (const ConformerTorsion& t : torsions) {
        if (t.Id() == torsion.Id()) {
            throw BuildError("Torsion id " + std::to_string(torsion.Id()) + " is already in use.");
        }
    }
    torsions.push_back(torsion);
    maxId = std::max(maxId, torsion.Id());
}

int ConformerStructure::AddTorsion(int a1, int a2, int a3, int a4) {
    const int id = GetNextId();
    AddTorsion(ConformerTorsion(id, a1, a2, a3, a4));
    return id;
}

void ConformerStructure::DeleteTorsions() {
    torsions.clear();
    maxId = 0;
    for (const ConformerAtom& a : atoms) maxId = std::max(maxId, a.Id());
    for (const ConformerBond& b : bonds) maxId = std::max(maxId, b.Id());
}

void ConformerStructure::Clear() {
    atoms.clear();
    bonds.clear();
    torsions.clear();
    denseAtomIndex.clear();
    sparseAtomIndex.clear();
    maxId = 0;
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
    for (std::size_t k = i; k < from.size(); ++k) {
        const int index = AtomIndex(from[k].Id());
        if (index >= 0) atoms[static_cast<std::size_t>(index)].Coord() = from[k].Coord();
    }
}

void ConformerStructure::CopyAtoms(const ConformerStructure& s) {
    if (this == &s) {
        bonds.clear();
        torsions.clear();
    } else {
        atoms = s.atoms;
        bonds.clear();
        torsions.clear();
        RebuildIndex();
    }
    maxId = 0;
    for (const ConformerAtom& a : atoms) maxId = std::max(maxId, a.Id());
}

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

ConformerAtom* ConformerStructure::GetAtom(int id) {
    const int index = AtomIndex(id);
    return index < 0 ? nullptr : &atoms[static_cast<std::size_t>(index)];
}

const ConformerAtom* ConformerStructure::GetAtom(int id) const {
    const int index = AtomIndex(id);
    return index < 0 ? nullptr : &atoms[static_cast<std::size_t>(index)];
}

ConformerBond* ConformerStructure::GetBond(int id) {
    for (ConformerBond& b : bonds)
        if (b.Id() == id) return &b;
    return nullptr;
}

const ConformerBond* ConformerStructure::GetBond(int id) const {
    for (const ConformerBond& b : bonds)
        if (b.Id() == id) return &b;
    return nullptr;
}

ConformerTorsion* ConformerStructure::GetTorsion(int id) {
    for (ConformerTorsion& t : torsions)
        if (t.Id() == id) return &t;
    return nullptr;
}

const ConformerTorsion* ConformerStructure::GetTorsion(int id) const {
    for (const ConformerTorsion& t : torsions)
        if (t.Id() == id) return &t;
    return nullptr;
}

int ConformerStructure::GetNextId() const { return maxId + 1; }

void ConformerStructure::CalculateTorsionAngles() {
    for (ConformerTorsion& t : torsions) {
        const ConformerAtom* a1 = GetAtom(t.Atom1());
        const ConformerAtom* a2 = GetAtom(t.Atom2());
        const ConformerAtom* a3 = GetAtom(t.Atom3());
        const ConformerAtom* a4 = GetAtom(t.Atom4());
        if (a1 && a2 && a3 && a4) t.CurrentTorsion(Torsion(a1->Coord(), a2->Coord(), a3->Coord(), a4->Coord()));
    }
}

void ConformerStructure::Transform(const CMatrix3x3& rotation, const CPoint3d& translation) {
    for (ConformerAtom& a : atoms) a.Coord() = rotation * (a.Coord() + translation);
}

}  // namespace Miravel
