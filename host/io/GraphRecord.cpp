/*
 * Flattens a molecule's graph into plain atom and bond lists, with index lists that pick out the
 * non-hydrogen atoms and the bonds between them. Recording takes the atoms first, because the bond
 * pass looks up their elements to sort out hydrogens. Later molecules are compared with these
 * lists in two ways: one asks for the same graph in detail, the other only for the same elements
 * and connections. Both walk the lists in step with RDKit's own order, after the counts have been
 * found equal.
 */
#include "GraphRecord.h"

#include <algorithm>

namespace VelkorHost {

void GraphRecord::Record(const RDKit::ROMol& molecule, bool implicitHydrogens) {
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
        *atom = {element,
                 given->getFormalCharge(),
                 static_cast<int>(given->getNumExplicitHs()),
                 given->getNoImplicit() ? 1 : 0,
                 0,
                 -1};
        // For atoms C, H, O this writes 0 and 2 to the heavy list and the count becomes 2; the
        // third slot holds nothing meaningful, so readers must stop at the count.
        if (element != 1) {
            *heavy++ = index;
            // An atom whose count RDKit has not worked out yet (a molecule
            // read without sanitizing) would refuse to give it.
            if (implicitHydrogens && !given->needsUpdatePropertyCache()) {
                atom->implicitHydrogens = static_cast<int>(given->getNumImplicitHs());
            }
        }
        ++atom;
        ++index;
    }
    heavyAtomCount = static_cast<std::size_t>(heavy - heavyAtoms.data());
    const unsigned int bondCount = molecule.getNumBonds();
    // Bonds are overwritten whole, so nothing of an earlier molecule stays in the slots that are
    // reused.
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
        // Needs the elements stored by the atom pass above.
        const bool hydrogenBegins = atomRecords[begin].element == 1;
        const bool hydrogenEnds = atomRecords[end].element == 1;
        if (!hydrogenBegins && !hydrogenEnds) {
            *heavy++ = position;
        } else {
            // Each end counts the other end if that is hydrogen: C-H adds 1 to the carbon and 0 to
            // the hydrogen, H-H adds 1 to both. The sums start from the 0 that the atom pass
            // wrote.
            atomRecords[begin].hydrogenNeighbours += hydrogenEnds ? 1 : 0;
            atomRecords[end].hydrogenNeighbours += hydrogenBegins ? 1 : 0;
        }
        ++position;
    }
    heavyBondCount = static_cast<std::size_t>(heavy - heavyBonds.data());
    recorded = true;
}

// The aromatic flag counts by itself, even on a bond typed single. Without bonds the answer is
// false.
bool GraphRecord::HasBondOrders() const {
    return std::any_of(bonds.begin(), bonds.end(), [](const Bond& bond) {
        return bond.type != static_cast<int>(RDKit::Bond::SINGLE) || bond.aromatic != 0;
    });
}

bool GraphRecord::Matches(const RDKit::ROMol& molecule) const {
    // The counts first: with them equal, the lists are walked side by side.
    if (!recorded || atoms.size() != molecule.getNumAtoms() || bonds.size() != molecule.getNumBonds()) {
        // The recorded flag matters for an empty molecule: its counts equal those of an object
        // that never recorded anything, yet that must not match.
        return false;
    }
    const Atom* atom = atoms.data();
    for (const RDKit::Atom* given : molecule.atoms()) {
        // Bonded and implicit hydrogen counts are not compared: the first follow from elements and
        // bonds, and the second may not have been read.
        if (atom->element != given->getAtomicNum() || atom->charge != given->getFormalCharge() ||
            atom->explicitHydrogens != static_cast<int>(given->getNumExplicitHs()) ||
            atom->noImplicit != (given->getNoImplicit() ? 1 : 0)) {
            return false;
        }
        ++atom;
    }
    const Bond* bond = bonds.data();
    for (const RDKit::Bond* given : molecule.bonds()) {
        // Begin and end are compared as stored, so the same bond written in the other direction is
        // a mismatch here, unlike in SameOrder.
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

// Charges, hydrogen counts, bond types and aromaticity may differ between the probe and the
// recorded molecule.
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
    for (const RDKit::Bond* given : probe.bonds()) {
        const unsigned int begin = static_cast<unsigned int>(bond->begin);
        const unsigned int end = static_cast<unsigned int>(bond->end);
        ++bond;
        const unsigned int first = given->getBeginAtomIdx();
        const unsigned int second = given->getEndAtomIdx();
        // Either direction will do. If the record lists 0-1, 1-2 and the probe 1-2, 0-1, neither
        // position agrees, but both lookups succeed and the probe passes. The indices are valid
        // for the probe because the atom counts are equal.
        if (!((first == begin && second == end) || (first == end && second == begin)) &&
            probe.getBondBetweenAtoms(begin, end) == nullptr) {
            return false;
        }
    }
    // The bond counts are equal and each recorded bond was found, so the probe has no further
    // connection.
    return true;
}

}  // namespace VelkorHost
