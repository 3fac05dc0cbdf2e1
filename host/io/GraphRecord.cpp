/*
 * Copies a molecule's elements, formal charges and bonds into flat arrays and later compares
 * molecules with that copy. Record fills the arrays; Matches and SameOrder then walk them in step
 * with RDKit's own atom and bond order. Matches wants an identical graph, while SameOrder settles
 * for the same elements and connections.
 */
#include "GraphRecord.h"

namespace VelkorHost {

// The atom pass has to come before the bond pass, which looks up the elements of a bond's two ends
// in the finished atom list.
void GraphRecord::Record(const RDKit::ROMol& molecule) {
    // Every list is sized for all atoms or bonds first and written through
    // pointers: RDKit visits atoms and bonds in index order.
    const unsigned int atomCount = molecule.getNumAtoms();
    atoms.resize(atomCount);
    heavyAtoms.resize(atomCount);
    Atom* atom = atoms.data();
    unsigned int* heavy = heavyAtoms.data();
    unsigned int index = 0;
    for (const RDKit::Atom* given : molecule.atoms()) {
        const int element = given->getAtomicNum();
        *atom = {element, given->getFormalCharge()};
        if (element != 1) {
            *heavy++ = index;
        }
        ++atom;
        ++index;
    }
    // The list keeps its full size, so entries from this count on mean nothing. For atoms C, H, O
    // the list starts 0, 2 and the count is 2.
    heavyAtomCount = static_cast<std::size_t>(heavy - heavyAtoms.data());
    const unsigned int bondCount = molecule.getNumBonds();
    bonds.resize(bondCount);
    heavyBonds.resize(bondCount);
    Atom* const atomRecords = atoms.data();
    Bond* bond = bonds.data();
    heavy = heavyBonds.data();
    unsigned int position = 0;
    for (const RDKit::Bond* given : molecule.bonds()) {
        const unsigned int begin = given->getBeginAtomIdx();
        const unsigned int end = given->getEndAtomIdx();
        const RDKit::Bond::BondType type = given->getBondType();
        const bool aromatic = given->getIsAromatic();
        *bond++ = {static_cast<int>(begin), static_cast<int>(end), static_cast<int>(type), aromatic ? 1 : 0};
        // A bond to a hydrogen is stored in the bond list but not here: with bonds C-H and C-O in
        // that order, the list gets position 1 alone.
        if (atomRecords[begin].element != 1 && atomRecords[end].element != 1) {
            *heavy++ = position;
        }
        ++position;
    }
    heavyBondCount = static_cast<std::size_t>(heavy - heavyBonds.data());
    recorded = true;
}

// Bond ends are compared in their stored direction, so a bond given as 2-1 does not match one
// recorded as 1-2.
bool GraphRecord::Matches(const RDKit::ROMol& molecule) const {
    // The counts first: with them equal, the lists are walked side by side.
    if (!recorded || atoms.size() != molecule.getNumAtoms() || bonds.size() != molecule.getNumBonds()) {
        return false;
    }
    const Atom* atom = atoms.data();
    for (const RDKit::Atom* given : molecule.atoms()) {
        if (atom->element != given->getAtomicNum() || atom->charge != given->getFormalCharge()) {
            return false;
        }
        ++atom;
    }
    const Bond* bond = bonds.data();
    for (const RDKit::Bond* given : molecule.bonds()) {
        if (bond->begin != static_cast<int>(given->getBeginAtomIdx()) ||
            bond->end != static_cast<int>(given->getEndAtomIdx()) ||
            bond->type != static_cast<int>(given->getBondType()) ||
            bond->aromatic != (given->getIsAromatic() ? 1 : 0)) {
            return false;
        }
        ++bond;
    }
    return true;
}

// Charges, bond types and aromaticity are left out of the comparison, so another charge state or a
// kekulized form of the molecule still passes.
bool GraphRecord::SameOrder(const RDKit::ROMol& probe) const {
    if (atoms.size() != probe.getNumAtoms() || bonds.size() != probe.getNumBonds()) {
        return false;
    }
    const Atom* atom = atoms.data();
    for (const RDKit::Atom* given : probe.atoms()) {
        if ((atom++)->element != given->getAtomicNum()) {
            return false;
        }
    }
    // Elements and connections only. A probe that lists its bonds as
    // recorded, the usual case, needs no lookups.
    const Bond* bond = bonds.data();
    // The loop steps through the recorded bonds and uses the probe's bond at the same position as
    // a shortcut.
    for (const RDKit::Bond* given : probe.bonds()) {
        const unsigned int begin = static_cast<unsigned int>(bond->begin);
        const unsigned int end = static_cast<unsigned int>(bond->end);
        ++bond;
        const unsigned int first = given->getBeginAtomIdx();
        const unsigned int second = given->getEndAtomIdx();
        // Either direction counts as equal. Failing that, the recorded bond may stand anywhere in
        // the probe: with 0-1, 1-2 recorded and 1-2, 0-1 given, both lookups succeed. RDKit allows
        // one bond per atom pair and the counts are equal, so finding each recorded bond means the
        // probe has no others.
        if (!((first == begin && second == end) || (first == end && second == begin)) &&
            probe.getBondBetweenAtoms(begin, end) == nullptr) {
            return false;
        }
    }
    return true;
}

}  // namespace VelkorHost
