#include <velkor/ConformerAccess.h>

#include <algorithm>

#include "ConformerIndexes.h"

namespace Miravel {

namespace {

// Points each bond record at its atoms' records and counts the bonds of each
// atom into fill[position + 1].
template <typename FindPosition>
void LinkBondRecords(ConformerBond* structureBonds, std::size_t count, AtomRef* atomRecords, BondRef* bondRecords,
                     std::size_t* fill, const FindPosition& positionOf) {
    for (std::size_t i = 0; i < count; ++i) {
        BondRef& b = bondRecords[i];
        const std::size_t position1 = static_cast<std::size_t>(positionOf(structureBonds[i].Atom1()));
        const std::size_t position2 = static_cast<std::size_t>(positionOf(structureBonds[i].Atom2()));
        b.bond = &structureBonds[i];
        b.atom1 = &atomRecords[position1];
        b.atom2 = &atomRecords[position2];
        b.torsion = nullptr;
        b.inRing = false;
        ++fill[position1 + 1];
        ++fill[position2 + 1];
    }
}

}  // namespace

ConformerAccess::ConformerAccess() = default;

ConformerAccess::ConformerAccess(const ConformerAccess& other) { *this = other; }

ConformerAccess& ConformerAccess::operator=(const ConformerAccess& other) {
    if (this != &other) {
        Initialize(other.structure);
        if (other.analyzed) Analyze();
    }
    return *this;
}

ConformerAccess::~ConformerAccess() = default;

void ConformerAccess::Initialize(ConformerStructure* structure_) {
    structure = structure_;
    analyzed = false;
    if (structure == nullptr) {
        atoms.clear();
        bonds.clear();
        torsions.clear();
        atomBonds.clear();
        return;
    }
    // Every field of every record is written below, so the lists are only
    // resized: a view given one structure after another keeps its storage.
    // The loops go through local pointers: they store pointers, which the
    // compiler would otherwise let the lists' own bounds stand for.
    std::vector<ConformerAtom>& sAtoms = structure->Atoms();
    std::vector<ConformerBond>& sBonds = structure->Bonds();
    const std::size_t atomCount = sAtoms.size();
    const std::size_t bondCount = sBonds.size();
    atoms.resize(atomCount);
    bonds.resize(bondCount);
    atomBonds.resize(2 * bondCount);
    bondOffsets.assign(atomCount + 1, 0);
    AtomRef* const atomRecords = atoms.data();
    BondRef* const bondRecords = bonds.data();
    BondRef** const slices = atomBonds.data();
    std::size_t* const fill = bondOffsets.data();
    ConformerAtom* const structureAtoms = sAtoms.data();
    ConformerBond* const structureBonds = sBonds.data();
    const RecordIndex::Lookup position = ConformerIndexAccess::AtomLookup(*structure);
    // Each atom's slice of atomBonds starts after those of the atoms before
    // it: the atoms' bond counts, summed up to each atom, and then every bond
    // put into the slices of its two atoms, in bond order.
    position.WithFind(
        [&](const auto& find) { LinkBondRecords(structureBonds, bondCount, atomRecords, bondRecords, fill, find); });
    for (std::size_t i = 0; i < atomCount; ++i) fill[i + 1] += fill[i];
    for (std::size_t i = 0; i < bondCount; ++i) {
        BondRef& b = bondRecords[i];
        slices[fill[static_cast<std::size_t>(b.atom1 - atomRecords)]++] = &b;
        slices[fill[static_cast<std::size_t>(b.atom2 - atomRecords)]++] = &b;
    }
    // Each atom's count has now moved its start to the next atom's.
    std::size_t sliceStart = 0;
    for (std::size_t i = 0; i < atomCount; ++i) {
        atomRecords[i].atom = &structureAtoms[i];
        atomRecords[i].bonds = BondRefList(slices + sliceStart, fill[i] - sliceStart);
        sliceStart = fill[i];
    }

    std::vector<ConformerTorsion>& sTorsions = structure->Torsions();
    torsions.clear();  // customTorsion starts null
    torsions.resize(sTorsions.size());
    for (std::size_t i = 0; i < sTorsions.size(); ++i) {
        TorsionRef& t = torsions[i];
        ConformerTorsion& st = sTorsions[i];
        t.torsion = &st;
        t.atom1 = GetAtom(st.Atom1());
        t.atom2 = GetAtom(st.Atom2());
        t.atom3 = GetAtom(st.Atom3());
        t.atom4 = GetAtom(st.Atom4());
        t.bond = (t.atom2 && t.atom3) ? FindBond(t.atom2, t.atom3) : nullptr;
    }
}

void ConformerAccess::Analyze() {
    for (BondRef& b : bonds) {
        b.torsion = nullptr;
        b.inRing = false;
    }
    for (TorsionRef& t : torsions) {
        if (t.bond != nullptr && t.bond->torsion == nullptr) t.bond->torsion = &t;
    }

    // Bridges by an iterative depth-first search (Tarjan): a bond is on a
    // ring exactly when it is not a bridge.
    const std::size_t n = atoms.size();
    const int unvisited = -1;
    std::vector<int> order(n, unvisited), low(n, 0);
    struct Frame {
        std::size_t atom;
        BondRef* via;
        std::size_t next;
    };
    std::vector<Frame> stack;
    int counter = 0;
    for (BondRef& b : bonds) b.inRing = true;
    for (std::size_t root = 0; root < n; ++root) {
        if (order[root] != unvisited) continue;
        order[root] = low[root] = counter++;
        stack.push_back({root, nullptr, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            const AtomRef& a = atoms[f.atom];
            if (f.next < a.bonds.size()) {
                BondRef* b = a.bonds[f.next++];
                if (b == f.via) continue;
                const AtomRef* other = b->atom1 == &a ? b->atom2 : b->atom1;
                const std::size_t o = static_cast<std::size_t>(IndexOf(other));
                if (order[o] == unvisited) {
                    order[o] = low[o] = counter++;
                    stack.push_back({o, b, 0});
                } else {
                    low[f.atom] = std::min(low[f.atom], order[o]);
                }
            } else {
                const std::size_t child = f.atom;
                BondRef* via = f.via;
                stack.pop_back();
                if (!stack.empty()) {
                    const std::size_t parent = stack.back().atom;
                    low[parent] = std::min(low[parent], low[child]);
                    if (low[child] > order[parent]) via->inRing = false;
                }
            }
        }
    }
    analyzed = true;
}

AtomRef* ConformerAccess::GetAtom(int id) {
    if (structure == nullptr) return nullptr;
    const int index = structure->AtomIndex(id);
    return index < 0 || static_cast<std::size_t>(index) >= atoms.size() ? nullptr
                                                                        : &atoms[static_cast<std::size_t>(index)];
}

const AtomRef* ConformerAccess::GetAtom(int id) const { return const_cast<ConformerAccess*>(this)->GetAtom(id); }

BondRef* ConformerAccess::GetBond(int id) {
    for (BondRef& b : bonds)
        if (b.bond->Id() == id) return &b;
    return nullptr;
}

const BondRef* ConformerAccess::GetBond(int id) const { return const_cast<ConformerAccess*>(this)->GetBond(id); }

TorsionRef* ConformerAccess::GetTorsion(int id) {
    for (TorsionRef& t : torsions)
        if (t.torsion->Id() == id) return &t;
    return nullptr;
}

const TorsionRef* ConformerAccess::GetTorsion(int id) const {
    return const_cast<ConformerAccess*>(this)->GetTorsion(id);
}

BondRef* ConformerAccess::FindBond(const AtomRef* a, const AtomRef* b) {
    for (BondRef* bond : a->bonds) {
        if ((bond->atom1 == a && bond->atom2 == b) || (bond->atom1 == b && bond->atom2 == a)) return bond;
    }
    return nullptr;
}

}  // namespace Miravel
